// The settings exchange as a playbook: each row feeds events (In) and states
// what must come out of them (Out): the documents queued for the service, the
// publisher results the frame gets, the messages the user reads and the
// outcome of direct edits. Time is a fake clock; no row sleeps.

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "ipc/IpcCodec.h"
#include "platform/base/Clock.h"
#include "support/TestSupport.h"
#include "tools/ToolsFixtures.h"
#include "ui/model/capture/QueueUiDispatcher.h"
#include "ui/tools/core/AllocationFaults.h"
#include "ui/tools/core/GuardedRuleCommit.h"
#include "ui/tools/core/RulesExchange.h"
#include "ui/tools/core/RulesStore.h"
#include "ui/tools/core/SettingsDocumentSend.h"

namespace corvane {
namespace {

// ---- Out: what the exchange produced ----
struct Doc {  // a document queued for the service
    uint32_t kind, persist;
    uint64_t seq, rev, gen;
};
struct Publish {  // a publisher result
    uint32_t code;
    uint32_t editStatus = 0;
};
struct Outcome {  // a direct edit through the guarded commit
    uint32_t status;
    bool sent, busy, rolledBack;
};
struct Error {  // a message with the error icon
    std::string text;
};
struct Store {  // the store as a Look step saw it
    std::string activeId;
    uint64_t rev, gen;
    bool busy;
    uint32_t phase;
};
using Out = std::variant<Doc, Publish, Outcome, Error, Store>;

std::string Describe(const Out& out) {
    std::ostringstream s;
    std::visit(
        [&](const auto& o) {
            using T = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<T, Doc>)
                s << "Doc{kind " << o.kind << ", persist " << o.persist << ", seq " << o.seq << ", rev " << o.rev
                  << ", gen " << o.gen << "}";
            else if constexpr (std::is_same_v<T, Publish>)
                s << "Publish{code " << o.code << ", edit " << o.editStatus << "}";
            else if constexpr (std::is_same_v<T, Outcome>)
                s << "Outcome{status " << o.status << (o.sent ? ", sent" : "") << (o.busy ? ", busy" : "")
                  << (o.rolledBack ? ", rolled back" : "") << "}";
            else if constexpr (std::is_same_v<T, Error>)
                s << "Error{" << o.text << "}";
            else
                s << "Store{" << o.activeId << ", rev " << o.rev << ", gen " << o.gen << (o.busy ? ", busy" : "")
                  << ", phase " << o.phase << "}";
        },
        out);
    return s.str();
}

// ---- In: what happens to the exchange ----
struct Edit {};       // a user edit: toggles filter rule 1 of the active profile
struct OtherSend {};  // code outside the commands sends the catalog
struct Switch {       // the profile selector
    std::string profileId;
};
struct Replace {  // a settings import (2) or a reset (4)
    uint32_t kind;
    bool raise;
};
struct Answer {  // the service answers the document with this sequence
    uint64_t seq;
    uint32_t kind, status;
    uint64_t requested, authoritative, generation;
};
struct Tick {
    uint32_t ms;
};
struct QueueRefuses {
    bool refuses;
};
struct Sequence {
    uint64_t next;
};
struct StartUp {};  // the first send of the process
struct Look {};
using In = std::variant<Edit, OtherSend, Switch, Replace, Answer, Tick, QueueRefuses, Sequence, StartUp, Look>;

using Step = std::variant<In, Out>;

struct Row {
    const char* name;
    std::vector<Step> steps;
    std::function<void(RulesCatalog&)> setup = {};
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class RecordingQueue final : public SettingsDocumentQueue {
public:
    bool QueueSettingsDocument(const IpcBuffer& document) override {
        if (refuses) return false;
        auto decoded = DecodeSettingsDocument(document.data(), document.size());
        EXPECT_TRUE(decoded.ok());
        RulesCatalog carried;
        EXPECT_TRUE(carried.LoadFromXmlText(decoded.value.Xml));
        EXPECT_EQ(carried.CatalogRevision, decoded.value.Block.RequestedRevision);
        outs->push_back(Doc{decoded.value.Block.Kind, decoded.value.Persist, decoded.value.Block.RequestSequence,
                            decoded.value.Block.RequestedRevision, carried.ActiveGeneration});
        return true;
    }
    bool refuses = false;
    std::vector<Out>* outs = nullptr;
};

class RecordingHost final : public RulesExchangeHost {
public:
    void OnPublishResult(const RulesPublishResult& r) override {
        outs->push_back(Publish{static_cast<uint32_t>(r.Code), static_cast<uint32_t>(r.EditStatus)});
    }
    void ShowRulesError(const std::string& text) override { outs->push_back(Error{text}); }
    std::vector<Out>* outs = nullptr;
};

class Playbook {
public:
    explicit Playbook(const std::function<void(RulesCatalog&)>& setup)
        : dispatcher_(clock_), exchange_(store_, queue_, dispatcher_, host_) {
        store_.Catalog = test::TwoProfileCatalog();
        if (setup) setup(store_.Catalog);
        queue_.outs = &outs_;
        host_.outs = &outs_;
    }

    std::vector<Out> Feed(const In& in) {
        outs_.clear();
        std::visit([&](const auto& event) { Handle(event); }, in);
        return outs_;
    }

private:
    CatalogSend Send() {
        return [this] { return SendRulesCatalogToService(store_, queue_); };
    }
    void Handle(const Edit&) {
        const HttpFilterRule* rule = &store_.Catalog.ActiveProfile()->HttpFilterRules[0];
        const int32_t enabled = rule->Enabled ? 0 : 1;
        RuleCommandOutcome o = RunGuardedRuleCommand(
            store_,
            [&](RuleEditCommands& c) {
                return c.SetRuleEnabled<RuleKind::HttpFilter>(store_.Catalog.CatalogRevision, store_.Catalog.ActiveId,
                                                              rule->Id, enabled);
            },
            Send());
        outs_.push_back(Outcome{static_cast<uint32_t>(o.Result.Status), o.Sent, o.Busy, o.RolledBack});
    }
    void Handle(const OtherSend&) { SendRulesCatalogToService(store_, queue_); }
    void Handle(const StartUp&) { SendStartupRulesCatalog(store_, queue_); }
    void Handle(const Switch& s) { Returned(exchange_.PublishCatalog(s.profileId)); }
    void Handle(const Replace& r) {
        RulesCatalog replacement = store_.Catalog;
        replacement.Profiles[1].Name = "Imported";
        Returned(exchange_.ReplaceCatalog(replacement, static_cast<PublishKind>(r.kind), r.raise,
                                          store_.Catalog.CatalogRevision, store_.Catalog.ActiveGeneration));
    }
    void Handle(const Answer& a) {
        exchange_.OnSettingsResultArrived(
            SettingsApplyResult{a.kind, a.status, a.seq, a.requested, a.authoritative, a.generation});
        dispatcher_.RunPending();
    }
    void Handle(const Tick& t) {
        clock_.Advance(t.ms);
        dispatcher_.RunPending();
    }
    void Handle(const QueueRefuses& q) { queue_.refuses = q.refuses; }
    void Handle(const Sequence& s) { store_.NextRequestSequence = s.next; }
    void Handle(const Look&) {
        outs_.push_back(Store{store_.Catalog.ActiveId, store_.Catalog.CatalogRevision,
                              store_.Catalog.ActiveGeneration, store_.PublishBusy,
                              static_cast<uint32_t>(exchange_.Publisher().Phase())});
    }
    // Codes 0 and 2 never reach the frame; the others came through the host.
    void Returned(const RulesPublishResult& r) {
        if (r.Code == PublishCode::Nothing || r.Code == PublishCode::Deferred)
            outs_.push_back(Publish{static_cast<uint32_t>(r.Code), static_cast<uint32_t>(r.EditStatus)});
    }

    FakeClock clock_;
    QueueUiDispatcher dispatcher_;
    RulesStore store_;
    RecordingQueue queue_;
    RecordingHost host_;
    RulesExchange exchange_;
    std::vector<Out> outs_;
};

std::string Lines(const std::vector<Out>& outs) {
    std::string s;
    for (const auto& o : outs) s += "  " + Describe(o) + "\n";
    return s.empty() ? "  (nothing)\n" : s;
}

void Play(const Row& row) {
    SCOPED_TRACE(row.name);
    Playbook book(row.setup);
    size_t i = 0;
    while (i < row.steps.size()) {
        ASSERT_TRUE(std::holds_alternative<In>(row.steps[i])) << "step " << i << " must be an In";
        const std::vector<Out> got = book.Feed(std::get<In>(row.steps[i]));
        std::vector<Out> want;
        size_t j = i + 1;
        for (; j < row.steps.size() && std::holds_alternative<Out>(row.steps[j]); ++j)
            want.push_back(std::get<Out>(row.steps[j]));
        EXPECT_EQ(Lines(got), Lines(want)) << "after step " << i;
        i = j;
    }
}

// The fixture catalog: revision 5, generation 3, "profile-1" active.
const std::string kAllSentText = RulesExchange::PublishUnconfirmedText(true);
const std::string kNotSentText = RulesExchange::PublishUnconfirmedText(false);

const Row kRows[] = {
    {"two direct edits give consecutive sequences and increasing revisions",
     {In{Edit{}}, Out{Doc{1, 1, 1, 6, 4}}, Out{Outcome{0, true, false, false}},
      In{Edit{}}, Out{Doc{1, 1, 2, 7, 5}}, Out{Outcome{0, true, false, false}}}},
    {"sending an unchanged catalog raises its revision",
     {In{OtherSend{}}, Out{Doc{1, 1, 1, 5, 3}}, In{OtherSend{}}, Out{Doc{1, 1, 2, 6, 3}}, In{Look{}},
      Out{Store{"profile-1", 6, 3, false, 0}}}},
    {"an edit during a profile switch is refused with Busy",
     {In{Switch{"profile-2"}}, Out{Doc{1, 1, 1, 6, 4}}, Out{Publish{1}},
      In{Edit{}}, Out{Outcome{2, false, true, false}},
      In{Look{}}, Out{Store{"profile-1", 5, 3, true, 1}}}},
    {"a deferred send goes out with Persist 1 after code 6",
     {In{Switch{"profile-2"}}, Out{Doc{1, 1, 1, 6, 4}}, Out{Publish{1}},
      In{OtherSend{}},
      In{Answer{1, 2, 3, 6, 5, 3}}, Out{Doc{1, 1, 2, 7, 3}}, Out{Publish{6}},
      In{Look{}}, Out{Store{"profile-1", 7, 3, false, 0}}}},
    {"a deferred send goes out with Persist 1 after code 9",
     {In{Switch{"profile-2"}}, Out{Doc{1, 1, 1, 6, 4}}, Out{Publish{1}},
      In{OtherSend{}},
      In{Tick{5000}}, Out{Doc{2, 0, 2, 5, 3}}, Out{Publish{7}},
      In{Answer{2, 1, 1, 5, 5, 3}}, Out{Doc{1, 1, 3, 7, 3}}, Out{Publish{9}}}},
    {"a deferred send goes out with Persist 1 after code 8 of a switch",
     {In{Switch{"profile-2"}}, Out{Doc{1, 1, 1, 6, 4}}, Out{Publish{1}},
      In{OtherSend{}},
      In{Answer{1, 1, 0, 6, 6, 4}}, Out{Doc{1, 1, 2, 7, 4}}, Out{Publish{8}},
      In{Look{}}, Out{Store{"profile-2", 7, 4, false, 0}}}},
    {"without an answer the guard asks for the state once, and the new numbers adopt",
     {In{Switch{"profile-2"}}, Out{Doc{1, 1, 1, 6, 4}}, Out{Publish{1}},
      In{Tick{4999}},
      In{Tick{1}}, Out{Doc{2, 0, 2, 5, 3}}, Out{Publish{7}},
      In{Answer{2, 1, 1, 5, 6, 4}}, Out{Publish{8}},
      In{Tick{20000}},
      In{Look{}}, Out{Store{"profile-2", 6, 4, false, 0}}}},
    {"another activation during a switch is deferred and runs after it",
     {In{Switch{"profile-2"}}, Out{Doc{1, 1, 1, 6, 4}}, Out{Publish{1}},
      In{Switch{"profile-3"}}, Out{Publish{2}},
      In{Answer{1, 1, 0, 6, 6, 4}}, Out{Publish{8}}, Out{Doc{1, 1, 2, 7, 5}}, Out{Publish{1}},
      In{Answer{2, 1, 0, 7, 7, 5}}, Out{Publish{8}},
      In{Look{}}, Out{Store{"profile-3", 7, 5, false, 0}}},
     [](RulesCatalog& c) { c.Profiles.emplace_back(c.AllocateProfileId(), "Play"); }},
    {"asking again for the profile being activated clears the remembered request",
     {In{Switch{"profile-2"}}, Out{Doc{1, 1, 1, 6, 4}}, Out{Publish{1}},
      In{Switch{"profile-3"}}, Out{Publish{2}},
      In{Switch{"profile-2"}}, Out{Publish{2}},
      In{Answer{1, 1, 0, 6, 6, 4}}, Out{Publish{8}},
      In{Look{}}, Out{Store{"profile-2", 6, 4, false, 0}}},
     [](RulesCatalog& c) { c.Profiles.emplace_back(c.AllocateProfileId(), "Play"); }},
    {"a replacement of kind 2 or 4 without raise is refused with 14",
     {In{Replace{2, false}}, Out{Publish{4, 14}}, In{Replace{4, false}}, Out{Publish{4, 14}},
      In{Replace{2, true}}, Out{Doc{1, 1, 1, 6, 4}}, Out{Publish{1}}}},
    {"answers with the wrong sequence or revision change nothing",
     {In{Switch{"profile-2"}}, Out{Doc{1, 1, 1, 6, 4}}, Out{Publish{1}},
      In{Answer{9, 1, 0, 6, 6, 4}},
      In{Answer{1, 1, 0, 5, 6, 4}},
      In{Look{}}, Out{Store{"profile-1", 5, 3, true, 1}}}},
    {"an answer (1, 1) to an apply leads to a state query",
     {In{Switch{"profile-2"}}, Out{Doc{1, 1, 1, 6, 4}}, Out{Publish{1}},
      In{Answer{1, 1, 1, 6, 6, 4}}, Out{Doc{2, 0, 2, 5, 3}}, Out{Publish{7}}}},
    {"a state answer that fits neither copy ends the step and resynchronises",
     {In{Switch{"profile-2"}}, Out{Doc{1, 1, 1, 6, 4}}, Out{Publish{1}},
      In{Tick{5000}}, Out{Doc{2, 0, 2, 5, 3}}, Out{Publish{7}},
      In{Answer{2, 1, 1, 5, 9, 9}}, Out{Doc{1, 1, 3, 10, 10}}, Out{Error{kAllSentText}}, Out{Publish{10}},
      In{Look{}}, Out{Store{"profile-1", 10, 10, false, 0}},
      In{Tick{20000}},
      In{Edit{}}, Out{Doc{1, 1, 4, 11, 11}}, Out{Outcome{0, true, false, false}}}},
    {"a state answer that fits neither copy, with the queue refusing, says nothing was sent again",
     {In{Switch{"profile-2"}}, Out{Doc{1, 1, 1, 6, 4}}, Out{Publish{1}},
      In{Tick{5000}}, Out{Doc{2, 0, 2, 5, 3}}, Out{Publish{7}},
      In{QueueRefuses{true}},
      In{Answer{2, 1, 1, 5, 9, 9}}, Out{Error{kNotSentText}}, Out{Publish{10}},
      In{Look{}}, Out{Store{"profile-1", 10, 10, false, 0}}}},
    {"a switch the service never confirms is dropped after three unanswered state queries",
     {In{Switch{"profile-2"}}, Out{Doc{1, 1, 1, 6, 4}}, Out{Publish{1}},
      In{Tick{5000}}, Out{Doc{2, 0, 2, 5, 3}}, Out{Publish{7}},
      In{Tick{5000}}, Out{Publish{10}},
      In{Tick{5000}}, Out{Doc{2, 0, 3, 5, 3}}, Out{Publish{7}},
      In{Tick{5000}}, Out{Publish{10}},
      In{Tick{5000}}, Out{Doc{2, 0, 4, 5, 3}}, Out{Publish{7}},
      In{Tick{5000}}, Out{Error{RulesExchange::PublishDroppedText(PublishKind::Activate)}}, Out{Publish{10}},
      In{Tick{20000}},
      In{Look{}}, Out{Store{"profile-1", 5, 3, false, 0}},
      In{Edit{}}, Out{Doc{1, 1, 5, 7, 4}}, Out{Outcome{0, true, false, false}}}},
    {"a reset whose state query can never be sent is dropped as well",
     {In{Replace{4, true}}, Out{Doc{1, 1, 1, 6, 4}}, Out{Publish{1}},
      In{QueueRefuses{true}},
      In{Tick{5000}}, Out{Publish{10}},
      In{Tick{5000}}, Out{Publish{10}},
      In{Tick{5000}}, Out{Error{RulesExchange::PublishDroppedText(PublishKind::Reset)}}, Out{Publish{10}},
      In{QueueRefuses{false}},
      In{Look{}}, Out{Store{"profile-1", 5, 3, false, 0}}}},
    {"a service that never answers is asked every 5 s",
     {In{Switch{"profile-2"}}, Out{Doc{1, 1, 1, 6, 4}}, Out{Publish{1}},
      In{Tick{5000}}, Out{Doc{2, 0, 2, 5, 3}}, Out{Publish{7}},
      In{Tick{5000}}, Out{Publish{10}},
      In{Tick{5000}}, Out{Doc{2, 0, 3, 5, 3}}, Out{Publish{7}},
      In{Look{}}, Out{Store{"profile-1", 5, 3, true, 2}}}},
    {"a refused queue gives 5 and changes nothing",
     {In{QueueRefuses{true}}, In{Switch{"profile-2"}}, Out{Publish{5}},
      In{Look{}}, Out{Store{"profile-1", 5, 3, false, 0}},
      In{Edit{}}, Out{Outcome{0, false, false, true}},
      In{Look{}}, Out{Store{"profile-1", 5, 3, false, 0}}}},
    {"a request sequence at all ones sends nothing",
     {In{Sequence{~uint64_t{0}}}, In{Switch{"profile-2"}}, Out{Publish{5}},
      In{Edit{}}, Out{Outcome{0, false, false, true}},
      In{OtherSend{}},
      In{Look{}}, Out{Store{"profile-1", 5, 3, false, 0}}}},
    {"answers to direct sends are read: a save failure reaches the user",
     {In{Edit{}}, Out{Doc{1, 1, 1, 6, 4}}, Out{Outcome{0, true, false, false}},
      In{Answer{1, 2, 4, 6, 5, 3}}, Out{Error{RulesExchange::DirectSendRefusedText(4, false)}},
      In{Edit{}}, Out{Doc{1, 1, 2, 7, 5}}, Out{Outcome{0, true, false, false}},
      In{Answer{2, 1, 0, 7, 7, 5}}}},
    {"a stale direct send is resynchronised once",
     {In{Edit{}}, Out{Doc{1, 1, 1, 6, 4}}, Out{Outcome{0, true, false, false}},
      In{Answer{1, 2, 3, 6, 20, 8}}, Out{Doc{1, 1, 2, 21, 9}}, Out{Error{RulesExchange::DirectSendRefusedText(3, true)}},
      In{Answer{2, 2, 3, 21, 30, 30}}, Out{Error{RulesExchange::DirectSendRefusedText(3, false)}},
      In{Look{}}, Out{Store{"profile-1", 21, 9, false, 0}}}},
    {"the start-up send's stale answer is expected",
     {In{StartUp{}}, Out{Doc{1, 0, 1, 5, 3}}, In{Answer{1, 2, 3, 5, 5, 3}},
      In{Edit{}}, Out{Doc{1, 1, 2, 6, 4}}, Out{Outcome{0, true, false, false}},
      In{Answer{2, 2, 3, 6, 6, 4}}, Out{Doc{1, 1, 3, 7, 5}}, Out{Error{RulesExchange::DirectSendRefusedText(3, true)}}}},
};

class RulesPublisherPlaybook : public ::testing::TestWithParam<Row> {};

TEST_P(RulesPublisherPlaybook, Plays) { Play(GetParam()); }

std::string RowName(const ::testing::TestParamInfo<Row>& info) {
    std::string name;
    for (const char* p = info.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Rows, RulesPublisherPlaybook, ::testing::ValuesIn(kRows), RowName);

TEST(SettingsResultQueue, KeepsSixtyFourAndTakesBySequence) {
    SettingsResultQueue queue;
    for (uint64_t s = 1; s <= 70; ++s) queue.Push(SettingsApplyResult{1, 0, s, s, s, 1});
    EXPECT_EQ(queue.Size(), kSettingsResultQueueLimit);
    EXPECT_EQ(queue.Dropped(), 6u);
    EXPECT_FALSE(queue.Take(6).has_value());
    ASSERT_TRUE(queue.Take(40).has_value());
    EXPECT_FALSE(queue.Take(40).has_value());
    EXPECT_EQ(queue.Size(), kSettingsResultQueueLimit - 1);
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

class CountingQueue final : public SettingsDocumentQueue {
public:
    bool QueueSettingsDocument(const IpcBuffer&) override {
        ++queued;
        return true;
    }
    int queued = 0;
};

// A switch failing at each allocation it makes: before the document is
// written the step is refused with 13 and nothing stays changed; once the
// send itself failed, whether the document left is unknown, so the step is
// kept and the state query settles it.
TEST(RulesPublisher, AllocationFailureAtEachStep) {
    auto& faults = AllocationFaults::Instance();
    int64_t points = 0;
    {
        RulesStore store;
        store.Catalog = test::TwoProfileCatalog();
        CountingQueue queue;
        RulesPublisher publisher(store, queue);
        faults.Disarm();
        ASSERT_EQ(publisher.PublishCatalog("profile-2").Code, PublishCode::Sent);
        points = faults.PointsPassed();
    }
    ASSERT_GT(points, 3);
    bool sawSendFailure = false;
    for (int64_t i = 0; i < points; ++i) {
        SCOPED_TRACE(i);
        RulesStore store;
        store.Catalog = test::TwoProfileCatalog();
        const RulesCatalog before = store.Catalog;
        CountingQueue queue;
        RulesPublisher publisher(store, queue);
        faults.FailAfter(i);
        const RulesPublishResult r = publisher.PublishCatalog("profile-2");
        faults.Disarm();
        EXPECT_TRUE(store.Catalog == before);
        EXPECT_EQ(queue.queued, 0);
        if (r.Code == PublishCode::Failed) {
            sawSendFailure = true;
            EXPECT_EQ(publisher.Phase(), PublishPhase::Failed);
            EXPECT_TRUE(store.PublishBusy);
            EXPECT_EQ(publisher.ResendPending().Code, PublishCode::QuerySent);
        } else {
            EXPECT_EQ(r.Code, PublishCode::Refused);
            EXPECT_EQ(r.EditStatus, RuleEditStatus::OutOfMemory);
            EXPECT_FALSE(store.PublishBusy);
            EXPECT_EQ(publisher.Phase(), PublishPhase::Idle);
        }
    }
    EXPECT_TRUE(sawSendFailure);
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

// A rules exchange on a store of the screen's rules, its documents recorded,
// the service's settings.xml read from `settingsPath`.
struct ExchangeBesideAFile {
    struct Host final : RulesExchangeHost {
        void OnPublishResult(const RulesPublishResult&) override {}
        void ShowRulesError(const std::string& text) override { errors.push_back(text); }
        void OnServiceRulesShown() override { ++shown; }
        std::vector<std::string> errors;
        int shown = 0;
    };
    ExchangeBesideAFile(const RulesCatalog& shown, const std::string& settingsPath) : dispatcher(clock) {
        store.Catalog = shown.Clone();
        queue.outs = &outs;
        exchange.ReadServiceRulesFrom(settingsPath);
    }
    // The first filter rule switched on or off, and the store's rules sent.
    bool Edit() {
        const HttpFilterRule& rule = store.Catalog.ActiveProfile()->HttpFilterRules[0];
        return RunGuardedRuleCommand(
                   store,
                   [&](RuleEditCommands& commands) {
                       return commands.SetRuleEnabled<RuleKind::HttpFilter>(
                           store.Catalog.CatalogRevision, store.Catalog.ActiveId, rule.Id, rule.Enabled ? 0 : 1);
                   },
                   [&] { return SendRulesCatalogToService(store, queue); })
            .Sent;
    }

    FakeClock clock;
    QueueUiDispatcher dispatcher;
    RulesStore store;
    std::vector<Out> outs;
    RecordingQueue queue;
    Host host;
    RulesExchange exchange{store, queue, dispatcher, host};
};

// The direct sends' answers with the service's settings.xml beside them: a
// send refused because the service holds other rules (saved by another
// window or user) puts those rules on screen when the file holds the numbers
// the refusal named, and the next edit is sent above them; otherwise the
// screen's rules are sent again over the service's.
TEST(RulesExchange, ARefusedSendShowsTheServicesRulesWhenItsFileHoldsThem) {
    enum class File { Matching, OtherNumbers, Missing };
    struct Case {
        const char* name;
        File file;
        bool shown;
        uint32_t status = 3;
    } cases[] = {
        {"the file holds the refusal's numbers", File::Matching, true},
        // Other rules under the numbers the service runs (its file edited by
        // hand and taken at a restart): it says the screen is out of date.
        {"the service runs other rules under its numbers", File::Matching, true, 2},
        {"the service saved again since", File::OtherNumbers, false},
        {"no file", File::Missing, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string path = dir / "settings.xml";
        // Elsewhere the auto responder was deleted and saved: revision 20,
        // generation 8.
        RulesCatalog service = test::TwoProfileCatalog();
        service.ActiveProfile()->AutoResponderRules.clear();
        service.CatalogRevision = c.file == File::OtherNumbers ? 21 : 20;
        service.ActiveGeneration = 8;
        if (c.file != File::Missing) {
            ASSERT_TRUE(service.SaveFileAtomically(path));
        }

        ExchangeBesideAFile beside(test::TwoProfileCatalog(), path);
        RulesStore& store = beside.store;
        std::vector<Out>& outs = beside.outs;
        auto& host = beside.host;
        RulesExchange& exchange = beside.exchange;
        const auto edit = [&] { return beside.Edit(); };
        const auto answer = [&](uint64_t sequence, uint64_t requested) {
            exchange.OnSettingsResultArrived(SettingsApplyResult{2, c.status, sequence, requested, 20, 8});
            beside.dispatcher.RunPending();
        };

        // Two edits on the stale screen, both refused.
        ASSERT_TRUE(edit());
        ASSERT_TRUE(edit());
        outs.clear();
        answer(1, 6);
        answer(2, 7);
        if (c.shown) {
            EXPECT_EQ(Lines(outs), Lines({})) << "nothing sent over the service's rules";
            EXPECT_EQ(host.errors, std::vector<std::string>{RulesExchange::ServiceRulesShownText()});
            EXPECT_EQ(host.shown, 1);
            EXPECT_EQ(store.Catalog.ToXmlText(), service.ToXmlText());
            // The next edit goes out above the service's numbers.
            ASSERT_TRUE(edit());
            EXPECT_EQ(Lines(outs), Lines({Doc{1, 1, 3, 21, 9}}));
        } else {
            // The screen's rules go out again, above the service's numbers.
            ASSERT_FALSE(outs.empty());
            EXPECT_EQ(Describe(outs.front()), Describe(Doc{1, 1, 3, 21, 9}));
            ASSERT_FALSE(host.errors.empty());
            for (const std::string& error : host.errors)
                EXPECT_EQ(error, RulesExchange::DirectSendRefusedText(c.status, true));
            EXPECT_EQ(host.shown, 0);
            EXPECT_EQ(store.Catalog.ActiveProfile()->AutoResponderRules.size(), 1u);
        }
    }
}

// A service that came back is asked which rules it runs. Its state answer
// puts the rules of its settings.xml on screen, without a box, when they are
// not the ones shown (other numbers, or the same numbers over other rules)
// and the file holds the answer's numbers; never when the store already
// shows them, when the answer is no state answer, or when the screen sent
// rules after the question (their own answer settles the numbers).
TEST(RulesExchange, AServiceThatRunsOtherRulesThanShownHasThemShownWhenAskedForItsState) {
    struct Case {
        const char* name;
        uint64_t fileRevision, fileGeneration;
        bool fileRulesDiffer;
        uint64_t answerRevision;  // 0: the file's
        uint32_t answerKind, answerStatus;
        bool editAfterTheQuestion;
        bool shown;
    } cases[] = {
        {"newer numbers in the file", 9, 4, true, 0, 1, 1, false, true},
        {"older numbers in the file", 2, 1, true, 0, 1, 1, false, true},
        {"the same numbers over other rules", 5, 3, true, 0, 1, 1, false, true},
        {"the rules on screen", 5, 3, false, 0, 1, 1, false, false},
        {"the file saved again since the answer", 9, 4, true, 8, 1, 1, false, false},
        {"a refusal, not a state answer", 9, 4, true, 0, 2, 2, false, false},
        {"an edit sent after the question", 9, 4, true, 0, 1, 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string path = dir / "settings.xml";
        RulesCatalog shownRules = test::TwoProfileCatalog();
        shownRules.CatalogRevision = 5;
        shownRules.ActiveGeneration = 3;
        RulesCatalog service = shownRules.Clone();
        if (c.fileRulesDiffer) service.ActiveProfile()->AutoResponderRules.clear();
        service.CatalogRevision = c.fileRevision;
        service.ActiveGeneration = c.fileGeneration;
        ASSERT_TRUE(service.SaveFileAtomically(path));

        ExchangeBesideAFile beside(shownRules, path);
        RulesStore& store = beside.store;
        store.LastSentRevision = 5;
        RulesExchange& exchange = beside.exchange;

        ASSERT_TRUE(exchange.AskServiceRules());
        EXPECT_EQ(Lines(beside.outs), Lines({Doc{2, 0, 1, 5, 3}})) << "a state request carrying the screen's rules";
        if (c.editAfterTheQuestion) ASSERT_TRUE(beside.Edit());
        const std::string before = store.Catalog.Clone().ToXmlText();
        const uint64_t answered = c.answerRevision != 0 ? c.answerRevision : c.fileRevision;
        exchange.OnSettingsResultArrived(
            SettingsApplyResult{c.answerKind, c.answerStatus, 1, 5, answered, c.fileGeneration});
        beside.dispatcher.RunPending();

        EXPECT_EQ(beside.host.shown, c.shown ? 1 : 0);
        if (c.shown) {
            EXPECT_EQ(store.Catalog.Clone().ToXmlText(), service.Clone().ToXmlText());
            EXPECT_TRUE(beside.host.errors.empty()) << beside.host.errors.front();
        } else {
            EXPECT_EQ(store.Catalog.Clone().ToXmlText(), before) << "the screen's rules were replaced";
        }
    }
}

}  // namespace
}  // namespace corvane
