#include "rules/RuleIdentity.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

RulesProfile ProfileWithFilterIds(const std::string& id, std::initializer_list<int32_t> ids) {
    RulesProfile p(id, id);
    for (int32_t v : ids) {
        HttpFilterRule r;
        r.Id = v;
        p.HttpFilterRules.push_back(r);
    }
    return p;
}

TEST(RuleIdentity, IdsAreValidAndUniquePerKindAcrossProfiles) {
    struct Case {
        const char* name;
        std::vector<RulesProfile> profiles;
        bool expected;
    } cases[] = {
        {"same id in two profiles", {ProfileWithFilterIds("a", {7}), ProfileWithFilterIds("b", {7})}, false},
        {"distinct ids", {ProfileWithFilterIds("a", {7}), ProfileWithFilterIds("b", {8})}, true},
        {"zero", {ProfileWithFilterIds("a", {0})}, false},
        {"negative", {ProfileWithFilterIds("a", {-3})}, false},
        {"int max", {ProfileWithFilterIds("a", {2147483647})}, false},
        {"largest valid", {ProfileWithFilterIds("a", {2147483646})}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RuleIdsValidAndUnique(c.profiles, RuleKind::HttpFilter), c.expected);
    }
    // Kinds never conflict with each other.
    RulesProfile p = ProfileWithFilterIds("a", {7});
    p.AutoResponderRules.push_back({});
    p.AutoResponderRules.back().Id = 7;
    EXPECT_TRUE(RuleIdsValidAndUnique({p}, RuleKind::HttpFilter));
    EXPECT_TRUE(RuleIdsValidAndUnique({p}, RuleKind::AutoResponder));
}

TEST(RuleIdentity, ProfileNames) {
    std::vector<RulesProfile> profiles = {RulesProfile("p1", "WORK"), RulesProfile("p2", "Work")};
    struct Case {
        const char* name;
        std::string candidate;
        const char* ownId;
        bool expected;
    } cases[] = {
        {"other profile differs only in case", "  Work  ", "p3", false},
        {"own profile is skipped", "  work  ", "p2", false},  // p1 is WORK
        {"64 bytes", std::string(64, 'x'), "p3", true},
        {"65 bytes", std::string(65, 'x'), "p3", false},
        {"tab inside", "a\tb", "p3", false},
        {"DEL byte", "a\x7f" "b", "p3", false},
        {"blanks only", "   ", "p3", false},
        {"UTF-8 letters pass", "\xc3\x9c" "bung", "p3", true},
        {"UTF-8 case is not folded", "W\xc3\x96RK", "p3", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsRulesProfileNameAvailable(profiles, c.candidate, c.ownId), c.expected);
    }
    std::vector<RulesProfile> single = {RulesProfile("p1", "Work")};
    EXPECT_TRUE(IsRulesProfileNameAvailable(single, "  WORK ", "p1"));
}

TEST(RuleIdentity, TrimAndCutKeepUtf8Whole) {
    EXPECT_EQ(TrimWhitespace(" \t\r\nab c\v\f "), "ab c");
    EXPECT_EQ(TrimWhitespace("\xa0x\xa0"), "\xa0x\xa0");  // bytes >= 0x80 are not blanks
    const std::string text = "ab\xe2\x82\xac";           // "ab€"
    EXPECT_EQ(CutUtf8(text, 5), text);
    EXPECT_EQ(CutUtf8(text, 4), "ab");
    EXPECT_EQ(CutUtf8(text, 3), "ab");
    EXPECT_EQ(CutUtf8(text, 2), "ab");
    EXPECT_TRUE(EqualsNoCase("Host", "hOST"));
    EXPECT_FALSE(EqualsNoCase("\xc3\xa4", "\xc3\x84"));
}

TEST(RuleIdentity, RuleListsEqualIgnoresProfileIdentityButNotOrderOrActionCase) {
    RulesProfile a("p1", "A");
    HttpFilterRule r1, r2;
    r1.Id = 1;
    r2.Id = 2;
    a.HttpFilterRules = {r1, r2};
    RulesProfile b = a;
    b.Name = "Other";
    b.Id = "p9";
    EXPECT_TRUE(RuleListsEqual(a, b));
    std::swap(b.HttpFilterRules[0], b.HttpFilterRules[1]);
    EXPECT_FALSE(RuleListsEqual(a, b));

    HttpModifierRule m;
    m.RequestHeaders.push_back({"X", "1", "APPEND"});
    HttpModifierRule n = m;
    n.RequestHeaders[0].Action = "append";
    EXPECT_FALSE(HttpModifierRulesEqual(m, n));
}

}  // namespace
}  // namespace corvane
