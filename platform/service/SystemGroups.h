#pragma once
// The machine's system groups, as the installed service needs them: the
// group it shares its settings and IPC objects with, which the users of the
// desktop program join. Tests hand the host a fake.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Result.h"

namespace corvane {

class SystemGroups {
public:
    virtual ~SystemGroups() = default;
    virtual bool Exists(const std::string& name) = 0;
    // Makes the system group when it is missing; true when it was made now,
    // false when it was there already.
    virtual Result<bool> Ensure(const std::string& name) = 0;
    virtual Status Delete(const std::string& name) = 0;
    // The group's number while it exists; none when it does not or is not known.
    virtual std::optional<uint32_t> IdOf(const std::string&) { return std::nullopt; }
};

struct ShadowGroupSettings {
    std::string groupadd = "/usr/sbin/groupadd";
    std::string groupdel = "/usr/sbin/groupdel";
    uint32_t timeoutMs = 60000;
};

// A group name groupadd takes and that cannot be read as an option.
bool ValidGroupName(const std::string& name);

// The groups of /etc/group through the machine's own groupadd and groupdel
// (fixed argument vectors, never a shell); a failure carries their words.
class ShadowSystemGroups final : public SystemGroups {
public:
    explicit ShadowSystemGroups(ShadowGroupSettings settings = {});

    bool Exists(const std::string& name) override;
    Result<bool> Ensure(const std::string& name) override;
    Status Delete(const std::string& name) override;
    std::optional<uint32_t> IdOf(const std::string& name) override;

private:
    Status Run(const std::vector<std::string>& argv);

    ShadowGroupSettings settings_;
};

}  // namespace corvane
