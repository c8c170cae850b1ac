#include "service/RuntimeRuleSetPort.h"

#include <sys/socket.h>

#include <cstring>

#include "rules/TcpRedirect.h"

namespace corvane {

bool RuntimeRuleSetPort::PrepareSnapshot(const RulesCatalog& catalog, Prepared& out) {
    out = {};
    RuleSetSnapshotPtr snapshot;
    if (!runtime_.PrepareSnapshot(catalog, snapshot) || !snapshot) return false;
    out.profileId = snapshot->ProfileId;
    out.generation = snapshot->Generation;
    out.snapshot = std::move(snapshot);
    return true;
}

bool RuntimeRuleSetPort::PublishSnapshot(const Prepared& prepared) {
    return runtime_.PublishSnapshot(std::static_pointer_cast<const RuleSetSnapshot>(prepared.snapshot));
}

std::optional<RuleSetPort::Published> RuntimeRuleSetPort::CurrentSnapshot() {
    RuleSetSnapshotPtr current = runtime_.CurrentSnapshot();
    if (!current) return std::nullopt;
    return Published{current->ProfileId, current->Generation};
}

bool RuntimeRuleSetPort::ApplyTcpRedirectRules(kit::ConnectionInfo& info) {
    RuleSetSnapshotPtr snapshot = runtime_.CurrentSnapshot();
    if (!snapshot || snapshot->HasEnabledTcpRedirectorRule == 0) return false;
    static_assert(sizeof(KitSocketAddress) == sizeof(info.remoteAddress));
    KitSocketAddress remote;
    std::memcpy(remote.data(), info.remoteAddress.data(), remote.size());
    if (!corvane::ApplyTcpRedirectRules(remote, snapshot.get())) return false;
    std::memcpy(info.remoteAddress.data(), remote.data(), remote.size());
    // The new endpoint may be of the other family.
    sa_family_t family;
    std::memcpy(&family, remote.data(), sizeof(family));
    info.ipFamily = family == AF_INET6 ? kit::kFamilyIPv6 : kit::kFamilyIPv4;
    return true;
}

}  // namespace corvane
