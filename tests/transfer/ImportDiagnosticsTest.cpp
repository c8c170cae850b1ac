#include "ui/transfer/ImportDiagnostics.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using Kind = ImportDiagnosticKind;

void AddParse(ImportDiagnosticList& list, std::string_view source, uint32_t ordinal = 1) {
    AddImportDiagnostic(list, ImportStage::Parse, ImportCategory::Format, Kind::InvalidSazEntry, source, ordinal);
}

TEST(ImportDiagnosticsTest, TextFormAndNames) {
    ImportDiagnostic d{2, 1, 7, "a.saz", 12};
    EXPECT_EQ(FormatImportDiagnostic(d), "parse|security|unsafe-archive-entry|a.saz|12\n");
    ImportDiagnostic marker{0, 2, 17, "", 0};
    EXPECT_EQ(FormatImportDiagnostic(marker), "intake|limit|diagnostics-truncated||0\n");
    EXPECT_EQ(FormatImportDiagnostic(marker).size(), 38u);
    EXPECT_STREQ(ImportDiagnosticKindName(58), "unsupported-import-source");
    EXPECT_STREQ(ImportDiagnosticKindName(59), "unknown");
    EXPECT_STREQ(ImportDiagnosticStageName(5), "unknown");
    EXPECT_STREQ(ImportDiagnosticCategoryName(6), "unknown");
    EXPECT_STREQ(ImportDiagnosticKindName(24), "allocation-failed");
    EXPECT_STREQ(ImportDiagnosticKindName(42), "session-limit-exceeded");
}

TEST(ImportDiagnosticsTest, SanitiseSourceTable) {
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    } cases[] = {
        {"two-byte letter", "/home/u/\xC3\xA9.saz", "__.saz"},
        {"backslash path", "C:\\Users\\x\\cap ture-1.saz", "cap ture-1.saz"},
        {"trailing slash", "/tmp/dir/", "source"},
        {"trailing backslash", "dir\\", "source"},
        {"empty", "", "source"},
        {"control bytes", "a\tb|c\n", "a_b_c_"},
        {"long", std::string(300, 'x'), std::string(128, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SanitiseDiagnosticSource(c.in), c.out);
    }
}

TEST(ImportDiagnosticsTest, EntryLimitKeepsRoomForTheMarker) {
    ImportDiagnosticList list(DefaultImportLimits());
    for (int i = 0; i < 19999; ++i) AddParse(list, "a.saz", static_cast<uint32_t>(i + 1));
    EXPECT_FALSE(list.Truncated);
    EXPECT_EQ(list.Entries.size(), 19999u);
    AddParse(list, "a.saz", 20000);
    ASSERT_TRUE(list.Truncated);
    ASSERT_EQ(list.Entries.size(), 20000u);
    EXPECT_EQ(list.Entries[19998].Ordinal, 19999u);
    EXPECT_EQ(list.Entries.back().Kind, static_cast<uint32_t>(Kind::DiagnosticsTruncated));
    const uint64_t used = list.BytesUsed;
    AddParse(list, "b.saz");
    EXPECT_EQ(list.Entries.size(), 20000u);
    EXPECT_EQ(list.BytesUsed, used);
    uint64_t sum = 0;
    for (const auto& e : list.Entries) sum += FormatImportDiagnostic(e).size();
    EXPECT_EQ(sum, list.BytesUsed);
}

TEST(ImportDiagnosticsTest, ByteBudget) {
    // "parse|format|invalid-saz-entry|" is 31 bytes, "|1\n" 3: a 36-byte
    // source name makes a 70-byte line, which with the 38-byte marker does
    // not fit into 100 bytes.
    ImportDiagnosticList list(20000, 100);
    AddParse(list, std::string(36, 's'));
    ASSERT_EQ(list.Entries.size(), 1u);
    EXPECT_TRUE(list.Truncated);
    EXPECT_EQ(list.Entries[0].Kind, static_cast<uint32_t>(Kind::DiagnosticsTruncated));
    EXPECT_EQ(list.BytesUsed, 38u);

    // 62 + 38 = 100 fits exactly; the next one truncates.
    ImportDiagnosticList exact(20000, 100);
    AddParse(exact, std::string(28, 's'));
    ASSERT_EQ(exact.Entries.size(), 1u);
    EXPECT_EQ(exact.BytesUsed, 62u);
    AddParse(exact, "t");
    ASSERT_EQ(exact.Entries.size(), 2u);
    EXPECT_EQ(exact.BytesUsed, 100u);
    EXPECT_TRUE(exact.Truncated);
}

TEST(ImportDiagnosticsTest, TruncateDropsEntriesUntilTheMarkerFits) {
    ImportDiagnosticList list(20000, 120);
    AddParse(list, std::string(28, 's'));  // 62 bytes
    ASSERT_EQ(list.Entries.size(), 1u);
    list.ByteBudget = 90;  // 62 + 38 no longer fits
    TruncateImportDiagnostics(list);
    ASSERT_EQ(list.Entries.size(), 1u);
    EXPECT_EQ(list.Entries[0].Kind, static_cast<uint32_t>(Kind::DiagnosticsTruncated));
    ImportDiagnosticList none(0, 100);
    AddParse(none, "a");
    EXPECT_TRUE(none.Truncated);
    EXPECT_TRUE(none.Entries.empty());
    ImportDiagnosticList tiny(10, 37);
    AddParse(tiny, "a");
    EXPECT_TRUE(tiny.Entries.empty());
}

TEST(ImportDiagnosticsTest, CheckedAddWithin) {
    uint64_t sum = 7;
    EXPECT_FALSE(CheckedAddWithin(sum, UINT64_MAX, 1, UINT64_MAX));
    EXPECT_EQ(sum, 7u);
    EXPECT_TRUE(CheckedAddWithin(sum, 60, 40, 100));
    EXPECT_EQ(sum, 100u);
    EXPECT_FALSE(CheckedAddWithin(sum, 61, 40, 100));
    EXPECT_FALSE(CheckedAddWithin(sum, 0, 101, 100));
    EXPECT_TRUE(CheckedAddWithin(sum, UINT64_MAX - 1, 1, UINT64_MAX));
    EXPECT_EQ(sum, UINT64_MAX);
}

TEST(ImportDiagnosticsTest, DefaultsAndCountdown) {
    const ImportLimits l = DefaultImportLimits();
    EXPECT_EQ(l.MaxExplicitSources, 32u);
    EXPECT_EQ(l.MaxArchiveBytes, 512ull << 20);
    EXPECT_EQ(l.MaxArchiveExpandedBytes, 256ull << 20);
    EXPECT_EQ(l.MaxXmlNamespaceSteps, 16ull << 20);
    EXPECT_EQ(l.MaxSavedRequestContentBytes, 4096u);
    EXPECT_EQ(l.MaxJsonNumberChars, 128u);

    ImporterContext context{l, 2};
    EXPECT_TRUE(context.TakeAllocation());
    EXPECT_TRUE(context.TakeAllocation());
    EXPECT_FALSE(context.TakeAllocation());
    EXPECT_FALSE(context.TakeAllocation());
    ImporterContext off{l, -1};
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(off.TakeAllocation());
}

}  // namespace
}  // namespace corvane
