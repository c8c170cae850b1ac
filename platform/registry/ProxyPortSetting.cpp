#include "platform/registry/ProxyPortSetting.h"

#include "platform/registry/Registry.h"

namespace corvane {

uint16_t ReadProxyPortSetting() {
    for (Hive hive : {Hive::CurrentUser, Hive::LocalMachine}) {
        std::optional<RegistryValue> value = Registry::ForHive(hive).Get(kProxySettingsKey, kProxyPortValue);
        std::optional<uint32_t> port = value ? value->AsDword() : std::nullopt;
        if (port && *port > 0 && *port <= 65535) return static_cast<uint16_t>(*port);
    }
    return kDefaultProxyPort;
}

}  // namespace corvane
