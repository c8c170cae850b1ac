#pragma once
// The engine's view of the published rule set over the rules runtime.

#include "rules/RuleSetSnapshot.h"
#include "service/EnginePorts.h"

namespace corvane {

class RuntimeRuleSetPort final : public RuleSetPort {
public:
    explicit RuntimeRuleSetPort(RuleSetRuntime& runtime) : runtime_(runtime) {}

    bool PrepareSnapshot(const RulesCatalog& catalog, Prepared& out) override;
    bool PublishSnapshot(const Prepared& prepared) override;
    std::optional<Published> CurrentSnapshot() override;
    RuleSetSnapshotPtr Pin() override { return runtime_.CurrentSnapshot(); }
    bool ApplyTcpRedirectRules(kit::ConnectionInfo& info) override;

private:
    RuleSetRuntime& runtime_;
};

}  // namespace corvane
