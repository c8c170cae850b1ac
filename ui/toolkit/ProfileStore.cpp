#include "ui/toolkit/ProfileStore.h"

#include "platform/registry/Registry.h"

namespace corvane {

RegistryProfileStore::RegistryProfileStore(std::shared_ptr<Registry> registry) : registry_(std::move(registry)) {}

std::string RegistryProfileStore::KeyOf(std::string_view section) const {
    std::string key = kProfileKey;
    if (!section.empty()) {
        key += '\\';
        key += section;
    }
    return key;
}

std::optional<int> RegistryProfileStore::GetProfileInt(std::string_view section, std::string_view entry) const {
    if (!registry_) return std::nullopt;
    std::optional<RegistryValue> value = registry_->Get(KeyOf(section), entry);
    if (!value) return std::nullopt;
    std::optional<uint32_t> number = value->AsDword();
    if (!number) return std::nullopt;
    return static_cast<int>(*number);
}

Status RegistryProfileStore::WriteProfileInt(std::string_view section, std::string_view entry, int value) {
    if (!registry_) return Fail(std::string("no profile store"));
    return registry_->Set(KeyOf(section), entry, RegistryValue::Dword(static_cast<uint32_t>(value)));
}

std::optional<std::string> RegistryProfileStore::GetProfileString(std::string_view section,
                                                                  std::string_view entry) const {
    if (!registry_) return std::nullopt;
    std::optional<RegistryValue> value = registry_->Get(KeyOf(section), entry);
    if (!value) return std::nullopt;
    return value->AsString();
}

Status RegistryProfileStore::WriteProfileString(std::string_view section, std::string_view entry,
                                                std::string_view value) {
    if (!registry_) return Fail(std::string("no profile store"));
    return registry_->Set(KeyOf(section), entry, RegistryValue::String(value));
}

}  // namespace corvane
