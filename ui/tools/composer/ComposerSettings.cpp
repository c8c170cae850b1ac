#include "ui/tools/composer/ComposerSettings.h"

#include <charconv>

#include "ui/toolkit/ProfileStore.h"
#include "ui/tools/composer/ComposerRequest.h"

namespace corvane {

namespace {

int32_t IntOr(const IProfileStore& profile, std::string_view entry, int32_t fallback) {
    return profile.GetProfileInt(kComposerProfileSection, entry).value_or(fallback);
}

}  // namespace

ComposerSettings ReadComposerSettings(const IProfileStore& profile) {
    ComposerSettings s;
    s.ProxyMode = IntOr(profile, "ProxyMode", 0);
    s.ProxyServer = profile.GetProfileString(kComposerProfileSection, "ProxyServer").value_or("");
    s.ProxyPort = IntOr(profile, "ProxyPort", 80);
    s.Redirect = IntOr(profile, "Redirect", 1);
    s.Cookies = IntOr(profile, "Cookies", 0);
    s.Auth = IntOr(profile, "Auth", 0);
    s.ProtocolMode = IntOr(profile, "ProtocolMode", 0);
    return s;
}

void WriteComposerProtocolMode(IProfileStore& profile, int32_t mode) {
    (void)profile.WriteProfileInt(kComposerProfileSection, "ProtocolMode", mode);
}

int32_t ReadSignedNumber(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
    int32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return 0;
    return value;
}

void LoadComposerSettings(const IProfileStore& profile, ComposerSettingsForm& form) {
    const ComposerSettings s = ReadComposerSettings(profile);
    form.CheckedProxyRadio = s.ProxyMode >= 0 && s.ProxyMode <= 2 ? s.ProxyMode : -1;
    form.ServerText = s.ProxyServer;
    form.PortText = std::to_string(s.ProxyPort);
    form.Redirect = s.Redirect != 0;
    form.Cookies = s.Cookies != 0;
    form.Auth = s.Auth != 0;
}

void SaveComposerSettings(const ComposerSettingsForm& form, IProfileStore& profile) {
    if (form.CheckedProxyRadio >= 0 && form.CheckedProxyRadio <= 2)
        (void)profile.WriteProfileInt(kComposerProfileSection, "ProxyMode", form.CheckedProxyRadio);
    // An emptied server box keeps the server saved before.
    if (!form.ServerText.empty())
        (void)profile.WriteProfileString(kComposerProfileSection, "ProxyServer", form.ServerText);
    (void)profile.WriteProfileInt(kComposerProfileSection, "ProxyPort", ReadSignedNumber(form.PortText));
    (void)profile.WriteProfileInt(kComposerProfileSection, "Redirect", form.Redirect ? 1 : 0);
    (void)profile.WriteProfileInt(kComposerProfileSection, "Cookies", form.Cookies ? 1 : 0);
    (void)profile.WriteProfileInt(kComposerProfileSection, "Auth", form.Auth ? 1 : 0);
}

void UpdateProxyControls(const IProfileStore& profile, ComposerSettingsForm& form) {
    form.ProxyFieldsEnabled = IntOr(profile, "ProxyMode", 0) == 2;
}

}  // namespace corvane
