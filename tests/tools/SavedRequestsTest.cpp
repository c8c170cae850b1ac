// The checks and the merge of saved composer requests.

#include <gtest/gtest.h>

#include "ui/tools/core/SavedRequests.h"

namespace corvane {
namespace {

SavedRequest Req(std::string name, std::string method, std::string url, std::string header = "",
                 std::string content = "", std::string file = "") {
    SavedRequest r;
    r.Name = std::move(name);
    r.Method = std::move(method);
    r.Url = std::move(url);
    r.Header = std::move(header);
    r.Content = std::move(content);
    r.File = std::move(file);
    return r;
}

TEST(SavedRequestFingerprintTest, KnownVectors) {
    // Worked out by hand from the FNV-1a definition, independently of the code.
    struct Case {
        SavedRequest request;
        uint32_t expected;
    } cases[] = {
        {Req("", "", ""), 0x6e68d94eu},
        {Req("any name", "GET", "http://a/"), 0xe7dfb66au},
        {Req("x", "POST", "http://h/x", "Content-Type: a\r\n", "{}"), 0x1bbee7b3u},
        // The same bytes in another field give another fingerprint.
        {Req("x", "GET", "", "", "", "http://a/"), 0x7217c8e0u},
    };
    for (const Case& c : cases) EXPECT_EQ(SavedRequestFingerprint(c.request), c.expected) << c.request.Url;
    SavedRequest renamed = cases[1].request;
    renamed.Name = "other";
    renamed.Enabled = 0;
    EXPECT_EQ(SavedRequestFingerprint(renamed), cases[1].expected);
}

TEST(CheckSavedRequestLimitsTest, EachLimitHoldsAtItsValueAndFailsOneBytePast) {
    SavedRequestLimits limits;
    limits.MaxNameBytes = 8;
    limits.MaxUrlBytes = 20;
    limits.MaxHeaderBytes = 30;
    limits.MaxContentBytes = 40;
    struct Case {
        const char* name;
        SavedRequest request;
        SavedRequestStatus expected;
    };
    const Case cases[] = {
        {"all at the limit", Req(std::string(8, 'n'), "GET", std::string(20, 'u'), std::string(30, 'h'), std::string(40, 'c')),
         SavedRequestStatus::Added},
        {"blank name", Req(" \t\r\n", "GET", "u"), SavedRequestStatus::EmptyName},
        {"name past", Req(std::string(9, 'n'), "GET", "u"), SavedRequestStatus::NameTooLong},
        {"name trimmed to fit", Req("  " + std::string(8, 'n') + "\t", "GET", "u"), SavedRequestStatus::Added},
        {"url past", Req("n", "GET", std::string(21, 'u')), SavedRequestStatus::UrlTooLong},
        {"header past", Req("n", "GET", "u", std::string(31, 'h')), SavedRequestStatus::HeaderTooLong},
        {"content past", Req("n", "GET", "u", "", std::string(41, 'c')), SavedRequestStatus::ContentTooLong},
        {"file", Req("n", "GET", "u", "", "", "f"), SavedRequestStatus::FileNotEmpty},
        {"first failure wins", Req("", "GET", std::string(21, 'u'), "", "", "f"), SavedRequestStatus::EmptyName},
    };
    for (const Case& c : cases) EXPECT_EQ(CheckSavedRequestLimits(limits, c.request), c.expected) << c.name;
    // The composer's own body limit.
    EXPECT_EQ(CheckSavedRequestLimits(kComposerSavedRequestLimits, Req("n", "POST", "u", "", std::string(4096, 'b'))),
              SavedRequestStatus::Added);
    EXPECT_EQ(CheckSavedRequestLimits(kComposerSavedRequestLimits, Req("n", "POST", "u", "", std::string(4097, 'b'))),
              SavedRequestStatus::ContentTooLong);
}

TEST(MergeSavedRequestsTest, DuplicateEmptyNameAndNewGiveOneOfEach) {
    std::vector<SavedRequest> existing{Req("Api", "GET", "http://h/a")};
    std::vector<SavedRequest> incoming{Req("copy", "GET", "http://h/a"), Req("   ", "GET", "http://h/b"),
                                       Req(" New ", "POST", "http://h/c", "", "{}")};
    SavedRequestMerge merge;
    ASSERT_TRUE(MergeSavedRequests(kComposerSavedRequestLimits, existing, incoming, merge));
    EXPECT_EQ(merge.Added, 1u);
    EXPECT_EQ(merge.Duplicates, 1u);
    EXPECT_EQ(merge.Rejected, 1u);
    using S = SavedRequestStatus;
    EXPECT_EQ(merge.Outcomes, (std::vector<std::pair<uint32_t, S>>{{0, S::Duplicate}, {1, S::EmptyName}, {2, S::Added}}));
    ASSERT_EQ(merge.Merged.size(), 2u);
    EXPECT_EQ(merge.Merged[0], existing[0]);
    EXPECT_EQ(merge.Merged[1].Name, "New");  // stored trimmed
    EXPECT_EQ(merge.Merged[1].Content, "{}");
}

TEST(MergeSavedRequestsTest, CollidingNamesTakeNumberedSuffixesIgnoringAsciiCase) {
    std::vector<SavedRequest> list;
    const char* names[] = {"Api", "Api", "api", "API (2)"};
    for (int i = 0; i < 4; ++i) {
        SavedRequestMerge merge;
        ASSERT_TRUE(MergeSavedRequests(kComposerSavedRequestLimits, list,
                                       {Req(names[i], "GET", "http://h/" + std::to_string(i))}, merge));
        ASSERT_EQ(merge.Added, 1u);
        list = merge.Merged;
    }
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].Name, "Api");
    EXPECT_EQ(list[1].Name, "Api (2)");
    EXPECT_EQ(list[2].Name, "api (3)");
    EXPECT_EQ(list[3].Name, "API (2) (2)");
    // Within one merge too, and the second copy of a request is a duplicate.
    SavedRequestMerge merge;
    ASSERT_TRUE(MergeSavedRequests(kComposerSavedRequestLimits, {},
                                   {Req("X", "GET", "http://h/1"), Req("x", "GET", "http://h/2"),
                                    Req("y", "GET", "http://h/2")},
                                   merge));
    ASSERT_EQ(merge.Merged.size(), 2u);
    EXPECT_EQ(merge.Merged[1].Name, "x (2)");
    EXPECT_EQ(merge.Duplicates, 1u);
}

TEST(MergeSavedRequestsTest, ALongCollidingNameIsCutToFitItsSuffix) {
    const std::string full(128, 'n');
    SavedRequestMerge merge;
    ASSERT_TRUE(MergeSavedRequests(kComposerSavedRequestLimits, {Req(full, "GET", "http://h/1")},
                                   {Req(full, "GET", "http://h/2")}, merge));
    ASSERT_EQ(merge.Merged.size(), 2u);
    EXPECT_EQ(merge.Merged[1].Name, std::string(124, 'n') + " (2)");

    // A cut that would fall inside a two-byte character moves before it.
    const std::string wide = std::string(123, 'n') + "\xC3\xA9" + "nnn";  // 128 bytes, é at 123..124
    ASSERT_TRUE(MergeSavedRequests(kComposerSavedRequestLimits, {Req(wide, "GET", "http://h/1")},
                                   {Req(wide, "GET", "http://h/2")}, merge));
    EXPECT_EQ(merge.Merged[1].Name, std::string(123, 'n') + " (2)");
}

TEST(MakeUniqueNameTest, GivesUpWhenTheSuffixCannotFit) {
    SavedRequestLimits limits;
    limits.MaxNameBytes = 4;  // " (2)" is 4 bytes: not shorter than the limit
    std::string out;
    EXPECT_TRUE(MakeUniqueName(limits, {}, "ab", out));
    EXPECT_EQ(out, "ab");
    EXPECT_FALSE(MakeUniqueName(limits, {"ab"}, "ab", out));
    limits.MaxNameBytes = 5;
    ASSERT_TRUE(MakeUniqueName(limits, {"ab"}, "AB", out));
    EXPECT_EQ(out, "A (2)");
}

TEST(MergeSavedRequestsTest, PassingTheCountOrTheByteBudgetFailsTheWholeMerge) {
    SavedRequestLimits limits;
    limits.MaxCount = 2;
    SavedRequestMerge merge;
    EXPECT_TRUE(MergeSavedRequests(limits, {Req("a", "GET", "u1")}, {Req("b", "GET", "u2")}, merge));
    EXPECT_EQ(merge.Merged.size(), 2u);
    // The third would pass the count.
    EXPECT_FALSE(MergeSavedRequests(limits, {Req("a", "GET", "u1"), Req("b", "GET", "u2")}, {Req("c", "GET", "u3")},
                                    merge));
    EXPECT_TRUE(merge.Merged.empty());
    EXPECT_EQ(merge.Added, 0u);
    // More incoming than the count, even if all were duplicates.
    EXPECT_FALSE(MergeSavedRequests(limits, {}, {Req("a", "G", "u"), Req("a", "G", "u"), Req("a", "G", "u")}, merge));
    // A duplicate at the count is no failure.
    EXPECT_TRUE(MergeSavedRequests(limits, {Req("a", "GET", "u1"), Req("b", "GET", "u2")}, {Req("c", "GET", "u2")},
                                   merge));
    EXPECT_EQ(merge.Duplicates, 1u);

    SavedRequestLimits bytes;
    bytes.MaxTotalBytes = 10;  // name + method + url of what is added
    EXPECT_TRUE(MergeSavedRequests(bytes, {Req("long existing", "GET", "http://h")}, {Req("ab", "GET", "uvwxy")}, merge));
    EXPECT_EQ(merge.Added, 1u);
    EXPECT_FALSE(MergeSavedRequests(bytes, {}, {Req("ab", "GET", "uvwxy"), Req("c", "G", "u")}, merge));
    EXPECT_TRUE(merge.Merged.empty());
}

}  // namespace
}  // namespace corvane
