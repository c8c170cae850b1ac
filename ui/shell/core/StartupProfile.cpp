#include "ui/shell/core/StartupProfile.h"

#include <optional>
#include <vector>

#include "platform/registry/ProxyPortSetting.h"
#include "platform/registry/Registry.h"
#include "ui/toolkit/ProfileStore.h"

namespace corvane {
namespace {

std::string SubKey(const char* name) { return std::string(kProfileKey) + "\\" + name; }

}  // namespace

StartupPlan StartupProfile::Read(const std::string& versionText) const {
    StartupPlan plan;
    std::optional<RegistryValue> firstRun = user_.Get(kProfileKey, "FirstRun");
    std::optional<uint32_t> firstRunValue = firstRun ? firstRun->AsDword() : std::nullopt;
    plan.firstRun = !firstRunValue || *firstRunValue != 0;
    std::optional<RegistryValue> version = user_.Get(kProfileKey, "AppVer");
    std::optional<std::string> versionValue = version ? version->AsString() : std::nullopt;
    plan.versionChanged = versionValue.value_or(kDefaultAppVersion) != versionText;
    return plan;
}

Status StartupProfile::WriteFirstRunValues() {
    Status theme = user_.Set(kProfileKey, "Theme", RegistryValue::Dword(kFirstRunTheme));
    Status layout = user_.Set(kProfileKey, "Layout", RegistryValue::Dword(kFirstRunLayout));
    return theme.ok() ? layout : theme;
}

void StartupProfile::ResetForNewVersion() {
    // The service keeps its port here while this runs (a first start may
    // come up while the service is still storing it): the key itself stays
    // and its other values go in one locked replacement, so the port is kept
    // whether it was stored before, during or after the reset.
    std::vector<std::string> keep{kProxyPortValue};
    // Before the first start no older version left anything to reset: an MCP
    // switch found then was set on purpose (by whoever set up the AI client)
    // and stays.
    if (!user_.Get(kProfileKey, "AppVer")) keep.emplace_back("McpServerEnabled");
    for (const char* name : {"DockingPaneLayouts", "Layout"}) (void)user_.DeleteKey(SubKey(name));
    (void)user_.KeepOnly(SubKey("Settings"), keep);
}

Status StartupProfile::WriteAppVersion(const std::string& versionText) {
    return user_.Set(kProfileKey, "AppVer", RegistryValue::String(versionText));
}

Status StartupProfile::MarkFirstRunDone() { return user_.Set(kProfileKey, "FirstRun", RegistryValue::Dword(0)); }

}  // namespace corvane
