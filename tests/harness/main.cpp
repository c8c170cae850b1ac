// CorvaneCaptureHarness: the desktop program's capture road without a window,
// for end-to-end tests and benchmarks (not shipped).
//
//   CorvaneCaptureHarness --session FILE|--no-session [--count N]
//                         [--quiet-ms MS] [--settings FILE] [--connect-wait-ms MS]
//                         [--mcp] [--load FILE] [--dump FOLDER] [--readings FILE]
//
// --mcp: also the MCP host (single-instance lock, the socket server started
// when "McpServerEnabled" is on) over the live store.
// --load FILE: the store starts with the transactions of a session file, and
// the harness serves them without connecting to a service (the MCP
// benchmark's large session); it runs until SIGTERM/SIGINT.
// --readings FILE: at the end, once its figures line is out, every record is
// read as the Content tab, the messages pane and MCP get_transaction read it,
// and FILE gets what each reading gave (tests/harness/HarnessReadings.h);
// the reading's own memory comes after the figures a caller measures by.
//
// Writes the session file (benchmarks may keep it in memory only) and exits 0
// on SIGTERM/SIGINT, or once N transactions have their response and the
// channel has been quiet.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/ProcessHeap.h"
#include "platform/service/StopSignal.h"
#include "service/LogDiagnostic.h"
#include "tests/harness/CaptureHarness.h"
#include "tests/harness/HarnessMcpHost.h"
#include "tests/harness/HarnessReadings.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: CorvaneCaptureHarness --session FILE|--no-session [--count N] [--quiet-ms MS] "
                 "[--settings FILE] [--connect-wait-ms MS] [--mcp] [--load FILE] [--dump FOLDER] "
                 "[--readings FILE]\n");
    return 2;
}

bool ParseNumber(const char* text, unsigned long& out) {
    char* end = nullptr;
    errno = 0;
    out = std::strtoul(text, &end, 10);
    return errno == 0 && end && *end == '\0' && end != text && text[0] != '-';
}

}  // namespace

int main(int argc, char** argv) {
    using namespace corvane;
    // The desktop program's heap, as it starts itself.
    RestartWithHugePageHeap(argv);
    // Before any thread exists, so every thread leaves SIGTERM to the loop.
    ProcessStopSignal stop;
    InstallDiagnosticLogFile();
    HarnessOptions options;
    unsigned long connectWaitMs = 10000;
    bool writeSession = true;
    bool mcp = false;
    std::string loadPath;
    std::string readingsPath;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--no-session") {
            writeSession = false;
            continue;
        }
        if (arg == "--mcp") {
            mcp = true;
            continue;
        }
        if (i + 1 >= argc) return Usage();
        const char* value = argv[++i];
        unsigned long n = 0;
        if (arg == "--session") {
            options.sessionPath = value;
        } else if (arg == "--load") {
            loadPath = value;
        } else if (arg == "--settings") {
            options.settingsPath = value;
        } else if (arg == "--readings") {
            readingsPath = value;
        } else if (arg == "--dump") {
            options.dumpFolder = value;
        } else if (arg == "--count" && ParseNumber(value, n)) {
            options.stopAfter = n;
        } else if (arg == "--quiet-ms" && ParseNumber(value, n) && n <= 600000) {
            options.quietMs = static_cast<uint32_t>(n);
        } else if (arg == "--connect-wait-ms" && ParseNumber(value, n) && n <= 600000) {
            connectWaitMs = n;
        } else {
            return Usage();
        }
    }
    if (options.sessionPath.empty() == writeSession) return Usage();

    IPCControllerClient client;
    CaptureHarness harness(client, options);
    std::string error;
    if (!loadPath.empty() && !harness.LoadSession(loadPath, &error)) {
        std::fprintf(stderr, "CorvaneCaptureHarness: %s: %s\n", loadPath.c_str(), error.c_str());
        return 1;
    }
    if (loadPath.empty() && !harness.Start(static_cast<uint32_t>(connectWaitMs), &error)) {
        std::fprintf(stderr, "CorvaneCaptureHarness: %s\n", error.c_str());
        return 1;
    }
    HarnessMcpHost mcpHost(harness);
    if (mcp && !mcpHost.Start(&error)) {
        std::fprintf(stderr, "CorvaneCaptureHarness: %s\n", error.c_str());
        harness.Stop();
        return 1;
    }
    std::fprintf(stdout, "ready\n");
    std::fflush(stdout);
    while (!stop.WaitForStop(0))
        if (harness.RunOnce(20)) break;
    // A large body crosses a loaded machine slowly: the harness waits for it
    // while its parts keep coming, up to its callers' own limits.
    mcpHost.Stop();
    harness.RunUntilQuiet(options.quietMs, 10000, 100000);
    harness.DrainQueued(5000);
    size_t captured = harness.store().size();
    int settingsResults = harness.AcceptedSettingsResults();
    // Measured while the session is still in memory: the benchmarks divide it
    // by the transactions.
    unsigned long long privateBytes = ReadProcessPrivateBytes().value_or(0);
    unsigned long long bodyBytes = 0;
    for (const auto& r : harness.store().Records())
        bodyBytes += static_cast<unsigned long long>(r->Request.PayloadBytes) + r->Response.PayloadBytes;
    if (!readingsPath.empty()) {
        std::fprintf(stdout, "captured=%zu private_bytes=%llu body_bytes=%llu settings_results=%d\n", captured,
                     privateBytes, bodyBytes, settingsResults);
        std::fflush(stdout);
        const std::vector<Reading> readings = ReadEveryResponse(harness.store().Records());
        if (!WriteReadings(readingsPath, harness.CapturePaused(), readings, &error)) {
            std::fprintf(stderr, "CorvaneCaptureHarness: %s\n", error.c_str());
            harness.Stop();
            return 1;
        }
    }
    harness.Stop();
    if (writeSession && !harness.WriteSession(&error)) {
        std::fprintf(stderr, "CorvaneCaptureHarness: session file not written: %s\n", error.c_str());
        return 1;
    }
    if (readingsPath.empty())
        std::fprintf(stdout, "captured=%zu private_bytes=%llu body_bytes=%llu settings_results=%d\n", captured,
                     privateBytes, bodyBytes, settingsResults);
    return 0;
}
