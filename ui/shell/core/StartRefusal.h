#pragma once
// What the window says when it cannot start beside a service: in words about
// what the user can do from where they are, not the inside names.

#include <cstdint>
#include <optional>
#include <string>

namespace corvane {

// The service's objects were not found or could not be opened. When the
// installed service's IPC folder `systemFolder` is there but closed to this
// user, the user is no member of the group it shares its objects with, and
// is told how to join; otherwise that no service runs: when the service is
// installed on the machine (`serviceInstalled`), how to start that one, else
// how to start the user's own at `ownService` (OwnServicePath), on which the
// window goes on.
std::string ServiceUnreachableText(const std::string& systemFolder, const std::string& userName,
                                   bool serviceInstalled, const std::string& ownService = {});

// A service came while the window waited for one, and ended without
// listening: its own words on why (`words`, as it said them on its
// terminal), and that the window still waits for one that runs.
std::string ServiceStartFailedText(const std::string& words);

// The user's own service, built beside this program (<build>/service and
// <build>/ui/shell): its full path, empty when it is not there.
std::string OwnServicePath();

// The capture is held by another window: whose, when the holder's process
// (`holderPid`) and its account (`holderUser`) are known.
std::string CaptureRefusedText(std::optional<uint32_t> holderPid, const std::optional<std::string>& holderUser);

}  // namespace corvane
