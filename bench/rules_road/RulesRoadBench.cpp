// rules_road_bench: the road of a rule edit and the cost of rules on traffic.
// The real service runs as an explicit proxy; the desktop side (intake, rules
// store, publisher, result queue) runs in this process. Prints one line:
//
//   publish_10k_queue_ms  one SetEnabled at 10,000 rules: clone, validate,
//                         serialise, queue (median of 7; limit 100)
//   publish_10k_apply_ms  from queueing to the service's (1, 0) with Persist 1
//                         and the atomic save (median of 7; limit 1000)
//   switch_10k_ms         a profile switch at 10,000 rules up to code 8
//                         (median of 5; limit 1500)
//   match_0_rps, match_1000_rps  wrk through the proxy with every request
//                         captured: an empty profile, then 1,000 rules of the
//                         four live kinds that never match; ratio at least 0.5
//   match_1000_us         the engine's filter decision, header edits, responder
//                         choice and redirect over those 1,000 rules, in this
//                         process (median per request; limit 100)

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/ProcessHeap.h"
#include "LoopbackHttpServer.h"
#include "bench/support/BenchSupport.h"
#include "bench/support/Smoke.h"
#include "bench/support/Paired.h"
#include "ipc/IpcController.h"
#include "platform/registry/Registry.h"
#include "rules/HeaderEdits.h"
#include "rules/HttpFilter.h"
#include "rules/RuleSetSnapshot.h"
#include "rules/TcpRedirect.h"
#include "support/TestSupport.h"
#include "tests/harness/CaptureHarness.h"
#include "ui/tools/core/GuardedRuleCommit.h"

using namespace corvane;
using namespace corvane::bench;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr double kQueueLimitMs = 100, kApplyLimitMs = 1000, kSwitchLimitMs = 1500, kMatchLimitUs = 100;
constexpr double kMatchRatioAim = 0.5;

double MsSince(SteadyClock::time_point start) {
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

// `count` filter rules that no request of this benchmark matches.
void AddQuietFilterRules(RulesProfile& profile, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        HttpFilterRule r;
        r.Name = "quiet " + std::to_string(i);
        r.UrlMatch = 1;
        r.Url = "/never-" + std::to_string(i);
        profile.HttpFilterRules.push_back(std::move(r));
    }
}

// 250 rules of each live kind that never match.
void AddQuietLiveRules(RulesProfile& profile) {
    AddQuietFilterRules(profile, 250);
    for (int i = 0; i < 250; ++i) {
        const std::string n = std::to_string(i);
        AutoResponderRule a;
        a.Name = "responder " + n;
        a.UrlMatch = 1;
        a.Url = "/never-answer-" + n;
        a.ResponseHeader = "HTTP/1.1 200 OK";
        profile.AutoResponderRules.push_back(std::move(a));
        HttpModifierRule m;
        m.Name = "modifier " + n;
        m.UrlMatch = 1;
        m.Url = "/never-edit-" + n;
        m.RequestHeaders = {{"X-Edit", n, "APPEND"}};
        m.ResponseHeaders = {{"X-Edited", n, "REPLACE"}};
        profile.HttpModifierRules.push_back(std::move(m));
        TcpRedirectorRule t;
        t.Name = "redirect " + n;
        t.FromAddr = "127.0.0.2:" + std::to_string(1000 + i);
        t.ToAddr = "127.0.0.3:" + std::to_string(1000 + i);
        profile.TcpRedirectorRules.push_back(std::move(t));
    }
}

class Road {
public:
    explicit Road(CaptureHarness& harness) : harness_(harness) {}

    bool Pump(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        const auto deadline = SteadyClock::now() + limit;
        while (!done()) {
            if (SteadyClock::now() >= deadline) return false;
            harness_.RunOnce(1);
        }
        return true;
    }
    bool Answered(uint64_t revision) {
        for (const auto& a : harness_.SettingsAnswers())
            if (a.Kind == 1 && a.Status == 0 && a.AuthoritativeRevision == revision) return true;
        return false;
    }
    // A whole catalog through the publisher, waiting for code 8.
    bool Replace(const RulesCatalog& replacement) {
        auto& results = harness_.rulesHost().results;
        results.clear();
        if (harness_.rulesExchange().ReplaceCurrentCatalog(replacement, PublishKind::SettingsImport).Code !=
            PublishCode::Sent)
            return false;
        return Pump([&] { return !results.empty() && results.back().Code != PublishCode::Sent; }, 60s) &&
               results.back().Code == PublishCode::Adopted;
    }
    // Milliseconds of a switch up to code 8; negative on failure.
    double Switch(const std::string& profileId) {
        auto& results = harness_.rulesHost().results;
        results.clear();
        const auto start = SteadyClock::now();
        if (harness_.rulesExchange().PublishCatalog(profileId).Code != PublishCode::Sent) return -1;
        if (!Pump([&] { return !results.empty() && results.back().Code != PublishCode::Sent; }, 60s) ||
            results.back().Code != PublishCode::Adopted)
            return -1;
        return MsSince(start);
    }

private:
    CaptureHarness& harness_;
};

// wrk through the proxy while this thread keeps the desktop side's loop going.
double WrkWhilePumping(CaptureHarness& harness, const std::string& proxy, const std::string& script, int seconds) {
    std::atomic<bool> done{false};
    double rps = 0;
    std::thread load([&] {
        rps = Wrk(proxy + "/", script, 32, 2, seconds).rps;
        done = true;
    });
    while (!done) harness.RunOnce(5);
    load.join();
    harness.DrainQueued(5000);
    return rps;
}

double MatchMicros(const RulesProfile& profile) {
    RuleSetSnapshot snapshot(profile, 1);
    const std::string request =
        "GET http://127.0.0.1:8080/api/items?page=2 HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nUser-Agent: curl/7.88.1\r\n"
        "Accept: */*\r\n\r\n";
    KitSocketAddress remote{};
    ParseEndpointAddress("127.0.0.1:8080", remote);
    std::vector<double> perRequest;
    constexpr int kBatch = 50;
    for (int round = 0; round < SmokeOr(200, 10); ++round) {
        const auto start = SteadyClock::now();
        for (int i = 0; i < kBatch; ++i) {
            HttpFilterDecision decision = EvaluateHttpFilterRules(request, "curl", false, "127.0.0.1:8080", &snapshot);
            KitHeaderTexts texts{"GET /api/items?page=2 HTTP/1.1\r\n",
                                 "Host: 127.0.0.1:8080\r\nUser-Agent: curl/7.88.1\r\nAccept: */*\r\n\r\n"};
            ApplyHttpModifierRules(request, false, &snapshot, 0, texts, nullptr);
            AutoResponderMatch match;
            FindAutoResponderRule(&snapshot, request, false, match);
            KitSocketAddress address = remote;
            ApplyTcpRedirectRules(address, &snapshot);
            (void)decision;
        }
        perRequest.push_back(std::chrono::duration<double, std::micro>(SteadyClock::now() - start).count() / kBatch);
    }
    return Median(perRequest);
}

}  // namespace

int main(int, char** argv) {
    // With the heap the desktop program runs with (see ProcessHeap.h).
    corvane::RestartWithHugePageHeap(argv);
    ::signal(SIGPIPE, SIG_IGN);
    const int seconds = std::getenv("RULES_BENCH_SECONDS") ? std::atoi(std::getenv("RULES_BENCH_SECONDS")) : 5;
    const RunFolders runFolders("rules-road-bench");
    const std::string& dir = runFolders.Path();
    const uint16_t proxyPort = test::FreePort();
    if (!Registry::ForHive(Hive::CurrentUser)
             .Set("SOFTWARE\\Quorbit\\Corvane\\Settings", "ProxyPort", RegistryValue::Dword(proxyPort))
             .ok()) {
        std::fprintf(stderr, "rules_road_bench: cannot set the proxy port\n");
        return 1;
    }
    test::LoopbackHttpServer origin;
    const std::string script = dir + "/absolute.lua";
    WriteText(script, "wrk.path = \"http://127.0.0.1:" + std::to_string(origin.port()) + "/bytes/100\"\n");

    Child svc = Spawn({CORVANE_SERVICE_PROGRAM, "/run"}, {}, true);
    if (svc.pid <= 0 || !WaitListening(proxyPort, 30s)) {
        std::fprintf(stderr, "rules_road_bench: the service did not start\n");
        return 1;
    }
    int code = 0;
    {
        IPCControllerClient client;
        CaptureHarness harness(client, HarnessOptions{});
        std::string error;
        if (!harness.Start(30000, &error)) {
            std::fprintf(stderr, "rules_road_bench: %s\n", error.c_str());
            ::kill(svc.pid, SIGKILL);
            return 1;
        }
        Road road(harness);
        RulesStore& store = harness.rules();
        road.Pump([&] { return !harness.SettingsAnswers().empty(); }, 20s);

        // Four profiles: two of 10,000 quiet filter rules, an empty one and
        // one of 1,000 quiet rules of the live kinds.
        RulesCatalog bulk;
        bulk.Profiles[0].Name = "Bulk";
        AddQuietFilterRules(bulk.Profiles[0], SmokeOr(10000, 200));
        bulk.Profiles.emplace_back(bulk.AllocateProfileId(), "Bulk 2");
        AddQuietFilterRules(bulk.Profiles[1], SmokeOr(10000, 200));
        bulk.Profiles.emplace_back(bulk.AllocateProfileId(), "Empty");
        bulk.Profiles.emplace_back(bulk.AllocateProfileId(), "Live 1000");
        AddQuietLiveRules(bulk.Profiles[3]);
        (void)bulk.AssignMissingRuleIds();
        const std::string bulkId = bulk.Profiles[0].Id, bulk2Id = bulk.Profiles[1].Id, emptyId = bulk.Profiles[2].Id,
                          liveId = bulk.Profiles[3].Id;
        const RulesProfile liveProfile = bulk.Profiles[3];
        if (!road.Replace(bulk)) {
            std::fprintf(stderr, "rules_road_bench: the service did not take the 10,000-rule catalog\n");
            code = 1;
        }

        LoadMeter meter;
        std::vector<double> queueMs, applyMs, switchMs;
        for (int i = 0; code == 0 && i < SmokeOr(7, 2); ++i) {
            const int32_t ruleId = store.Catalog.ActiveProfile()->HttpFilterRules[0].Id;
            const int32_t enabled = store.Catalog.ActiveProfile()->HttpFilterRules[0].Enabled ? 0 : 1;
            const auto start = SteadyClock::now();
            RuleCommandOutcome outcome = RunGuardedRuleCommand(
                store,
                [&](RuleEditCommands& c) {
                    return c.SetRuleEnabled<RuleKind::HttpFilter>(store.Catalog.CatalogRevision,
                                                                  store.Catalog.ActiveId, ruleId, enabled);
                },
                [&] { return SendRulesCatalogToService(store, harness.settingsQueue()); });
            queueMs.push_back(MsSince(start));
            const auto queued = SteadyClock::now();
            const uint64_t revision = store.Catalog.CatalogRevision;
            if (!outcome.Sent || !road.Pump([&] { return road.Answered(revision); }, 30s)) {
                std::fprintf(stderr, "rules_road_bench: an edit was not confirmed\n");
                code = 1;
                break;
            }
            applyMs.push_back(MsSince(queued));
        }
        for (int i = 0; code == 0 && i < SmokeOr(5, 2); ++i) {
            const double ms = road.Switch(i % 2 == 0 ? bulk2Id : bulkId);
            if (ms < 0) {
                std::fprintf(stderr, "rules_road_bench: a switch did not end with code 8\n");
                code = 1;
                break;
            }
            switchMs.push_back(ms);
        }

        // The load over the timed edits and switches; the service's own work
        // for them counts as other work, the traffic loads after them do not.
        const MachineLoad load = meter.Stop();
        double match0 = 0, match1000 = 0;
        if (code == 0 && road.Switch(emptyId) >= 0) match0 = WrkWhilePumping(harness, "http://127.0.0.1:" + std::to_string(proxyPort), script, seconds);
        if (code == 0 && road.Switch(liveId) >= 0) match1000 = WrkWhilePumping(harness, "http://127.0.0.1:" + std::to_string(proxyPort), script, seconds);
        const double matchUs = MatchMicros(liveProfile);

        const double ratio = match0 > 0 ? match1000 / match0 : 0;
        const double queueMedian = queueMs.empty() ? 0 : Median(queueMs);
        const double applyMedian = applyMs.empty() ? 0 : Median(applyMs);
        const double switchMedian = switchMs.empty() ? 0 : Median(switchMs);
        const auto aim = [&](bool met) { return Verdict(met && code == 0, load); };
        std::printf(
            "rules_road_bench publish_10k_queue_ms=%s limit_queue_ms=%s publish_10k_apply_ms=%s limit_apply_ms=%s "
            "switch_10k_ms=%s limit_switch_ms=%s match_0_rps=%s match_1000_rps=%s match_ratio=%s aim_ratio=%s "
            "match_1000_us=%s limit_match_us=%s aim_queue=%s aim_apply=%s aim_switch=%s aim_match_ratio=%s "
            "aim_match_us=%s%s\n",
            Fmt(queueMedian, 1).c_str(), Fmt(kQueueLimitMs, 0).c_str(), Fmt(applyMedian, 1).c_str(),
            Fmt(kApplyLimitMs, 0).c_str(), Fmt(switchMedian, 1).c_str(), Fmt(kSwitchLimitMs, 0).c_str(),
            Fmt(match0, 0).c_str(), Fmt(match1000, 0).c_str(), Fmt(ratio, 2).c_str(), Fmt(kMatchRatioAim, 2).c_str(),
            Fmt(matchUs, 1).c_str(), Fmt(kMatchLimitUs, 0).c_str(), aim(queueMedian <= kQueueLimitMs),
            aim(applyMedian <= kApplyLimitMs), aim(switchMedian <= kSwitchLimitMs), aim(ratio >= kMatchRatioAim),
            aim(matchUs <= kMatchLimitUs), LoadFigures(load).c_str());
        harness.Stop();
    }
    ::kill(svc.pid, SIGTERM);
    ::waitpid(svc.pid, nullptr, 0);
    std::filesystem::remove_all(dir);
    return code;
}
