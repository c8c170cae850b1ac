#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>

#include <atomic>
#include <mutex>
#include <vector>

#include "../toolkit/NumericLocale.h"
#include "ipc/IpcCodec.h"
#include "rules/RuleRecords.h"
#include "platform/ipc/SingleInstance.h"
#include "support/TestSupport.h"
#include "ui/shell/core/Bookmarks.h"
#include "ui/shell/core/DeferredRefresh.h"
#include "ui/shell/core/EngineCommandSender.h"
#include "ui/shell/core/FrameTimers.h"
#include "ui/shell/core/SessionPaths.h"
#include "ui/shell/core/StatusBarModel.h"
#include "ui/shell/core/UndecryptedHostList.h"
#include "ui/shell/core/WindowPlacement.h"
#include "ui/tools/core/RulesExchange.h"

namespace corvane {
namespace {

// --- single instance -------------------------------------------------------------

TEST(SingleInstance, ASecondClaimIsRefusedUntilTheFirstIsLetGo) {
    test::TempDir dir;
    IpcPlace place(dir / "run/corvane", IpcAccess{});
    SingleInstanceLock first, second;
    EXPECT_FALSE(SingleInstanceLock::IsRunning(place));
    ASSERT_EQ(first.Acquire(place), InstanceClaim::Acquired);
    EXPECT_TRUE(SingleInstanceLock::IsRunning(place));
    EXPECT_EQ(second.Acquire(place), InstanceClaim::AlreadyRunning);
    first.Release();
    EXPECT_FALSE(SingleInstanceLock::IsRunning(place));
    EXPECT_EQ(second.Acquire(place), InstanceClaim::Acquired);
    EXPECT_EQ(SingleInstanceLock::PathIn(place), dir / "run/corvane/CorvaneSingleInstance");
}

// A start while the holder is on its way out is told so; once the holder
// has gone, the next holder's mark no longer says it.
TEST(SingleInstance, AStartWhileTheHolderClosesIsToldItCloses) {
    test::TempDir dir;
    IpcPlace place(dir.path(), IpcAccess{});
    SingleInstanceLock first, second, third;
    ASSERT_EQ(first.Acquire(place), InstanceClaim::Acquired);
    EXPECT_EQ(second.Acquire(place), InstanceClaim::AlreadyRunning);
    first.MarkClosing();
    EXPECT_EQ(second.Acquire(place), InstanceClaim::Closing);
    EXPECT_TRUE(SingleInstanceLock::IsRunning(place));
    first.Release();
    ASSERT_EQ(second.Acquire(place), InstanceClaim::Acquired);
    EXPECT_EQ(third.Acquire(place), InstanceClaim::AlreadyRunning) << "the note of the holder that ended stays";
}

TEST(SingleInstance, TheMarkOfAProcessThatDiedIsFree) {
    test::TempDir dir;
    IpcPlace place(dir.path(), IpcAccess{});
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    if (child == 0) {
        SingleInstanceLock held;
        char ok = held.Acquire(place) == InstanceClaim::Acquired ? 'y' : 'n';
        (void)!::write(ready[1], &ok, 1);
        ::pause();
        ::_exit(0);
    }
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');
    SingleInstanceLock mine;
    EXPECT_EQ(mine.Acquire(place), InstanceClaim::AlreadyRunning);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(mine.Acquire(place), InstanceClaim::Acquired);
    ::close(ready[0]);
    ::close(ready[1]);
}

// --- engine commands ---------------------------------------------------------------

class ChannelOfOne {
public:
    // Refuses the first `refusals` writes of each command.
    explicit ChannelOfOne(int refusals) : refusals_(refusals) {}
    bool Write(const EngineCommand& command) {
        std::lock_guard lock(mutex_);
        if (attempts_[command.Command]++ < refusals_) return false;
        written.push_back(command.Command);
        return true;
    }
    std::vector<uint32_t> Written() {
        std::lock_guard lock(mutex_);
        return written;
    }

private:
    std::mutex mutex_;
    int refusals_;
    std::map<uint32_t, int> attempts_;
    std::vector<uint32_t> written;
};

TEST(EngineCommandSender, RefusedWritesAreRetriedAndTheOrderHolds) {
    ChannelOfOne channel(3);
    EngineCommandSender sender([&](const EngineCommand& c) { return channel.Write(c); });
    for (uint32_t command : {9u, 11u, 2u}) EXPECT_TRUE(sender.Send(EngineCommand{command, 0, 0, "", ""}));
    ASSERT_TRUE(sender.Flush(5000));
    EXPECT_EQ(channel.Written(), (std::vector<uint32_t>{9, 11, 2}));
    EXPECT_EQ(sender.Written(), 3u);
    EXPECT_EQ(sender.GivenUp(), 0u);
}

TEST(EngineCommandSender, ACommandStillRefusedAfterItsBudgetIsGivenUpAndTheNextGoesOut) {
    std::vector<uint32_t> written;
    std::mutex mutex;
    EngineCommandSender sender(
        [&](const EngineCommand& c) {
            std::lock_guard lock(mutex);
            if (c.Command == 9) return false;  // never taken
            written.push_back(c.Command);
            return true;
        },
        50);
    sender.Send(EngineCommand{9, 0, 0, "", ""});
    sender.Send(EngineCommand{11, 0, 0, "", ""});
    ASSERT_TRUE(sender.Flush(5000));
    EXPECT_EQ(written, (std::vector<uint32_t>{11}));
    EXPECT_EQ(sender.GivenUp(), 1u);
}

TEST(EngineCommandSender, SendNeverWaitsForAStuckWrite) {
    std::atomic<bool> release{false};
    std::atomic<int> calls{0};
    EngineCommandSender sender(
        [&](const EngineCommand&) {
            ++calls;
            while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return true;
        },
        50);
    // The first is taken by the sender thread and hangs there; the rest
    // queue up to the limit and then are refused, all without waiting.
    size_t accepted = 0;
    for (size_t i = 0; i < kEngineCommandQueueLimit + 5; ++i) accepted += sender.Send(EngineCommand{11, 0, 0, "", ""});
    EXPECT_GE(accepted, kEngineCommandQueueLimit);
    EXPECT_LE(accepted, kEngineCommandQueueLimit + 1);
    EXPECT_FALSE(sender.Flush(20));
    release.store(true);
    EXPECT_TRUE(sender.Flush(5000));
}

// --- session paths -----------------------------------------------------------------

TEST(SessionPaths, Classification) {
    using K = SessionLoadPlan::Kind;
    struct Case {
        const char* name;
        std::vector<std::string> paths;
        K kind;
        size_t sources;
    } cases[] = {
        {"one .XML in capitals", {"/tmp/a.XML"}, K::Native, 0},
        {"one .xml", {"/tmp/s.d/a.xml"}, K::Native, 0},
        {"two XML files", {"/tmp/a.xml", "/tmp/b.xml"}, K::Refused, 0},
        {"XML with SAZ", {"/tmp/a.saz", "/tmp/b.xml"}, K::Refused, 0},
        {"SAZ and HAR", {"/tmp/a.SAZ", "/tmp/b.har"}, K::Import, 2},
        {"no extension", {"/tmp/xml"}, K::Refused, 0},
        {"a dot only in the folder", {"/tmp/x.d/session"}, K::Refused, 0},
        {"nothing picked", {}, K::Refused, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionLoadPlan plan = ClassifySessionPaths(c.paths);
        EXPECT_EQ(plan.kind, c.kind);
        EXPECT_EQ(plan.sources.size(), c.sources);
        if (c.kind == K::Native) {
            EXPECT_EQ(plan.nativePath, c.paths.front());
        }
    }
    SessionLoadPlan plan = ClassifySessionPaths({"/tmp/a.SAZ", "/tmp/b.har"});
    EXPECT_EQ(plan.sources, (std::vector<SessionSource>{{SessionSourceKind::Saz, "/tmp/a.SAZ"},
                                                       {SessionSourceKind::Har, "/tmp/b.har"}}));
}

// --- window placement ------------------------------------------------------------

TEST(WindowPlacement, FortyFourLittleEndianBytesRoundTrip) {
    SavedWindowPlacement p;
    p.showCmd = kShowMaximized;
    p.left = -8;
    p.top = 20;
    p.right = 1200;
    p.bottom = 800;
    const std::string bytes = EncodeWindowPlacement(p);
    ASSERT_EQ(bytes.size(), 44u);
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x2c\x00\x00\x00", 4));
    EXPECT_EQ(bytes.substr(28, 4), std::string("\xf8\xff\xff\xff", 4));  // left = -8
    EXPECT_EQ(DecodeWindowPlacement(bytes), p);
    for (size_t size : {0u, 43u, 45u}) {
        SCOPED_TRACE(size);
        std::string other = bytes;
        other.resize(size, '\0');
        EXPECT_FALSE(DecodeWindowPlacement(other).has_value());
    }
}

TEST(WindowPlacement, ASavedPlaceIsFittedIntoTheWorkAreaItOpensIn) {
    struct Edges {
        int32_t left, top, right, bottom;
    };
    struct Case {
        const char* name;
        Edges saved;
        WorkArea area;
        Edges fitted;
    };
    const WorkArea small{0, 0, 1280, 690};  // a 1280x720 screen less a 30-pixel panel
    const Case cases[] = {
        {"fits already", {100, 50, 900, 650}, small, {100, 50, 900, 650}},
        {"larger screen's place", {0, 0, 1600, 1000}, small, {0, 0, 1280, 690}},
        {"off to the right and below", {900, 500, 1700, 1100}, small, {480, 90, 1280, 690}},
        {"left of and above the area", {-300, -40, 500, 400}, small, {0, 0, 800, 440}},
        {"second screen's area", {0, 0, 800, 600}, WorkArea{1280, 0, 2560, 1024}, {1280, 0, 2080, 600}},
        {"extreme values", {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, small, {0, 0, 1280, 690}},
        {"empty rectangle kept", {10, 10, 10, 500}, small, {10, 10, 10, 500}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SavedWindowPlacement p;
        p.showCmd = kShowMaximized;
        p.left = c.saved.left, p.top = c.saved.top, p.right = c.saved.right, p.bottom = c.saved.bottom;
        const SavedWindowPlacement fitted = FitPlacementToWorkArea(p, c.area);
        EXPECT_EQ(fitted.left, c.fitted.left);
        EXPECT_EQ(fitted.top, c.fitted.top);
        EXPECT_EQ(fitted.right, c.fitted.right);
        EXPECT_EQ(fitted.bottom, c.fitted.bottom);
        EXPECT_EQ(fitted.showCmd, kShowMaximized) << "the show state is kept";
    }
}

// --- status bar --------------------------------------------------------------------

class StatusBarModelTest : public ::testing::TestWithParam<const char*> {};

TEST_P(StatusBarModelTest, Texts) {
    test::ScopedNumericLocale locale(GetParam());
    if (!locale.active()) GTEST_SKIP() << GetParam() << " is not installed (scripts/setup generates it)";
    EXPECT_EQ(BuildStatusBarTexts({}), StatusBarTexts{}) << "an empty session hides every counter";

    StatusBarInput input;
    input.records = 3;
    input.bytesSent = 1024;
    input.bytesReceived = 512;
    input.windowStartMs = 1000;
    input.windowEndMs = 2500;
    StatusBarTexts texts = BuildStatusBarTexts(input);
    EXPECT_EQ(texts.requests, "3 Requests");
    EXPECT_EQ(texts.size, "1.5 Kb");
    EXPECT_EQ(texts.duration, "1.5 sec");
    input.records = 1;
    EXPECT_EQ(BuildStatusBarTexts(input).requests, "1 Request");
    // A refused request is said, also before any row.
    input.refusedRequests = 2;
    EXPECT_EQ(BuildStatusBarTexts(input).requests, "1 Request (2 refused)");
    input.records = 0;
    EXPECT_EQ(BuildStatusBarTexts(input).requests, "0 Requests (2 refused)");
    input.records = 1;
    input.refusedRequests = 0;

    // Past 4 GiB the totals go on counting.
    input.bytesSent = int64_t{5} << 30;
    input.bytesReceived = 0;
    EXPECT_EQ(BuildStatusBarTexts(input).size, "5242880.0 Kb");

    StatusBarInput mcp;
    mcp.mcpEnabled = true;
    EXPECT_EQ(BuildStatusBarTexts(mcp).mcp, "MCP: ON");
    mcp.mcpCalls = 1;
    EXPECT_EQ(BuildStatusBarTexts(mcp).mcp, "MCP: 1 Call");
    mcp.mcpCalls = 2;
    EXPECT_EQ(BuildStatusBarTexts(mcp).mcp, "MCP: 2 Calls");
    mcp.mcpCalls = 0;
    EXPECT_EQ(BuildStatusBarTexts(mcp).mcp, "MCP: ON");
    mcp.mcpEnabled = false;
    EXPECT_EQ(BuildStatusBarTexts(mcp).mcp, "");

    // MCP bodies written to files off the window's thread, in MB with "." as the mark.
    EXPECT_EQ(McpBodyWriteText(0, 0), "") << "no write: nothing said";
    EXPECT_EQ(McpBodyWriteText(1, 0), "MCP: writing a body to a file, 0.0 MB written...");
    EXPECT_EQ(McpBodyWriteText(1, 13107200 + 1000), "MCP: writing a body to a file, 12.5 MB written...");
    EXPECT_EQ(McpBodyWriteText(2, 3u * 1024 * 1024 * 1024), "MCP: writing 2 bodies to files, 3072.0 MB written...");
}

TEST(StatusBarModel, RuleStatePanesFollowTheActiveProfilesEnabledRules) {
    RulesProfile profile("profile-1", "Default");
    StatusBarInput input;
    SetRuleStates(input, &profile);
    StatusBarTexts texts = BuildStatusBarTexts(input);
    EXPECT_EQ(texts.autoResponder + texts.httpModifier + texts.tcpRedirector, "") << "no rules: hidden";
    profile.AutoResponderRules.emplace_back();
    profile.AutoResponderRules.back().Enabled = 0;
    profile.TcpRedirectorRules.emplace_back();
    SetRuleStates(input, &profile);
    texts = BuildStatusBarTexts(input);
    EXPECT_EQ(texts.autoResponder, "") << "a disabled rule does not count";
    EXPECT_EQ(texts.httpModifier, "");
    EXPECT_EQ(texts.tcpRedirector, kTcpRedirectorOnText);
    SetRuleStates(input, nullptr);
    EXPECT_EQ(BuildStatusBarTexts(input).tcpRedirector, "");
}

INSTANTIATE_TEST_SUITE_P(Locales, StatusBarModelTest, ::testing::ValuesIn(test::kNumberTestLocales),
                         test::NumberLocaleName);

// --- frame timers --------------------------------------------------------------------

class RecordingTimers final : public TimerBackend {
public:
    bool SetTimer(int id, uint32_t ms) override {
        sets.push_back({id, ms});
        return !refuse;
    }
    void KillTimer(int id) override { kills.push_back(id); }
    std::vector<std::pair<int, uint32_t>> sets;
    std::vector<int> kills;
    bool refuse = false;
};

TEST(FrameTimers, ArmedFlagsKeepAPendingTimerFromBeingSetTwice) {
    RecordingTimers backend;
    FrameTimers timers(backend);
    timers.StartTimerOnce(kTimerGridFlush, kGridFlushMs);
    timers.StartTimerOnce(kTimerGridFlush, kGridFlushMs);
    EXPECT_EQ(backend.sets.size(), 1u);
    EXPECT_TRUE(timers.IsArmed(kTimerGridFlush));
    // Ids without a flag are not set through this call.
    timers.StartTimerOnce(kTimerResponseData, kResponseDataMs);
    EXPECT_EQ(timers.GetTimerArmedFlag(kTimerResponseData), nullptr);
    EXPECT_EQ(backend.sets.size(), 1u);
    // A refused set leaves the flag clear, so the next ask tries again.
    backend.refuse = true;
    timers.StartTimerOnce(kTimerStatusBar, kStatusBarMs);
    EXPECT_FALSE(timers.IsArmed(kTimerStatusBar));
    backend.refuse = false;
    timers.StartTimerOnce(kTimerStatusBar, kStatusBarMs);
    EXPECT_TRUE(timers.IsArmed(kTimerStatusBar));
    timers.StopTimer(kTimerStatusBar);
    EXPECT_FALSE(timers.IsArmed(kTimerStatusBar));
}

TEST(FrameTimers, WhileSizingTheWorkIsOwedInsteadOfDone) {
    struct Case {
        int id;
        bool sizing;
        bool runs;
        DeferredUpdates owed;
    } cases[] = {
        {kTimerDetailRefresh, true, false, {.DetailRefresh = true}},
        {kTimerDetailRefresh2, true, false, {.DetailRefresh = true}},
        {kTimerGridFlush, true, false, {}},
        {kTimerStatusBar, true, false, {.StatusRefresh = true}},
        {kTimerResponseData, true, false, {.DetailRefresh = true}},
        {kTimerFilterHits, true, false, {.FilterHits = true}},
        {kTimerStartup, true, true, {}},
        {kTimerUndecrypted, true, true, {}},
        {kTimerGridFlush, false, true, {}},
        {kTimerStatusBar, false, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "timer " << c.id << (c.sizing ? " sizing" : ""));
        RecordingTimers backend;
        FrameTimers timers(backend);
        timers.StartTimerOnce(c.id, 100);
        DeferredUpdates owed;
        EXPECT_EQ(timers.OnFired(c.id, c.sizing, owed), c.runs);
        EXPECT_EQ(owed.DetailRefresh, c.owed.DetailRefresh);
        EXPECT_EQ(owed.StatusRefresh, c.owed.StatusRefresh);
        EXPECT_EQ(owed.FilterHits, c.owed.FilterHits);
        // A one-shot that fired is no longer armed and can be asked for again.
        EXPECT_FALSE(timers.IsArmed(c.id));
    }
}

// A refresh asked for just before the window began to move or size is done
// when the sizing ends; stopping its timer must not drop it.
TEST(FrameTimers, SizingThatStopsPendingTimersOwesTheirWork) {
    struct Case {
        int id;
        DeferredUpdates owed;
    } cases[] = {
        {kTimerDetailRefresh, {.DetailRefresh = true}},
        {kTimerDetailRefresh2, {.DetailRefresh = true}},
        {kTimerStatusBar, {.StatusRefresh = true}},
        {kTimerGridFlush, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "timer " << c.id);
        RecordingTimers backend;
        FrameTimers timers(backend);
        timers.StartTimerOnce(c.id, 100);
        DeferredUpdates owed;
        timers.Suspend(owed);
        EXPECT_FALSE(timers.IsArmed(c.id));
        EXPECT_EQ(owed.DetailRefresh, c.owed.DetailRefresh);
        EXPECT_EQ(owed.StatusRefresh, c.owed.StatusRefresh);
    }
    // Nothing pending, nothing owed.
    RecordingTimers backend;
    FrameTimers timers(backend);
    DeferredUpdates owed;
    timers.Suspend(owed);
    EXPECT_FALSE(owed.DetailRefresh || owed.StatusRefresh || owed.FilterHits);
}

// --- settings results ----------------------------------------------------------------

std::string ResultBytes(uint32_t kind, uint32_t status, uint64_t sequence, uint64_t generation) {
    IpcBuffer b;
    b.AppendU32(0x52505348);
    b.AppendU32(1);
    b.AppendU32(kind);
    b.AppendU32(status);
    b.AppendU64(sequence);
    b.AppendU64(1);
    b.AppendU64(1);
    b.AppendU64(generation);
    return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

TEST(SettingsApplyResult, OnlyWellFormedRecordsAreTaken) {
    struct Case {
        const char* name;
        std::string bytes;
        bool accepted;
    } cases[] = {
        {"kind 1 status 1", ResultBytes(1, 1, 7, 1), true},
        {"kind 2 status 4", ResultBytes(2, 4, 7, 1), true},
        {"49 bytes", ResultBytes(1, 0, 7, 1) + std::string(1, '\0'), false},
        {"kind 1 with status 2", ResultBytes(1, 2, 7, 1), false},
        {"kind 2 with status 1", ResultBytes(2, 1, 7, 1), false},
        {"kind 3", ResultBytes(3, 0, 7, 1), false},
        {"status 6", ResultBytes(2, 6, 7, 1), false},
        {"a zero generation", ResultBytes(1, 0, 7, 0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoded = DecodeSettingsApplyResult(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
        EXPECT_EQ(decoded.ok(), c.accepted);
    }
}

TEST(SettingsApplyResult, TheQueueKeepsTheNewestAndHandsOutTheOldestOfASequenceFirst) {
    SettingsResultQueue queue;
    for (uint64_t s = 1; s <= 65; ++s) queue.Push(SettingsApplyResult{1, 0, s, s, 1, 1});
    EXPECT_EQ(queue.Size(), 64u);
    EXPECT_FALSE(queue.Take(1).has_value());
    EXPECT_TRUE(queue.Take(2).has_value());

    SettingsResultQueue twins;
    twins.Push(SettingsApplyResult{1, 0, 9, 100, 1, 1});
    twins.Push(SettingsApplyResult{1, 1, 9, 200, 1, 1});
    EXPECT_EQ(twins.Take(9)->RequestedRevision, 100u);
    EXPECT_EQ(twins.Take(9)->RequestedRevision, 200u);
    EXPECT_FALSE(twins.Take(9).has_value());
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

TEST(DeferredRefresh, OwedWorkRunsOnceInItsOrder) {
    using S = DeferredStep;
    struct Case {
        const char* name;
        DeferredUpdates owed;
        bool rowsWaiting;
        std::vector<S> steps;
    } cases[] = {
        {"nothing owed", {}, false, {S::FlushPendingSizeUpdates}},
        {"rows waited during the move", {.GridRefresh = true}, true,
         {S::FlushPendingRows, S::FlushPendingSizeUpdates, S::RefreshGrids}},
        {"everything",
         {.DetailRefresh = true, .DetailRedraw = true, .StatusRefresh = true, .GridRefresh = true, .FilterHits = true,
          .AutoResponderHits = true, .HttpModifierHits = true},
         true,
         {S::FlushPendingRows, S::FlushPendingSizeUpdates, S::RefreshGrids, S::ClearShownIdentity,
          S::RefreshDetailPanes, S::RefreshChartPanes, S::ResetResponseRefresh, S::UpdateStatusBar,
          S::UpdateHttpFilterHits, S::PushAutoResponderHits, S::PushHttpModifierHits}},
        {"a detail refresh keeps the shown record unless reset", {.DetailRefresh = true, .StatusRefresh = true}, false,
         {S::FlushPendingSizeUpdates, S::RefreshDetailPanes, S::RefreshChartPanes, S::ResetResponseRefresh,
          S::UpdateStatusBar}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PlanDeferredRefresh(c.owed, c.rowsWaiting), c.steps);
        // Settled: a second pass owes nothing.
        EXPECT_EQ(PlanDeferredRefresh(c.owed, false), std::vector<S>{S::FlushPendingSizeUpdates});
    }
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

TEST(Bookmarks, NextBookmarkWrapsAndStopsBeforeTheFocusedRow) {
    const std::vector<bool> marks = {false, true, false, true, false};
    struct Case {
        const char* name;
        std::vector<bool> marks;
        int focused;
        int expected;
    } cases[] = {
        {"the next one down", marks, 1, 3},
        {"from the last bookmarked row back to the first", marks, 3, 1},
        {"from below the last", marks, 4, 1},
        {"no focus starts at the top", marks, -1, 1},
        {"a single bookmarked row that is focused", {false, true, false}, 1, -1},
        {"none bookmarked", {false, false}, 0, -1},
        {"an empty grid", {}, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FindNextBookmarkedRow(c.marks, c.focused), c.expected);
    }
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

TEST(UndecryptedHostList, WhichReportsAreTaken) {
    struct Case {
        const char* host;
        bool taken;
    } cases[] = {
        {"example.com", true}, {"example.com:443", false}, {"10.0.0.1", true},   {"10.0.0.1:443", false},
        {"12345", true},       {"[::1]", true},            {"::1", true},        {"[::1]:443", false},
        {"[", false},          {"[]", false},              {"", false},          {"a.b.c", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        UndecryptedHostList list;
        EXPECT_EQ(list.AddUndecryptedHost("curl", c.host, 100), c.taken);
        EXPECT_EQ(list.empty(), !c.taken);
    }
    UndecryptedHostList list;
    list.AddUndecryptedHost("Curl", "Example.COM", 100);
    list.AddUndecryptedHost("curl", "example.com", 200);
    ASSERT_EQ(list.entries().size(), 1u) << "one entry for two letter cases";
    EXPECT_EQ(list.entries()[0].lastSeen, 200u);
    list.AddUndecryptedHost("wget", "example.com", 300);
    EXPECT_EQ(list.entries().size(), 2u) << "another application is another entry";
    // The latest report's cause is the one the bar tells.
    const UndecryptedCause refused{kUndecryptedClientRefused, 443, "", 600000};
    const UndecryptedCause server{kUndecryptedServerFault, 443, "certificate verify failed", 0};
    list.AddUndecryptedHost("wget", "example.com", 400, refused);
    list.AddUndecryptedHost("wget", "example.com", 500, server);
    ASSERT_EQ(list.Snapshot(20000).size(), 2u);
    EXPECT_EQ(list.Snapshot(20000)[1].cause, server);
    EXPECT_EQ(list.Snapshot(20000)[0].cause, UndecryptedCause{});
}

TEST(UndecryptedHostList, QualifiesAfterFiveSecondsUnlessDecryptedSince) {
    struct Case {
        const char* name;
        uint32_t first;
        uint32_t lastReport;    // a second report, or the same tick
        int64_t decryptedAt;    // -1: never
        uint32_t now;
        bool qualifies;
    } cases[] = {
        {"4999 ms after the report", 1000, 1000, -1, 5999, false},
        {"5000 ms after the report", 1000, 1000, -1, 6000, true},
        {"decrypted after the last report", 1000, 1000, 2000, 7000, false},
        {"decrypted, then reported again", 1000, 3000, 2000, 7000, true},
        {"reported and decrypted at the same tick", 1000, 1000, 1000, 7000, false},
        {"across the wrap of the tick count", 0xFFFFF000u, 0xFFFFF000u, -1, 0x00000800u, true},
        {"just before the wrap is too early", 0xFFFFF000u, 0xFFFFF000u, -1, 0x00000387u, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UndecryptedHostList list;
        ASSERT_TRUE(list.AddUndecryptedHost("curl", "example.com", c.first));
        if (c.decryptedAt >= 0) list.NoteDecryptedHost("example.com", static_cast<uint32_t>(c.decryptedAt));
        if (c.lastReport != c.first) list.AddUndecryptedHost("curl", "example.com", c.lastReport);
        EXPECT_EQ(list.Snapshot(c.now), (std::vector<UndecryptedHostSample>{{"curl", "example.com", c.qualifies}}));
    }
}

TEST(UndecryptedHostList, BothListsAreBoundedAndTheOldestLeavesFirst) {
    UndecryptedHostList list;
    for (size_t i = 0; i <= kMaxUndecryptedHosts; ++i) {
        const std::string host = "h" + std::to_string(i) + ".test";
        list.AddUndecryptedHost("curl", host, static_cast<uint32_t>(i));
        list.NoteDecryptedHost(host, static_cast<uint32_t>(i));
    }
    ASSERT_EQ(list.entries().size(), kMaxUndecryptedHosts);
    EXPECT_EQ(list.entries().front().host, "h1.test");
    EXPECT_EQ(list.DecryptedHostCount(), kMaxUndecryptedHosts);
    list.Clear();
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.DecryptedHostCount(), 0u);
}

}  // namespace
}  // namespace corvane
