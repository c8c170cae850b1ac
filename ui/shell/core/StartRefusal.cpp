#include "ui/shell/core/StartRefusal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/base/Folders.h"
#include "platform/base/ProgramModule.h"
#include "rules/SettingsStorage.h"
#include "ui/toolkit/MessageBarModel.h"

namespace corvane {

std::string ServiceUnreachableText(const std::string& systemFolder, const std::string& userName,
                                   bool serviceInstalled, const std::string& ownService) {
    struct stat st{};
    const bool closed = !systemFolder.empty() && ::stat(systemFolder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
                        ::access(systemFolder.c_str(), X_OK) != 0;
    // A service of the user's own would take the installed one's port and
    // keep it from starting: the installed one is started again, as the
    // window's bar says once it has gone.
    if (!closed && serviceInstalled)
        return "The installed Corvane service is not running.\n" + ServiceGoneRemedy(true, {}) +
               ", then start Corvane again.";
    // The window waits for the service while this shows: OK gives up.
    if (!closed)
        return "The Corvane service is not running.\nStart it (" + OwnServiceRunCommand(ownService) +
               ", or the installed corvane service); Corvane goes on as soon as it runs.";
    const std::string who = userName.empty() ? std::string("USER") : userName;
    return std::string("The installed Corvane service is for root and the members of the group ") +
           kSettingsGroupName + " only, and this user is not one of them.\nTo join: sudo usermod -aG " +
           kSettingsGroupName + " " + who + ", then log out and in again (or run newgrp " + kSettingsGroupName +
           "), and start Corvane again.";
}

std::string ServiceStartFailedText(const std::string& words) {
    std::string text = "The Corvane service started, but ended before it could capture. It said:\n" + words;
    if (!text.empty() && text.back() != '\n') text += '\n';
    return text + "Corvane goes on as soon as a service runs.";
}

std::string OwnServicePath() {
    std::string service = JoinPath(ProgramFolder(), "../../service/CorvaneSvc");
    std::error_code ec;
    service = std::filesystem::weakly_canonical(service, ec).string();
    if (ec || ::access(service.c_str(), X_OK) != 0) service.clear();
    return service;
}

std::string CaptureRefusedText(std::optional<uint32_t> holderPid, const std::optional<std::string>& holderUser) {
    if (!holderPid)
        return "The network driver cannot be started: another Corvane window holds the capture, or the service's "
               "objects are damaged.\nPlease reinstall Corvane.";
    std::string whose = holderUser ? "user " + *holderUser + ", " : std::string();
    return "Another Corvane window holds the capture (" + whose + "process " + std::to_string(*holderPid) +
           "); one window at a time can capture.\nClose that window, then start Corvane again.";
}

}  // namespace corvane
