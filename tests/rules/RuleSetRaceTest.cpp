// Publishing while capture threads pin and read: run under ThreadSanitizer
// with  cmake -S . -B build/tsan -G Ninja -DCORVANE_TSAN=ON -DCORVANE_SANITIZE=OFF
//       cmake --build build/tsan --target rules_snapshot_race_tests
//       build/tsan/tests/rules/rules_snapshot_race_tests
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "rules/HttpFilter.h"
#include "rules/RuleSetSnapshot.h"
#include "rules/RulesCatalog.h"

namespace corvane {
namespace {

TEST(RuleSetRuntimeRace, ReadersPinWhilePublicationsReplace) {
    constexpr int kReaders = 4;
    constexpr int kPublications = 300;
    RuleSetRuntime runtime;
    RulesCatalog catalog;
    HttpFilterRule rule;
    rule.Id = 1;
    rule.Url = "gen-1";
    rule.UrlMatch = 4;
    catalog.Profiles[0].HttpFilterRules.push_back(rule);
    RuleSetSnapshotPtr first;
    ASSERT_TRUE(runtime.PrepareSnapshot(catalog, first));
    ASSERT_TRUE(runtime.PublishSnapshot(first));
    first.reset();

    std::atomic<bool> done{false};
    std::atomic<int> inconsistent{0};
    std::atomic<int> reads{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < kReaders; ++i)
        readers.emplace_back([&] {
            uint64_t lastGeneration = 0;
            while (!done.load(std::memory_order_acquire)) {
                const RuleSetSnapshotPtr pinned = runtime.CurrentSnapshot();
                // Generations only move forward, and a pinned snapshot stays whole.
                if (!pinned) {
                    ++inconsistent;
                    continue;
                }
                if (pinned->Generation < lastGeneration) ++inconsistent;
                lastGeneration = pinned->Generation;
                const auto& rules = pinned->Profile.HttpFilterRules;
                const std::string expected = "gen-" + std::to_string(pinned->Generation);
                if (rules.size() != 1 || rules[0].Url != expected) ++inconsistent;
                const std::string head = "GET /" + expected + " HTTP/1.1\r\nHost: h\r\n";
                if (EvaluateHttpFilterRules(head, "p", false, "1.2.3.4:80", pinned.get()).Excluded != 1) ++inconsistent;
                ++reads;
            }
        });
    // Publish only once every reader is reading, so the two really overlap.
    while (reads.load() < kReaders) std::this_thread::yield();
    for (int g = 2; g < 2 + kPublications; ++g) {
        catalog.Profiles[0].HttpFilterRules[0].Url = "gen-" + std::to_string(g);
        catalog.ActiveGeneration = static_cast<uint64_t>(g);
        RuleSetSnapshotPtr next;
        ASSERT_TRUE(runtime.PrepareSnapshot(catalog, next));
        ASSERT_TRUE(runtime.PublishSnapshot(next));
    }
    done.store(true, std::memory_order_release);
    for (auto& t : readers) t.join();
    EXPECT_EQ(inconsistent.load(), 0);
    EXPECT_EQ(runtime.CurrentSnapshot()->Generation, static_cast<uint64_t>(1 + kPublications));
}

}  // namespace
}  // namespace corvane
