#include "ui/views/core/XmlJsonTree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/views/core/HttpViewTables.h"
#include "views/ViewFixtures.h"

namespace corvane {
namespace {

struct Row {
    std::string Name;
    std::string Value;
    std::string Kind;
    int Depth;
    bool operator==(const Row&) const = default;
};

void PrintTo(const Row& r, std::ostream* os) {
    *os << "{" << r.Name << " | " << r.Value << " | " << r.Kind << " | " << r.Depth << "}";
}

constexpr char kXml[] = "HTTP/1.1 200 OK\r\nContent-Type: application/xml; charset=utf-8\r\n\r\n";
constexpr char kJson[] = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n";

std::vector<Row> TreeRows(const char* header, std::string_view body, bool streaming = false) {
    TransactionMessage m;
    viewtest::AddBody(m, body, 1000);
    const bool xml = std::string_view(header) == kXml;
    XmlJsonTreeNode root = xml ? BuildXmlTree(header, m, streaming) : BuildJsonTree(header, m, streaming);
    std::vector<Row> out;
    for (const XmlJsonRow& r : FlattenTree(root)) out.push_back({r.Name, r.Value, r.Kind, r.Depth});
    return out;
}

TEST(XmlJsonTree, BodiesBecomeRows) {
    struct Case {
        const char* name;
        const char* header;
        std::string body;
        std::vector<Row> rows;
    } cases[] = {
        {"xml white space only", kXml, " \r\n\t ", {}},
        {"json white space only", kJson, "\n ", {}},
        {"json scalar", kJson, "42", {{"", "42", "Int", 0}}},
        {"json array", kJson, "[1, \"a\"]", {{"[0]", "1", "Int", 0}, {"[1]", "a", "String", 0}}},
        {"json kinds",
         kJson,
         R"({"u": 18446744073709551615, "n": null, "r": 2.5e-7, "t": true, "o": {"z": -3, "e": []}})",
         {{"n", "", "Null", 0},
          {"o", "", "Object", 0},
          {"e", "", "Array", 1},
          {"z", "-3", "Int", 1},
          {"r", "2.5e-7", "Real", 0},
          {"t", "true", "Boolean", 0},
          {"u", "18446744073709551615", "Uint", 0}}},
        {"json invalid utf-8 name", kJson, "{\"a\xff\": \"\xfe\"}", {{"a\xEF\xBF\xBD", "\xEF\xBF\xBD", "String", 0}}},
        {"xml attribute with text", kXml, "<a x=\"1\">hi</a>", {{"a", "hi", "Element", 0}, {"x", "1", "Attribute", 1}}},
        {"xml children from the first element on",
         kXml,
         "<?xml version=\"1.0\"?><!--c--><r>lead<!--x--><e k=\"&amp;\"/>tail<![CDATA[z]]></r>",
         {{"r", "", "Element", 0},
          {"e", "", "Element", 1},
          {"k", "&", "Attribute", 2},
          {"tail", "", "Text", 1},
          {"z", "", "Text", 1}}},
        {"xml invalid utf-8 name", kXml, "<a\xfe>t</a\xfe>", {{"a\xEF\xBF\xBD", "t", "Element", 0}}},
        {"xml unclosed tag", kXml, "<a><b></a>", {{"Invalid XML", "XML_ERROR_MISMATCHED_ELEMENT", "Error", 0}}},
        {"xml nested past the depth limit",
         kXml,
         [] {
             std::string s;
             for (int i = 0; i < 100000; ++i) s += "<a>";
             for (int i = 0; i < 100000; ++i) s += "</a>";
             return s;
         }(),
         {{"Invalid XML", "XML_ELEMENT_DEPTH_EXCEEDED", "Error", 0}}},
        {"too large", kJson, "[" + std::string(3 << 20, ' ') + "]", {{"Content too large", kContentTooLargeToFormat, "Error", 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TreeRows(c.header, c.body), c.rows);
    }
}

TEST(XmlJsonTree, InvalidJsonShowsTheReadersReason) {
    std::string deep(100000, '[');
    for (const std::string& body : {std::string("{\"a\": }"), deep}) {
        std::vector<Row> rows = TreeRows(kJson, body);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].Name, "Invalid JSON");
        EXPECT_EQ(rows[0].Kind, "Error");
        EXPECT_FALSE(rows[0].Value.empty());
    }
}

TEST(XmlJsonTree, NestingLimitsAreExact) {
    auto json = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    auto xml = [](int depth) {
        std::string s;
        for (int i = 0; i < depth; ++i) s += "<a>";
        for (int i = 0; i < depth; ++i) s += "</a>";
        return s;
    };
    EXPECT_EQ(TreeRows(kJson, json(kMaxJsonTreeDepth)).size(), kMaxJsonTreeDepth - 1u);
    EXPECT_EQ(TreeRows(kJson, json(kMaxJsonTreeDepth + 1))[0].Name, "Invalid JSON");
    EXPECT_EQ(TreeRows(kXml, xml(kMaxXmlTreeDepth)).size(), kMaxXmlTreeDepth);
    EXPECT_EQ(TreeRows(kXml, xml(kMaxXmlTreeDepth + 1))[0].Name, "Invalid XML");
}

TEST(XmlJsonTree, NothingLoadsWhileStreamingOrForAnotherType) {
    EXPECT_TRUE(TreeRows(kJson, "[1]", true).empty());
    TransactionMessage m;
    viewtest::AddBody(m, "[1]");
    EXPECT_TRUE(BuildJsonTree("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n", m, false).Children.empty());
    EXPECT_TRUE(BuildXmlTree(kJson, m, false).Children.empty());
}

TEST(XmlJsonTree, FormatJsonReal) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {1e20, "1e+20"}, {2.5e-7, "2.5e-7"}, {0.1, "0.1"},      {1.0, "1"},
        {1e-300, "1e-300"}, {-1.5e100, "-1.5e+100"}, {123456789012345678.0, "1.234567890123457e+17"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatJsonReal(c.value), c.text);
}

TEST(XmlJsonTree, ContentTypeTests) {
    EXPECT_TRUE(IsXmlContent("HTTP/1.1 200 OK\r\ncontent-type: text/xml\r\n\r\n"));
    EXPECT_TRUE(IsJsonContent("HTTP/1.1 200 OK\r\nContent-Type: Application/JSON; charset=utf-8\r\n\r\n"));
    EXPECT_FALSE(IsJsonContent("HTTP/1.1 200 OK\r\n\r\n"));
}

TEST(XmlJsonTree, FilterKeepsMatchesWithTheirParents) {
    // a { x(attr)=1, b { c=hi } }, d=HI there
    const std::vector<XmlJsonRow> rows{{"a", "", "Element", 0},   {"x", "1", "Attribute", 1},
                                       {"b", "", "Element", 1},   {"c", "hi", "Element", 2},
                                       {"d", "HI there", "Element", 0}, {"e", "", "Element", 0}};
    struct Case {
        const char* filter;
        std::vector<bool> keep;
    } cases[] = {
        {"", {true, true, true, true, true, true}},
        {"  ", {true, true, true, true, true, true}},
        {"hi", {true, false, true, true, true, false}},  // c under a and b; d ignoring case
        {"ATTRIBUTE", {true, true, false, false, false, false}},  // the kind column counts
        {"there", {false, false, false, false, true, false}},
        {"nowhere", {false, false, false, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        EXPECT_EQ(FilterTreeRows(rows, c.filter), c.keep);
    }
}

}  // namespace
}  // namespace corvane
