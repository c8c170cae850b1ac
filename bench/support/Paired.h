#pragma once
// A figure held against a peer is only as good as the moment both were taken
// in: other work on a shared machine slows whichever side runs while it is
// busy, so two sides measured one after the other can disagree by more than
// the difference being measured. Here the two sides run back to back in
// pairs (the order swapping from pair to pair, so neither always runs on a
// warm cache), the ratio is the median of the pairs' own ratios, and the
// machine's load over the run is measured beside them, so that a verdict
// says when it was taken on a loaded machine.

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace corvane::bench {

// The middle of `values`, halfway between the two middle ones of an even
// count (either one alone would lean one way); 0 for none.
inline double MedianOf(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t half = values.size() / 2;
    return values.size() % 2 ? values[half] : (values[half - 1] + values[half]) / 2;
}

// The median of subject[i] / peer[i] over the pairs both sides completed
// (a peer of 0 or less did not); 0 when no pair did.
inline double PairedRatio(const std::vector<double>& subject, const std::vector<double>& peer) {
    std::vector<double> ratios;
    for (size_t i = 0; i < std::min(subject.size(), peer.size()); ++i)
        if (peer[i] > 0 && subject[i] >= 0) ratios.push_back(subject[i] / peer[i]);
    return MedianOf(std::move(ratios));
}

// The largest subject[i] / peer[i] over the same pairs: the one pair in which
// the subject fared worst beside its own peer run (the longest subject run
// beside the longest peer run, taken from different moments, says less when
// other work came and went); 0 when no pair completed.
inline double WorstPairRatio(const std::vector<double>& subject, const std::vector<double>& peer) {
    double worst = 0;
    for (size_t i = 0; i < std::min(subject.size(), peer.size()); ++i)
        if (peer[i] > 0 && subject[i] >= 0) worst = std::max(worst, subject[i] / peer[i]);
    return worst;
}

struct PairedTimes {
    std::vector<double> Subject;
    std::vector<double> Peer;
    double SubjectMedian() const { return MedianOf(Subject); }
    double PeerMedian() const { return MedianOf(Peer); }
    double Ratio() const { return PairedRatio(Subject, Peer); }
    double WorstRatio() const { return WorstPairRatio(Subject, Peer); }
};

// Runs one pair's two sides: pair `index` even, first() then second(); odd,
// the other way round, so neither side always runs on a warm cache or just
// after the other has loaded the machine.
template <class First, class Second>
void RunInTurn(int index, First&& first, Second&& second) {
    if (index % 2 == 0) {
        first();
        second();
    } else {
        second();
        first();
    }
}

// Runs `pairs` pairs of subject() and peer(), each returning the time one run
// took (a negative time: that run failed, and the pairs stop there). Even
// pairs run the subject first, odd pairs the peer. False when a run failed.
template <class Subject, class Peer>
bool RunPairs(int pairs, Subject&& subject, Peer&& peer, PairedTimes& times) {
    for (int i = 0; i < pairs; ++i) {
        double s, p;
        if (i % 2 == 0) {
            s = subject();
            p = s < 0 ? -1 : peer();
        } else {
            p = peer();
            s = p < 0 ? -1 : subject();
        }
        if (s < 0 || p < 0) return false;
        times.Subject.push_back(s);
        times.Peer.push_back(p);
    }
    return true;
}

// The machine-wide CPU counters of /proc/stat's first line ("cpu  user nice
// system idle iowait irq softirq steal ..."), in clock ticks: the busy ones
// and all of them. False when the text does not start with that line.
inline bool ParseProcStatTotals(std::string_view text, uint64_t& busy, uint64_t& total) {
    const size_t end = text.find('\n');
    std::istringstream line(std::string(text.substr(0, end)));
    std::string label;
    if (!(line >> label) || label != "cpu") return false;
    uint64_t fields[8] = {};
    int read = 0;
    while (read < 8 && line >> fields[read]) ++read;
    if (read < 4) return false;
    total = 0;
    for (int i = 0; i < read; ++i) total += fields[i];
    busy = total - fields[3] - (read > 4 ? fields[4] : 0);  // idle and waiting on I/O are not busy
    return true;
}

// One moment's counters: the machine's, and the CPU time this process and its
// waited-for children have used.
struct CpuSample {
    uint64_t BusyTicks = 0;
    uint64_t TotalTicks = 0;
    double OwnSeconds = 0;
    bool Valid = false;
};

inline CpuSample SampleCpu() {
    CpuSample sample;
    std::ifstream in("/proc/stat");
    std::string first;
    if (std::getline(in, first)) sample.Valid = ParseProcStatTotals(first, sample.BusyTicks, sample.TotalTicks);
    auto seconds = [](const rusage& u) {
        return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
               static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    };
    rusage self{}, children{};
    ::getrusage(RUSAGE_SELF, &self);
    ::getrusage(RUSAGE_CHILDREN, &children);
    sample.OwnSeconds = seconds(self) + seconds(children);
    return sample;
}

// Other work is said to load the machine once it kept at least one processor
// busy on average: it then competes with the measured side for a processor
// whenever that side wants more than what is left.
inline constexpr double kLoadedOtherProcessors = 1.0;

struct MachineLoad {
    // Processors' worth of CPU time the rest of the machine used over the run
    // (all busy time less this process's and its children's).
    double OtherBusyProcessors = 0;
    unsigned Processors = 0;
    bool Measured = false;
    bool Loaded() const { return Measured && OtherBusyProcessors >= kLoadedOtherProcessors; }
};

// The load between two samples; `ticksPerSecond` is the clock tick rate of
// the /proc/stat counters, which count every one of `processors`.
inline MachineLoad LoadBetween(const CpuSample& start, const CpuSample& end, long ticksPerSecond,
                               unsigned processors) {
    MachineLoad load;
    load.Processors = std::max(1u, processors);
    if (!start.Valid || !end.Valid || ticksPerSecond <= 0 || end.TotalTicks <= start.TotalTicks) return load;
    // Total ticks count every processor; their sum over the processors is the
    // wall time of the run once per processor.
    const double wallSeconds =
        static_cast<double>(end.TotalTicks - start.TotalTicks) / static_cast<double>(ticksPerSecond) / load.Processors;
    if (wallSeconds <= 0) return load;
    const double busySeconds =
        static_cast<double>(end.BusyTicks >= start.BusyTicks ? end.BusyTicks - start.BusyTicks : 0) / ticksPerSecond;
    const double own = std::max(0.0, end.OwnSeconds - start.OwnSeconds);
    load.OtherBusyProcessors = std::max(0.0, busySeconds - own) / wallSeconds;
    load.Measured = true;
    return load;
}

// Measures the machine's load from construction to Stop().
class LoadMeter {
public:
    LoadMeter() : start_(SampleCpu()) {}
    MachineLoad Stop() const {
        return LoadBetween(start_, SampleCpu(), ::sysconf(_SC_CLK_TCK), std::thread::hardware_concurrency());
    }

private:
    CpuSample start_;
};

// An aim's verdict: "met"; "missed"; or "missed_loaded" when it was missed
// while other work loaded the machine, a miss that says nothing certain
// about the code and is to be run again on a quiet machine.
inline const char* Verdict(bool met, const MachineLoad& load) {
    if (met) return "met";
    return load.Loaded() ? "missed_loaded" : "missed";
}

// " other_busy_cpus=3.91 cpus=8 machine=loaded" (with the leading space), the
// load figures every verdict line carries.
inline std::string LoadFigures(const MachineLoad& load) {
    char text[128];
    if (!load.Measured)
        std::snprintf(text, sizeof text, " other_busy_cpus=unknown cpus=%u machine=unknown", load.Processors);
    else
        std::snprintf(text, sizeof text, " other_busy_cpus=%.2f cpus=%u machine=%s", load.OtherBusyProcessors,
                      load.Processors, load.Loaded() ? "loaded" : "quiet");
    return text;
}

}  // namespace corvane::bench
