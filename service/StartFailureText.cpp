#include "service/StartFailureText.h"

#include <algorithm>
#include <string_view>

namespace corvane {
namespace {

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// "Capture kit: cannot listen on 127.0.0.1:9000: Address already in use"
std::string DescribeListen(std::string_view rest, bool consoleRun) {
    const size_t reasonAt = rest.find(": ");
    const std::string_view where = rest.substr(0, reasonAt);
    const std::string_view reason = reasonAt == std::string_view::npos ? std::string_view() : rest.substr(reasonAt + 2);
    const size_t colon = where.rfind(':');
    const std::string_view address = where.substr(0, colon);
    const std::string_view port = colon == std::string_view::npos ? std::string_view() : where.substr(colon + 1);
    if (reason.find("in use") != std::string_view::npos || reason == "busy")
        return "Port " + std::string(port) + " on " + std::string(address) + " is taken by another program: " +
               (consoleRun ? "stop that program, or start with --port and a free port."
                           : "stop that program, then install the service again (sudo CorvaneSvc /install), or "
                             "start it again when it is installed (sudo systemctl restart corvane).");
    return "The proxy cannot listen on port " + std::string(port) + " of " + std::string(address) + ": " +
           std::string(reason) + ".";
}

// "IPC channel <name> cannot be created in <folder>: <reason>"
std::string DescribeIpc(std::string_view rest) {
    constexpr std::string_view kIn = " cannot be created in ";
    const size_t in = rest.find(kIn);
    if (in == std::string_view::npos) return {};
    std::string_view tail = rest.substr(in + kIn.size());
    const size_t reasonAt = tail.find(": ");
    const std::string_view folder = tail.substr(0, reasonAt);
    const std::string_view reason = reasonAt == std::string_view::npos ? std::string_view() : tail.substr(reasonAt + 2);
    if (reason == "a live service holds it")
        return "Another Corvane capture service is already running for this user (its files are in " +
               std::string(folder) + "): use that one, or stop it first.";
    return "The files the service shares with the desktop program cannot be made in " + std::string(folder) + ": " +
           std::string(reason) + ".";
}

// "IPC folder <folder> cannot be prepared: <reason>"
std::string DescribeIpcFolder(std::string_view rest) {
    constexpr std::string_view kPrepared = " cannot be prepared: ";
    const size_t at = rest.find(kPrepared);
    if (at == std::string_view::npos) return {};
    return "The files the service shares with the desktop program cannot be made in " +
           std::string(rest.substr(0, at)) + ": " + std::string(rest.substr(at + kPrepared.size())) + ".";
}

}  // namespace

std::vector<std::string> DescribeStartFailure(const std::vector<std::string>& traceLines, bool consoleRun) {
    constexpr std::string_view kListen = "Capture kit: cannot listen on ";
    constexpr std::string_view kIpc = "IPC channel ";
    constexpr std::string_view kIpcFolder = "IPC folder ";
    std::vector<std::string> out;
    bool kitStepFailed = false;
    for (const std::string& line : traceLines) {
        std::string said;
        if (StartsWith(line, kListen)) {
            said = DescribeListen(std::string_view(line).substr(kListen.size()), consoleRun);
        } else if (StartsWith(line, kIpc)) {
            said = DescribeIpc(std::string_view(line).substr(kIpc.size()));
            if (said.empty()) said = line;
        } else if (StartsWith(line, kIpcFolder)) {
            said = DescribeIpcFolder(std::string_view(line).substr(kIpcFolder.size()));
            if (said.empty()) said = line;
        } else if (StartsWith(line, "nf_init failed") || StartsWith(line, "pf_init failed")) {
            // The step's own summary: the reason, when there is one, came before it.
            kitStepFailed = true;
            continue;
        } else {
            said = line;
        }
        if (std::find(out.begin(), out.end(), said) == out.end()) out.push_back(std::move(said));
    }
    if (out.empty() && kitStepFailed)
        out.push_back("The proxy did not start; the diagnostic log CorvaneSvc.log, when it is switched on, may say more.");
    return out;
}

}  // namespace corvane
