#include <gtest/gtest.h>

#include "rules/RuleIdentity.h"

namespace corvane {
namespace {

std::vector<RulesProfile> Named(std::initializer_list<const char*> names) {
    std::vector<RulesProfile> profiles;
    int n = 1;
    for (const char* name : names) profiles.emplace_back("profile-" + std::to_string(n++), name);
    return profiles;
}

// True when the bytes are well-formed UTF-8 (no cut character, no stray
// continuation byte).
bool IsWholeUtf8(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (len == 0 || i + len > s.size()) return false;
        for (size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += len;
    }
    return true;
}

std::string Repeat(const std::string& piece, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(ProfileNaming, ValidityIsOnTheBytesAsGiven) {
    struct Case {
        const char* name;
        std::string text;
        bool valid;
    } cases[] = {
        {"empty", "", false},
        {"one byte", "a", true},
        {"64 bytes", std::string(64, 'n'), true},
        {"65 bytes", std::string(65, 'n'), false},
        {"blanks count as bytes", " a ", true},
        {"control byte", "a\x1f", false},
        {"DEL", "\x7f", false},
        {"high bytes allowed", "\xc3\xa9t\xc3\xa9", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsValidRulesProfileName(c.text), c.valid);
    }
}

TEST(ProfileNaming, StripCopySuffix) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"A (copy 12)", "A"},  {"A (copy)", "A"},          {"A (copy12)", "A (copy12)"},
        {"A (copy x)", "A (copy x)"}, {"A (copy )", "A (copy )"}, {"A copy", "A copy"},
        {"(copy)", "(copy)"},  {"B (copy) (copy 3)", "B (copy)"}, {" (copy)", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(StripCopySuffix(c.in), c.out);
    }
}

TEST(ProfileNaming, CloneNames) {
    const std::string long64(64, 'w');
    struct Case {
        const char* name;
        std::vector<RulesProfile> profiles;
        std::string source;
        bool ok;
        std::string expected;
    } cases[] = {
        {"copy of a copy goes back to the first free copy name", Named({"Work", "Work (copy 2)"}), "Work (copy 2)",
         true, "Work (copy)"},
        {"first copy taken", Named({"Work", "Work (copy)"}), "Work", true, "Work (copy 2)"},
        {"taken ignoring case", Named({"Work", "WORK (COPY)", "work (copy 2)"}), "Work", true, "Work (copy 3)"},
        {"64-byte name keeps 57 bytes", Named({long64.c_str()}), long64, true, std::string(57, 'w') + " (copy)"},
        {"no blank before the parenthesis", Named({"(copy)"}), "(copy)", true, "(copy) (copy)"},
        {"source trimmed", Named({"Work"}), "  Work  ", true, "Work (copy)"},
        {"invalid source", Named({"Work"}), "   ", false, ""},
        {"base empty after stripping", Named({"x"}), " (copy)", true, "(copy) (copy)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string result = "stale";
        EXPECT_EQ(MakeCloneProfileName(c.profiles, c.source, result), c.ok);
        EXPECT_EQ(result, c.expected);
    }
}

TEST(ProfileNaming, UniqueNames) {
    struct Case {
        const char* name;
        std::vector<RulesProfile> profiles;
        std::string wanted;
        bool ok;
        std::string expected;
    } cases[] = {
        {"free name kept", Named({"Default"}), " Import ", true, "Import"},
        {"numbers skip names taken in any case", Named({"Import", "import (2)"}), "Import", true, "Import (3)"},
        {"64-byte name cut for the suffix", Named({std::string(64, 'i').c_str()}), std::string(64, 'i'), true,
         std::string(60, 'i') + " (2)"},
        {"blank name refused", Named({"Default"}), " \t", false, ""},
        {"control byte refused", Named({"Default"}), "a\nb", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string result = "stale";
        EXPECT_EQ(MakeUniqueRulesProfileName(c.profiles, c.wanted, result), c.ok);
        EXPECT_EQ(result, c.expected);
    }
}

// A byte cut would end the name inside a character; the name would then put
// invalid UTF-8 into settings.xml.
TEST(ProfileNaming, CutsLandOnCharacterBoundaries) {
    struct Case {
        const char* name;
        std::string source;
        std::string expectedBase;
    } cases[] = {
        {"two-byte letters", Repeat("\xc3\xa9", 32), Repeat("\xc3\xa9", 28)},             // 57 -> 56 bytes
        {"three-byte letters", "a" + Repeat("\xe2\x82\xac", 21), "a" + Repeat("\xe2\x82\xac", 18)},  // 57 -> 55
        {"four-byte letters", Repeat("\xf0\x9f\x90\xa7", 16), Repeat("\xf0\x9f\x90\xa7", 14)},  // 57 -> 56
        {"boundary exactly at the cut", Repeat("\xe2\x82\xac", 19) + "zzzzzzz", Repeat("\xe2\x82\xac", 19)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LE(c.source.size(), 64u);
        std::string clone;
        ASSERT_TRUE(MakeCloneProfileName({RulesProfile("p1", c.source)}, c.source, clone));
        EXPECT_EQ(clone, c.expectedBase + " (copy)");
        EXPECT_TRUE(IsWholeUtf8(clone));
        std::string unique;
        ASSERT_TRUE(MakeUniqueRulesProfileName({RulesProfile("p1", c.source)}, c.source, unique));
        EXPECT_TRUE(IsWholeUtf8(unique));
        EXPECT_LE(unique.size(), 64u);
    }
    std::string fitted;
    EXPECT_FALSE(FitNameWithSuffix("base", {}, std::string(64, 's'), fitted));
    EXPECT_TRUE(FitNameWithSuffix("base", {}, " " + std::string(62, 's'), fitted));
    EXPECT_EQ(fitted, "b " + std::string(62, 's'));
}

}  // namespace
}  // namespace corvane
