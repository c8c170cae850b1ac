#pragma once
// The composer's values in the user's profile ("Settings\HTTPSubmitter") and
// the options dialog's form over them, without windows.

#include <cstdint>
#include <string>
#include <string_view>

namespace corvane {

class IProfileStore;

struct ComposerSettings {
    int32_t ProxyMode = 0;  // 0 how this machine's traffic is captured, 1 none, other: the one below
    std::string ProxyServer;
    int32_t ProxyPort = 80;
    int32_t Redirect = 1;
    int32_t Cookies = 0;
    int32_t Auth = 0;
    int32_t ProtocolMode = 0;  // 0 automatic, 1 HTTP/1.1, 2 HTTP/2
};

// Read on every send, so a change in the dialog counts from the next one.
ComposerSettings ReadComposerSettings(const IProfileStore& profile);
// The composer writes the protocol mode itself, on every send.
void WriteComposerProtocolMode(IProfileStore& profile, int32_t mode);

// The options dialog's controls.
struct ComposerSettingsForm {
    int CheckedProxyRadio = -1;  // 0 system, 1 none, 2 manual, -1 none checked
    std::string ServerText;
    std::string PortText;
    bool Redirect = true;
    bool Cookies = false;  // kept hidden, as the dialog's template has it
    bool Auth = false;
    bool ProxyFieldsEnabled = false;
};

void LoadComposerSettings(const IProfileStore& profile, ComposerSettingsForm& form);
// Also what a click on any proxy radio button does at once.
void SaveComposerSettings(const ComposerSettingsForm& form, IProfileStore& profile);
// The server and port fields are usable only while the stored mode is manual.
void UpdateProxyControls(const IProfileStore& profile, ComposerSettingsForm& form);

// A port box's text as a signed number; anything that is not one reads as 0.
int32_t ReadSignedNumber(std::string_view text);

}  // namespace corvane
