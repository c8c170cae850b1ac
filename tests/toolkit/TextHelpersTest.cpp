#include "ui/toolkit/TextHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

std::vector<size_t> LineLengths(const std::string& text) {
    std::vector<size_t> out;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\n') {
            out.push_back(i - start);
            start = i + 1;
        }
    }
    return out;
}

TEST(FindTextInBufferTest, EndOffsetsStartAndCase) {
    const std::string data = "GET /Index.html HTTP/1.1";
    struct Case {
        const char* name;
        const char* needle;
        int64_t start, end1, end2;
        bool caseSensitive;
        int64_t expected;
    };
    const Case cases[] = {
        {"found", "index", 0, 100, 100, false, 5},
        {"case kept", "index", 0, 100, 100, true, -1},
        {"ends exactly at the smaller end", "Index", 0, 10, 200, true, 5},
        {"would cross the smaller end", "Index", 0, 200, 9, true, -1},
        {"start after the match", "Index", 6, 100, 100, true, -1},
        {"start at the match", "Index", 5, 100, 100, true, 5},
        {"ends past the data", "1.1x", 0, 100, 100, true, -1},
        {"last bytes of the data", "1.1", 0, 100, 100, true, 21},
        {"negative start", "GET", -5, 100, 100, true, 0},
        {"empty needle", "", 0, 100, 100, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FindTextInBuffer(data, c.needle, c.start, c.end1, c.end2, c.caseSensitive), c.expected);
    }
    EXPECT_EQ(FindTextInBuffer(std::string_view(), "a", 0, 10, 10, true), -1);
}

TEST(FindTextInBufferTest, BytesOfTheUpperHalfNeverMatch) {
    const std::string data = "caf\xC3\xA9 cafe";
    EXPECT_EQ(FindTextInBuffer(data, "caf\xC3\xA9", 0, 100, 100, true), -1);
    EXPECT_EQ(FindTextInBuffer(data, "\xC3", 0, 100, 100, false), -1);
    EXPECT_EQ(FindTextInBuffer(data, "cafe", 0, 100, 100, true), 6);
    EXPECT_EQ(FindTextInBuffer(data, "caf", 0, 100, 100, true), 0);
}

TEST(FormatTooltipTextTest, CutAndLineBreaks) {
    struct Case {
        const char* name;
        size_t length;
        bool endsInDots;
        std::vector<size_t> lines;
    };
    std::vector<size_t> tenFull(10, 96);
    std::vector<size_t> tenFullAndDots = tenFull;
    tenFullAndDots.push_back(3);
    const Case cases[] = {
        {"empty", 0, false, {0}},
        {"200 bytes", 200, false, {96, 96, 8}},
        {"exactly one line", 96, false, {96}},
        {"960 bytes", 960, false, tenFull},
        {"961 bytes", 961, true, tenFullAndDots},
        {"1000 bytes", 1000, true, tenFullAndDots},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text(c.length, 'x');
        std::string out = FormatTooltipText(text);
        EXPECT_EQ(LineLengths(out), c.lines);
        EXPECT_EQ(out.size() >= 3 && out.compare(out.size() - 3, 3, "...") == 0, c.endsInDots);
    }
}

TEST(FormatTooltipTextTest, LineBreaksOfTheTextRestartTheCount) {
    std::string text = std::string(90, 'a') + "\r\n" + std::string(100, 'b');
    EXPECT_EQ(FormatTooltipText(text), std::string(90, 'a') + "\r\n" + std::string(96, 'b') + "\n" + "bbbb");
}

TEST(FormatTooltipTextTest, MultiByteCharactersAreNeverSplit) {
    // "é" is two bytes: one at bytes 959-960 crosses the 960-byte cut.
    std::string cutText = std::string(959, 'x') + "\xC3\xA9" + "tail";
    std::string cut = FormatTooltipText(cutText);
    std::string joined;
    for (char c : cut)
        if (c != '\n') joined += c;
    EXPECT_EQ(joined, std::string(959, 'x') + "...");

    // One at bytes 95-96 of a line moves whole to the next line.
    std::string lineText = std::string(95, 'y') + "\xE2\x82\xAC" + "z";  // a three-byte euro sign
    EXPECT_EQ(FormatTooltipText(lineText), std::string(95, 'y') + "\n\xE2\x82\xAC" + "z");
}

TEST(UniqueNamesSortedNoCaseTest, PrimaryListSortedElseSecondaryInOrder) {
    struct Case {
        const char* name;
        std::vector<std::string> primary, secondary, expected;
    };
    const Case cases[] = {
        {"first spelling kept, sorted", {"curl", "Chrome", "CURL", "", "apt"}, {"zz"}, {"apt", "Chrome", "curl"}},
        {"secondary unsorted when primary is empty", {"", ""}, {"b", "A", "a", "", "c"}, {"b", "A", "c"}},
        {"both empty", {}, {}, {}},
        {"only ASCII folds", {"\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9"}, {}, {"\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UniqueNamesSortedNoCase(c.primary, c.secondary), c.expected);
    }
}

TEST(ThinScrollBarTest, WidthFollowsTheSystemsWithAFloor) {
    EXPECT_EQ(GetThinScrollBarWidth(17), 13);
    EXPECT_EQ(GetThinScrollBarWidth(14), 10);
    EXPECT_EQ(GetThinScrollBarWidth(13), 10);
    EXPECT_EQ(GetThinScrollBarWidth(0), 10);
}

}  // namespace
}  // namespace corvane
