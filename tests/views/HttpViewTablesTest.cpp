#include "ui/views/core/HttpViewTables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/model/HttpText.h"
#include "views/ViewFixtures.h"

namespace corvane {
namespace {

using viewtest::MakeRecord;

struct Row {
    std::string Name;
    std::string Value;
    int Parent;
    bool operator==(const Row&) const = default;
};

void PrintTo(const Row& r, std::ostream* os) { *os << "{" << r.Name << " = " << r.Value << ", parent " << r.Parent << "}"; }

// The rows in the order they were added, with their parent's index (-1 at
// the top level).
std::vector<Row> Rows(const PropertyTable& t) {
    std::vector<Row> out;
    for (size_t i = 0; i < t.Rows.Count(); ++i) {
        const PropertyRow& r = t.Rows.Row(i);
        out.push_back({r.name, r.value, r.parent ? static_cast<int>(*r.parent) : -1});
    }
    return out;
}

TEST(HttpViewTables, HeaderOrderPutsPseudoHeadersFirstThenIgnoresCase) {
    auto r = MakeRecord("GET / HTTP/1.1\r\nb: 2\r\n:path: /\r\nA: 1\r\n:method: GET\r\n\r\n");
    r->StreamId = 3;  // HTTP/2: pseudo-header lines split at their second colon
    PropertyTable t = BuildHeaderTable(r.get(), ViewSide::Request);
    EXPECT_EQ(Rows(t), (std::vector<Row>{{"[Request]", "GET / HTTP/1.1", -1},
                                         {":method", "GET", -1},
                                         {":path", "/", -1},
                                         {"A", "1", -1},
                                         {"b", "2", -1}}));
    EXPECT_EQ(t.Rows.Row(0).kind, PropertyRowKind::Section);
    EXPECT_FALSE(t.TreeDisplay);
}

TEST(HttpViewTables, Http1HeaderLinesSplitAtTheFirstColonAndLinesWithoutOneAreLeftOut) {
    auto r = MakeRecord({}, {}, "HTTP/1.1 200 OK\r\nX-Time: 10:20\r\nnot a header\r\nage: 3\r\n\r\n");
    PropertyTable t = BuildHeaderTable(r.get(), ViewSide::Response);
    EXPECT_EQ(Rows(t), (std::vector<Row>{{"[Response]", "HTTP/1.1 200 OK", -1}, {"age", "3", -1}, {"X-Time", "10:20", -1}}));
}

TEST(HttpViewTables, HeaderTableIsEmptyWithoutRecordOrFirstLine) {
    EXPECT_TRUE(BuildHeaderTable(nullptr, ViewSide::Request).Rows.Count() == 0);
    auto r = MakeRecord("");
    EXPECT_TRUE(BuildHeaderTable(r.get(), ViewSide::Request).Rows.Count() == 0);
}

TEST(HttpViewTables, Http2MetadataReplacesHeaderLinesUnlessOnlyExtraLinesRemain) {
    auto r = MakeRecord("POST /svc HTTP/2\r\n:method: POST\r\ncontent-type: application/grpc\r\n\r\n");
    r->ProtocolVersion = 20;
    r->RequestMetadataRaw = "x-exhdr-a: 1\r\n  X-EXHDR-b: 2\r\nauth: t\r\n:authority: h\r\n";
    PropertyTable t = BuildHeaderTable(r.get(), ViewSide::Request);
    // Metadata rows keep their text order within each group, pseudo-headers first.
    EXPECT_EQ(Rows(t), (std::vector<Row>{{"[Request]", "POST /svc HTTP/2", -1}, {":authority", "h", -1}, {"auth", "t", -1}}));

    r->RequestMetadataRaw = "x-exhdr-a: 1\r\nx-exhdr-b: 2";
    t = BuildHeaderTable(r.get(), ViewSide::Request);
    EXPECT_EQ(Rows(t), (std::vector<Row>{{"[Request]", "POST /svc HTTP/2", -1},
                                         {":method", "POST", -1},
                                         {"content-type", "application/grpc", -1}}));
}

TEST(HttpViewTables, StripExtraHeadersJoinsTheKeptLinesWithCrLf) {
    EXPECT_EQ(StripExtraHeaders("a: 1\r\nx-exhdr-z: 9\r\nb: 2\r\n"), "a: 1\r\nb: 2");
    EXPECT_EQ(StripExtraHeaders("a: 1\nx-exhdr-z: 9\nb: 2"), "a: 1\r\nb: 2");
    EXPECT_EQ(StripExtraHeaders("X-Exhdr-only: 1"), "");
}

// The lines are those of the model's splitter, which the tables were
// specified against.
TEST(HttpViewTables, TextLinesMatchTheModelsSplitter) {
    const char* texts[] = {"a\r\nb\r\n\r\n", "a\nb\n", "\r\nx\r\n  \r\ny  ", "a\nb\r\nc\nd", "  \r\n", "", "one"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        std::vector<std::string> expected, got;
        std::string block = text, line;
        while (!block.empty() && SplitFirstLine(block, line)) expected.push_back(line);
        ForEachTextLine(text, [&](std::string_view l) { got.emplace_back(l); });
        EXPECT_EQ(got, expected);
    }
}

TEST(HttpViewTables, SplitPseudoHeaderLine) {
    struct Case {
        const char* line;
        bool split;
        const char* name;
        const char* value;
    } cases[] = {
        {":method: GET", true, ":method", "GET"},
        {":status:200", true, ":status", "200"},
        {"Host: a:80", true, "Host", "a:80"},
        // Too short for a pseudo-header: split as a header line.
        {":", true, "", ""},
        {":x", true, "", "x"},
        {"no colon", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::string name, value;
        ASSERT_EQ(SplitPseudoHeaderLine(c.line, name, value), c.split);
        if (!c.split) continue;
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(value, c.value);
    }
}

TEST(HttpViewTables, TrailersKeepTextOrderAfterTheirCaption) {
    auto r = MakeRecord("GET / HTTP/2\r\n\r\n");
    r->TrailersRaw = "  grpc-status: 0\r\n:weird: x\r\nbare\r\n";
    EXPECT_EQ(Rows(BuildTrailersTable(r.get())), (std::vector<Row>{{"[Trailers]", "", -1},
                                                                  {":weird", "x", -1},
                                                                  {"grpc-status", "0", -1},
                                                                  {"bare", "", -1}}));
    r->TrailersRaw = " \r\n ";
    EXPECT_TRUE(BuildTrailersTable(r.get()).Rows.Count() == 0);
    r->TrailersRaw = "a: 1";
    r->IsWebsocket = 1;
    EXPECT_TRUE(BuildTrailersTable(r.get()).Rows.Count() == 0);
}

TEST(HttpViewTables, SetCookieIsATreeOfItsAttributes) {
    auto r = MakeRecord({}, {}, "HTTP/1.1 200 OK\r\nSet-Cookie: a=1; Path=/; HttpOnly\r\nset-cookie2: b=2; \r\n\r\n");
    PropertyTable t = BuildCookieTable(r.get(), ViewSide::Response);
    EXPECT_TRUE(t.TreeDisplay);
    EXPECT_EQ(Rows(t), (std::vector<Row>{{"a", "1", -1}, {"Path", "/", 0}, {"HttpOnly", "", 0}, {"b", "2", -1}}));
}

TEST(HttpViewTables, CookieHeaderGivesFlatRowsCutAtSemicolonAndAmpersand) {
    auto r = MakeRecord("GET / HTTP/1.1\r\nCookie: a=1; b=2\r\nCOOKIE: x=1&y=2\r\nSet-Cookie: no=1\r\n\r\n");
    PropertyTable t = BuildCookieTable(r.get(), ViewSide::Request);
    EXPECT_FALSE(t.TreeDisplay);
    EXPECT_EQ(Rows(t), (std::vector<Row>{{"a", "1", -1}, {"b", "2", -1}, {"x", "1", -1}, {"y", "2", -1}}));
}

TEST(HttpViewTables, ParameterValuesArePercentDecodedOrShownAsWritten) {
    const std::string long4095(4095, 'a'), long4096(4096, 'a');
    const std::string escaped4095 = std::string(4094, 'a') + "%41";
    struct Case {
        std::string text;
        std::vector<Row> rows;
    } cases[] = {
        {"?q=caf%C3%A9&x", {{"q", "caf\xC3\xA9", -1}, {"x", "", -1}}},
        {"q=%zz", {{"q", "%zz", -1}}},
        {"q=%4", {{"q", "%4", -1}}},
        {"q=50%", {{"q", "50%", -1}}},
        {"q=a%00b", {{"q", "a%00b", -1}}},
        {"q=a+b%2B", {{"q", "a+b+", -1}}},
        {"&&a=1&& b= 2&c==3", {{"a", "1", -1}, {"b", "2", -1}, {"c", "=3", -1}}},
        {"?", {}},
        {"q=" + long4095, {{"q", long4095, -1}}},
        {"q=" + escaped4095, {{"q", std::string(4094, 'a') + "A", -1}}},
        {"q=%41" + long4095, {{"q", "%41" + long4095, -1}}},
        {"q=" + long4096, {{"q", long4096, -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        EXPECT_EQ(Rows(BuildParameterTable(c.text)), c.rows);
    }
}

TEST(HttpViewTables, FormBodyDecodesPlusAsBlank) {
    auto r = MakeRecord("POST /f HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n\r\n",
                        "name=J%C3%A9r%C3%B4me+Doe&plus=%2B&lit=a+%zz");
    EXPECT_EQ(Rows(BuildFormDataTable(r.get(), false)),
              (std::vector<Row>{{"name", "J\xC3\xA9r\xC3\xB4me Doe", -1}, {"plus", "+", -1}, {"lit", "a+%zz", -1}}));
    EXPECT_TRUE(BuildFormDataTable(r.get(), true).Rows.Count() == 0);
    EXPECT_TRUE(BuildFormDataTable(nullptr, false).Rows.Count() == 0);
}

TEST(HttpViewTables, FormBodyPastTheDisplayCapShowsTheNotice) {
    auto r = MakeRecord("POST /f HTTP/1.1\r\n\r\n", std::string(kMaxBodyTextBytes + 1, 'a'));
    EXPECT_EQ(Rows(BuildFormDataTable(r.get(), false)), (std::vector<Row>{{kContentTooLargeToFormat, "", -1}}));
}

TEST(HttpViewTables, UrlParametersComeFromTheQueryWithoutTheFragment) {
    auto r = MakeRecord("GET /p?x=1 HTTP/1.1\r\n\r\n");
    r->ExtraInfo = "?a=%41&b=c+d#frag=1";
    EXPECT_EQ(Rows(BuildUrlParameterTable(r.get())), (std::vector<Row>{{"a", "A", -1}, {"b", "c+d", -1}}));
    r->IsWebsocket = 1;
    EXPECT_TRUE(BuildUrlParameterTable(r.get()).Rows.Count() == 0);
}

TEST(HttpViewTables, SelectionSummaryCountsPerHostAndTotalsIn64Bits) {
    std::vector<std::unique_ptr<TransactionRecord>> owned;
    std::vector<const TransactionRecord*> rows;
    for (int i = 0; i < 3; ++i) {
        auto r = MakeRecord("GET / HTTP/1.1\r\n\r\n");  // 18 header bytes
        r->Method = "GET";
        r->ServerName = "example.test";
        r->Request.ContentSizeRaw = 2000000000;
        rows.push_back(r.get());
        owned.push_back(std::move(r));
    }
    rows.push_back(nullptr);  // a row without a record counts as a row only
    PropertyTable t = BuildSelectionSummary(rows, ViewSide::Request);
    EXPECT_TRUE(t.TreeDisplay);
    const std::string kb = "5859375.053 kb (3)";  // (3 * (2e9 + 18)) / 1024
    EXPECT_EQ(Rows(t), (std::vector<Row>{{"Main", "", -1},
                                         {"Request", "4", 0},
                                         {"Header size", "54", 0},
                                         {"Content size", "6000000000", 0},
                                         {"Total size", "6000000054", 0},
                                         {"Method", "", -1},
                                         {"GET", kb, 5},
                                         {"Content type", "", -1},
                                         {"[empty]", kb, 7},
                                         {"Host", "", -1},
                                         {"example.test", kb, 9}}));
    EXPECT_TRUE(t.Rows.Row(0).bold);
    EXPECT_EQ(t.Rows.Row(3).kind, PropertyRowKind::Number);
}

TEST(HttpViewTables, ResponseSummaryGroupsByStatusAndIsEmptyWithoutRows) {
    auto a = MakeRecord({}, {}, "HTTP/1.1 200 OK\r\n\r\n");
    auto b = MakeRecord({}, {}, "HTTP/1.1 404 NF\r\n\r\n");
    a->StatusCode = "200";
    b->StatusCode = "404";
    a->ResponseContentType = b->ResponseContentType = "text/html";
    PropertyTable t = BuildSelectionSummary({a.get(), b.get()}, ViewSide::Response);
    EXPECT_EQ(Rows(t)[1], (Row{"Response", "2", 0}));
    EXPECT_EQ(Rows(t)[5], (Row{"Status code", "", -1}));
    EXPECT_EQ(Rows(t)[6], (Row{"200", "0.019 kb (1)", 5}));
    EXPECT_EQ(Rows(t)[9], (Row{"text/html", "0.037 kb (2)", 8}));
    EXPECT_EQ(t.Rows.Count(), 10u);
    EXPECT_TRUE(BuildSelectionSummary({}, ViewSide::Response).Rows.Count() == 0);
}

}  // namespace
}  // namespace corvane
