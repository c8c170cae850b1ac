// capture_road_bench: the capture road under the proxy benchmark's loads. The
// real service runs as an explicit proxy while the harness holds the capture
// gate, so every request is captured, moved over IPC and stored; the same
// loads run directly and through mitmdump in the same run. Prints one line of
// name=value figures with the harness's transactions per second and memory
// per transaction.
//
//   plain keep-alive load  wrk, 64 connections, 4 threads, 100-byte bodies;
//                          direct, mitmdump and captured in turn, three
//                          rounds (CAPTURE_BENCH_PLAIN_ROUNDS), the median of
//                          each round's captured-to-mitmdump ratio counting:
//                          mitmdump's own figure moves by half from one run
//                          to the next, and one run of each, minutes apart,
//                          decided the aim by that
//   large body             curl, a 1 GiB download, three times each way (the
//                          median counts)
//   large upload           curl, a 1 GiB POST, three times each way (the
//                          median counts)
//   h2 uploads             curl over HTTP/2 (prior knowledge, in a CONNECT
//                          tunnel through the proxy) to nghttpd, a 16 MiB POST
//                          (CAPTURE_BENCH_H2_MIB) as a plain body and as one
//                          gRPC message, three times each way (the median
//                          counts)

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackHttpServer.h"
#include "bench/support/BenchSupport.h"
#include "bench/support/Paired.h"
#include "platform/registry/Registry.h"
#include "support/TestSupport.h"

namespace {

using namespace corvane::bench;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using corvane::test::FreePort;

// "captured=N private_bytes=B" of a harness that was told to stop.
struct HarnessFigures {
    double captured = 0, privateBytes = 0, bodyBytes = 0;
};
HarnessFigures ParseHarness(const std::string& out) {
    HarnessFigures f;
    auto at = out.find("captured=");
    unsigned long long n = 0, b = 0, body = 0;
    if (at != std::string::npos &&
        std::sscanf(out.c_str() + at, "captured=%llu private_bytes=%llu body_bytes=%llu", &n, &b, &body) == 3) {
        f.captured = static_cast<double>(n);
        f.privateBytes = static_cast<double>(b);
        f.bodyBytes = static_cast<double>(body);
    }
    return f;
}

// MiB/s of one HTTP/2 upload of `file` to `url` (h2c, prior knowledge),
// directly or through `proxy` in a tunnel; 0 when it failed or not every
// byte went.
double H2Upload(const std::string& url, const std::string& proxy, const std::string& file, uint64_t size,
                bool grpc) {
    std::vector<std::string> args = {"curl", "--http2-prior-knowledge", "-sS", "--max-time", "300", "-X", "POST",
                                     "--data-binary", "@" + file, "-o", "/dev/null", "-w", "%{http_code} %{size_upload} %{time_total}"};
    if (grpc) {
        args.insert(args.end(), {"-H", "content-type: application/grpc", "-H", "te: trailers"});
    } else {
        args.insert(args.end(), {"-H", "content-type: application/octet-stream"});
    }
    if (proxy.empty()) {
        args.insert(args.end(), {"--noproxy", "*"});
    } else {
        args.insert(args.end(), {"-p", "-x", proxy});
    }
    args.push_back(url);
    std::istringstream in(Run(args));
    double code = 0, bytes = 0, seconds = 0;
    in >> code >> bytes >> seconds;
    return code == 200 && bytes == static_cast<double>(size) ? MibPerSecond(bytes, seconds, size) : 0;
}

}  // namespace

int main() {
    ::signal(SIGPIPE, SIG_IGN);
    const int seconds = std::getenv("CAPTURE_BENCH_SECONDS") ? std::atoi(std::getenv("CAPTURE_BENCH_SECONDS")) : 5;
    const int bigRounds =
        std::getenv("CAPTURE_BENCH_BIG_ROUNDS") ? std::max(1, std::atoi(std::getenv("CAPTURE_BENCH_BIG_ROUNDS"))) : 3;
    const uint64_t bigSize = (std::getenv("CAPTURE_BENCH_BIG_MIB") ? std::strtoull(std::getenv("CAPTURE_BENCH_BIG_MIB"), nullptr, 10) : 1024) << 20;
    const RunFolders runFolders("capture-road-bench");
    const std::string& dir = runFolders.Path();
    // Bodies the kit keeps spill to TMPDIR; a tmpfs there, as the proxy benchmark does.
    if (::access("/dev/shm", W_OK) == 0) ::setenv("TMPDIR", "/dev/shm", 1);

    const uint16_t proxyPort = FreePort();
    if (!corvane::Registry::ForHive(corvane::Hive::CurrentUser)
             .Set("SOFTWARE\\Quorbit\\Corvane\\Settings", "ProxyPort", corvane::RegistryValue::Dword(proxyPort))
             .ok()) {
        std::fprintf(stderr, "capture_road_bench: cannot set the proxy port\n");
        return 1;
    }
    const bool verbose = std::getenv("CAPTURE_BENCH_VERBOSE") != nullptr;
    if (verbose)
        (void)corvane::Registry::ForHive(corvane::Hive::CurrentUser)
            .Set("SOFTWARE\\Quorbit\\Corvane\\Settings", "EnableDiagnosticLogs", corvane::RegistryValue::Dword(1));
    corvane::test::LoopbackHttpServer origin;
    const std::string originUrl = "http://127.0.0.1:" + std::to_string(origin.port()) + "/bytes/100";
    const std::string script = dir + "/absolute.lua";
    WriteText(script, "wrk.path = \"" + originUrl + "\"\n");
    const std::string bigUrl = "http://127.0.0.1:" + std::to_string(origin.port()) + "/big/" + std::to_string(bigSize);
    const std::string sinkUrl = "http://127.0.0.1:" + std::to_string(origin.port()) + "/sink";
    // A sparse file: reading it costs the client next to nothing.
    const std::string uploadFile = dir + "/upload.bin";
    Run({"truncate", "-s", std::to_string(bigSize), uploadFile});

    const LoadMeter meter;
    // mitmdump in its regular mode.
    const uint16_t mitmPort = FreePort();
    Child mitm = Spawn({"mitmdump", "-q", "--listen-host", "127.0.0.1", "--listen-port", std::to_string(mitmPort),
                        "--set", "confdir=" + dir + "/mitm", "--set", "stream_large_bodies=1m"},
                       {}, true);
    const bool haveMitm = mitm.pid > 0 && WaitListening(mitmPort, 30s);
    if (!haveMitm) std::fprintf(stderr, "capture_road_bench: mitmdump is not available; its figures are 0\n");

    // The service with the harness holding the gate: every request is
    // captured, moved over IPC and stored.
    Child svc = Spawn({CORVANE_SERVICE_PROGRAM, "/run"}, {}, true);
    if (svc.pid <= 0 || !WaitListening(proxyPort, 30s)) {
        std::fprintf(stderr, "capture_road_bench: the service did not start\n");
        return 1;
    }
    const std::string proxy = "http://127.0.0.1:" + std::to_string(proxyPort);
    auto startHarness = [&] {
        Child h = Spawn({CORVANE_CAPTURE_HARNESS, "--no-session", "--connect-wait-ms", "30000"}, {}, true);
        if (ReadLine(h.stdoutFd, 60s) != "ready") std::fprintf(stderr, "capture_road_bench: the harness did not start\n");
        return h;
    };
    Child harness;

    // The plain load: direct, mitmdump and captured (a fresh harness each
    // time) in turn, mitmdump and captured swapping places each round. The
    // harness figures are those of the middle captured run.
    const int plainRounds = std::getenv("CAPTURE_BENCH_PLAIN_ROUNDS")
                                ? std::max(1, std::atoi(std::getenv("CAPTURE_BENCH_PLAIN_ROUNDS")))
                                : 3;
    struct CapturedRun {
        double rps = 0;
        HarnessFigures figures;
        double seconds = 0;
    };
    std::vector<double> directRuns, mitmRuns, capturedRpsRuns;
    std::vector<CapturedRun> capturedRuns;
    auto runCaptured = [&] {
        harness = startHarness();
        const auto loadStart = Clock::now();
        CapturedRun run;
        run.rps = Wrk(proxy + "/", script, 64, 4, seconds).rps;
        run.figures = ParseHarness(TerminateAndRead(harness));  // takes in what is still queued, then reports
        run.seconds = std::chrono::duration<double>(Clock::now() - loadStart).count();
        capturedRuns.push_back(run);
        capturedRpsRuns.push_back(run.rps);
    };
    auto runMitm = [&] {
        mitmRuns.push_back(haveMitm ? Wrk("http://127.0.0.1:" + std::to_string(mitmPort) + "/", script, 64, 4, seconds).rps
                                    : 0);
    };
    for (int round = 0; round < plainRounds; ++round) {
        directRuns.push_back(Wrk(originUrl, "", 64, 4, seconds).rps);
        RunInTurn(round, runMitm, runCaptured);
    }
    TerminateAndRead(mitm);
    const double directRps = Median(directRuns);
    const double mitmRps = Median(mitmRuns);
    const double capturedRps = Median(capturedRpsRuns);
    const double capturedPerMitm = PairedRatio(capturedRpsRuns, mitmRuns);
    std::sort(capturedRuns.begin(), capturedRuns.end(),
              [](const CapturedRun& a, const CapturedRun& b) { return a.rps < b.rps; });
    const HarnessFigures load = capturedRuns[capturedRuns.size() / 2].figures;
    const double loadSeconds = capturedRuns[capturedRuns.size() / 2].seconds;

    // The large body with a fresh harness each time, so it holds the body
    // alone; direct and captured in turn, a few times, since one download
    // moves by a third from run to run on a shared machine. The middle ones
    // count, and the harness figures are those of the middle captured run.
    std::vector<double> directBigs;
    std::vector<std::pair<double, HarnessFigures>> capturedBigs;
    for (int round = 0; round < bigRounds; ++round) {
        directBigs.push_back(BigDownload(bigUrl, "", bigSize));
        harness = startHarness();
        const double mibps = BigDownload(bigUrl, proxy, bigSize);
        capturedBigs.emplace_back(mibps, ParseHarness(TerminateAndRead(harness)));
    }
    // The large upload the same way.
    std::vector<double> directUploads;
    std::vector<std::pair<double, HarnessFigures>> capturedUploads;
    for (int round = 0; round < bigRounds; ++round) {
        directUploads.push_back(BigUpload(sinkUrl, "", uploadFile, bigSize));
        harness = startHarness();
        const double mibps = BigUpload(sinkUrl, proxy, uploadFile, bigSize);
        capturedUploads.emplace_back(mibps, ParseHarness(TerminateAndRead(harness)));
    }

    // HTTP/2 uploads, plain and gRPC, the same way.
    const uint64_t h2Size =
        (std::getenv("CAPTURE_BENCH_H2_MIB") ? std::strtoull(std::getenv("CAPTURE_BENCH_H2_MIB"), nullptr, 10) : 16)
        << 20;
    // nghttpd in the clear with 16 MiB windows, so the direct figure is the
    // client's and the loopback's, not a small window's.
    const uint16_t h2Port = FreePort();
    Run({"mkdir", "-p", dir + "/h2root"});
    WriteText(dir + "/h2root/sink", "ok\n");
    Child h2Origin = Spawn({"nghttpd", "--no-tls", "-d", dir + "/h2root", "-w", "24", "-W", "24", std::to_string(h2Port)},
                           {}, true);
    if (h2Origin.pid <= 0 || !WaitListening(h2Port, 30s))
        std::fprintf(stderr, "capture_road_bench: nghttpd is not available; the h2 upload figures are 0\n");
    const std::string h2Url = "http://127.0.0.1:" + std::to_string(h2Port) + "/sink";
    const std::string h2File = dir + "/h2-upload.bin";
    Run({"truncate", "-s", std::to_string(h2Size), h2File});
    // One gRPC message: its five-byte prefix announces the rest of the file.
    const std::string grpcFile = dir + "/grpc-upload.bin";
    {
        const uint64_t message = h2Size - 5;
        std::string prefix = {'\0', static_cast<char>(message >> 24), static_cast<char>(message >> 16),
                              static_cast<char>(message >> 8), static_cast<char>(message)};
        WriteText(grpcFile, prefix);
        Run({"truncate", "-s", std::to_string(h2Size), grpcFile});
    }
    std::vector<double> h2Direct, h2Captured, grpcDirect, grpcCaptured;
    for (int round = 0; round < bigRounds; ++round) {
        h2Direct.push_back(H2Upload(h2Url, "", h2File, h2Size, false));
        grpcDirect.push_back(H2Upload(h2Url, "", grpcFile, h2Size, true));
        harness = startHarness();
        h2Captured.push_back(H2Upload(h2Url, proxy, h2File, h2Size, false));
        grpcCaptured.push_back(H2Upload(h2Url, proxy, grpcFile, h2Size, true));
        TerminateAndRead(harness);
    }
    TerminateAndRead(h2Origin);
    TerminateAndRead(svc);
    const MachineLoad machine = meter.Stop();
    // Each ratio is the median of its rounds' own ratios, each captured run
    // against the direct one beside it.
    auto figuresOf = [](const std::vector<std::pair<double, HarnessFigures>>& runs) {
        std::vector<double> figures;
        for (const auto& run : runs) figures.push_back(run.first);
        return figures;
    };
    const double bigPerDirect = PairedRatio(figuresOf(capturedBigs), directBigs);
    const double uploadPerDirect = PairedRatio(figuresOf(capturedUploads), directUploads);
    const double h2PerDirect = PairedRatio(h2Captured, h2Direct);
    const double grpcPerDirect = PairedRatio(grpcCaptured, grpcDirect);
    auto byFigure = [](const auto& a, const auto& b) { return a.first < b.first; };
    std::sort(capturedBigs.begin(), capturedBigs.end(), byFigure);
    std::sort(capturedUploads.begin(), capturedUploads.end(), byFigure);
    const double directBig = Median(directBigs);
    const double capturedBig = capturedBigs[capturedBigs.size() / 2].first;
    const HarnessFigures big = capturedBigs[capturedBigs.size() / 2].second;
    const double directUpload = Median(directUploads);
    const double capturedUpload = capturedUploads[capturedUploads.size() / 2].first;
    const HarnessFigures upload = capturedUploads[capturedUploads.size() / 2].second;

    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    const double h2DirectMibps = Median(h2Direct), h2CapturedMibps = Median(h2Captured);
    const double grpcDirectMibps = Median(grpcDirect), grpcCapturedMibps = Median(grpcCaptured);
    std::printf(
        "capture_road_bench direct_rps=%s mitm_rps=%s captured_rps=%s captured_vs_mitm_rps=%s "
        "harness_transactions=%.0f harness_tps=%s harness_bytes_per_transaction=%s big_direct_mibps=%s "
        "big_captured_mibps=%s big_captured_vs_direct=%s big_harness_transactions=%.0f big_harness_body_mib=%s "
        "big_harness_private_mib=%s upload_direct_mibps=%s upload_captured_mibps=%s upload_captured_vs_direct=%s "
        "upload_harness_transactions=%.0f upload_harness_body_mib=%s aim_plain_10x_mitm=%s aim_big_third_direct=%s "
        "aim_upload_third_direct=%s h2_upload_mib=%llu h2_upload_direct_mibps=%s h2_upload_captured_mibps=%s "
        "h2_upload_captured_vs_direct=%s grpc_upload_direct_mibps=%s grpc_upload_captured_mibps=%s "
        "grpc_upload_captured_vs_direct=%s aim_h2_upload_third_direct=%s aim_grpc_upload_third_direct=%s "
        "plain_rounds=%d%s\n",
        Fmt(directRps, 0).c_str(), Fmt(mitmRps, 0).c_str(), Fmt(capturedRps, 0).c_str(),
        Fmt(capturedPerMitm, 2).c_str(), load.captured, Fmt(ratio(load.captured, loadSeconds), 0).c_str(),
        Fmt(ratio(load.privateBytes, load.captured), 0).c_str(), Fmt(directBig, 0).c_str(), Fmt(capturedBig, 0).c_str(),
        Fmt(bigPerDirect, 2).c_str(), big.captured, Fmt(big.bodyBytes / (1024 * 1024), 0).c_str(),
        Fmt(big.privateBytes / (1024 * 1024), 0).c_str(), Fmt(directUpload, 0).c_str(), Fmt(capturedUpload, 0).c_str(),
        Fmt(uploadPerDirect, 2).c_str(), upload.captured, Fmt(upload.bodyBytes / (1024 * 1024), 0).c_str(),
        Verdict(capturedPerMitm >= 10, machine), Verdict(bigPerDirect >= 1.0 / 3, machine),
        Verdict(uploadPerDirect >= 1.0 / 3, machine), static_cast<unsigned long long>(h2Size >> 20),
        Fmt(h2DirectMibps, 0).c_str(), Fmt(h2CapturedMibps, 0).c_str(), Fmt(h2PerDirect, 2).c_str(),
        Fmt(grpcDirectMibps, 0).c_str(), Fmt(grpcCapturedMibps, 0).c_str(), Fmt(grpcPerDirect, 2).c_str(),
        Verdict(h2PerDirect >= 1.0 / 3, machine), Verdict(grpcPerDirect >= 1.0 / 3, machine), plainRounds,
        LoadFigures(machine).c_str());
    std::fflush(stdout);
    if (verbose)
        std::fprintf(stderr, "capture_road_bench: logs kept in %s/logs\n", dir.c_str());
    else
        Run({"rm", "-rf", "--", dir});
    std::_Exit(0);
}
