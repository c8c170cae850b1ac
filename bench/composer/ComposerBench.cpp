// The composer's sender downloading 1 GiB from a loopback origin, beside the
// curl program on the same origin in the same run; the memory the download
// adds (the body is dropped as it arrives); and merging 10,000 saved
// requests into an empty list.

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/ProcessHeap.h"
#include "support/BenchSupport.h"
#include "support/Smoke.h"
#include "ui/tools/composer/ComposerSender.h"
#include "ui/tools/core/SavedRequests.h"

using namespace corvane;

namespace {

const uint64_t kDownloadBytes = bench::SmokeOr<uint64_t>(1ull << 30, 8ull << 20);
constexpr double kRatioAim = 0.8;
constexpr double kRssGrowthLimitMib = 16;
constexpr double kMergeLimitMs = 200;

// Answers every connection with one response of kDownloadBytes, one at a time.
class BigOrigin {
public:
    bool Start() {
        listener_ = test::ListenOnLoopback(port);
        if (listener_ < 0) return false;
        thread_ = std::thread([this] { Serve(); });
        return true;
    }
    ~BigOrigin() {
        stop_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        if (thread_.joinable()) thread_.join();
    }
    uint16_t port = 0;

private:
    void Serve() {
        const std::string chunk(1 << 20, 'x');
        while (!stop_) {
            int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) return;
            std::string head;
            char c;
            while (head.find("\r\n\r\n") == std::string::npos && ::read(fd, &c, 1) == 1) head += c;
            const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kDownloadBytes) +
                                       "\r\nConnection: close\r\n\r\n";
            bool ok = ::write(fd, answer.data(), answer.size()) == static_cast<ssize_t>(answer.size());
            for (uint64_t sent = 0; ok && sent < kDownloadBytes; sent += chunk.size()) {
                size_t off = 0;
                while (ok && off < chunk.size()) {
                    ssize_t n = ::write(fd, chunk.data() + off, chunk.size() - off);
                    ok = n > 0;
                    if (ok) off += static_cast<size_t>(n);
                }
            }
            ::close(fd);
        }
    }
    int listener_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

double RssMib() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

}  // namespace

int main(int, char** argv) {
    // With the heap the desktop program runs with (see ProcessHeap.h).
    corvane::RestartWithHugePageHeap(argv);
    BigOrigin origin;
    if (!origin.Start()) {
        std::printf("composer_bench error=no_listener\n");
        return 1;
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(origin.port) + "/big";

    ComposerSendOptions options;
    options.Settings.ProxyMode = 1;  // straight to the origin, as curl goes
    HttpRequestSpec spec;
    spec.Url = url;
    spec.Method = "GET";

    std::vector<double> composerRuns, curlRuns;
    double rssGrowth = 0;
    for (int run = 0; run < 3; ++run) {
        const double before = RssMib();
        std::atomic<bool> done{false};
        double peak = before;
        std::thread sampler([&] {
            while (!done) {
                peak = std::max(peak, RssMib());
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        const auto start = std::chrono::steady_clock::now();
        http::TransferResult r = SendComposerRequest(spec, options);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        done = true;
        sampler.join();
        rssGrowth = std::max(rssGrowth, peak - before);
        composerRuns.push_back(r.Ok ? bench::MibPerSecond(static_cast<double>(r.BodyBytes), seconds, kDownloadBytes)
                                    : 0);
        curlRuns.push_back(bench::BigDownload(url, "", kDownloadBytes));
    }
    const double composer = bench::Median(composerRuns), curl = bench::Median(curlRuns);

    std::vector<SavedRequest> incoming(10000);
    for (size_t i = 0; i < incoming.size(); ++i) {
        incoming[i].Name = "Request " + std::to_string(i % 2500);  // names collide, so numbering is paid for
        incoming[i].Method = "POST";
        incoming[i].Url = "http://api.example.net/items/" + std::to_string(i);
        incoming[i].Header = "Content-Type: application/json\r\nAccept: */*";
        incoming[i].Content = "{\"id\": " + std::to_string(i) + "}";
    }
    std::vector<double> mergeRuns;
    for (int run = 0; run < 5; ++run) {
        SavedRequestMerge merge;
        const auto start = std::chrono::steady_clock::now();
        const bool ok = MergeSavedRequests(kComposerSavedRequestLimits, {}, incoming, merge);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        mergeRuns.push_back(ok && merge.Added == incoming.size() ? ms : 1e9);
    }
    const double mergeMs = bench::Median(mergeRuns);

    std::printf("composer_bench composer_1gib_mibps=%s curl_1gib_mibps=%s ratio=%s ratio_aim=%.1f "
                "composer_rss_growth_mib=%s rss_limit_mib=%.0f merge_10k_ms=%s merge_limit_ms=%.0f\n",
                bench::Fmt(composer).c_str(), bench::Fmt(curl).c_str(), bench::Fmt(curl > 0 ? composer / curl : 0, 2).c_str(),
                kRatioAim, bench::Fmt(rssGrowth).c_str(), kRssGrowthLimitMib, bench::Fmt(mergeMs, 2).c_str(),
                kMergeLimitMs);
    return 0;
}
