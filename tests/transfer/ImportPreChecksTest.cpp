#include "ui/transfer/ImportPreChecks.h"

#include <gtest/gtest.h>

#include <string>

#include "ui/transfer/Utf8Strict.h"

namespace corvane {
namespace {

using Kind = ImportDiagnosticKind;

std::string Nested(int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += "<a>";
    for (int i = 0; i < depth; ++i) s += "</a>";
    return s;
}

// Each faulty sequence at every offset around the eight-byte ASCII steps:
// inside the first word, across a word boundary and in the tail.
TEST(Utf8StrictTest, FaultsAtEveryOffset) {
    struct Case {
        const char* name;
        std::string sequence;
        bool valid;
    } cases[] = {
        {"two bytes", "\xC3\xA9", true},
        {"four bytes", "\xF0\x9F\x98\x80", true},
        {"lone continuation", "\x80", false},
        {"overlong slash", "\xC0\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"cut short", "\xE2\x82", false},
        {"byte FF", "\xFF", false},
    };
    for (const auto& c : cases) {
        for (size_t at = 0; at <= 17; ++at) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(at));
            const std::string text = std::string(at, 'a') + c.sequence + std::string(17 - at, 'b');
            EXPECT_EQ(IsValidUtf8Strict(text), c.valid);
            // At the very end nothing follows the sequence.
            EXPECT_EQ(IsValidUtf8Strict(std::string(at, 'a') + c.sequence), c.valid);
        }
    }
    EXPECT_TRUE(IsValidUtf8Strict(""));
    EXPECT_TRUE(IsValidUtf8Strict(std::string(64, 'x')));
}

TEST(XmlPreCheckTest, Table) {
    const std::string xslt = "http://www.w3.org/1999/XSL/Transform";
    const std::string xsd = "http://www.w3.org/2001/XMLSchema";
    const std::string xsi = "http://www.w3.org/2001/XMLSchema-instance";
    struct Case {
        const char* name;
        std::string doc;
        Kind kind;
        bool security;
    } cases[] = {
        {"plain", "<?xml version=\"1.0\"?><a x='1'><b/>t&amp;&#x41;</a>", Kind::None, false},
        {"doctype", "<!DOCTYPE a [<!ENTITY e \"x\">]><a/>", Kind::InvalidXml, true},
        {"doctype in comment", "<!-- <!DOCTYPE a> --><a/>", Kind::None, false},
        {"style sheet", "<?xml-stylesheet href=\"a\"?><a/>", Kind::InvalidXml, true},
        {"style sheet upper case", "<?XML-StyleSheet href=\"a\"?><a/>", Kind::InvalidXml, true},
        {"xslt element", "<xsl:template xmlns:xsl=\"" + xslt + "\"/>", Kind::InvalidXml, true},
        {"xslt default namespace", "<template xmlns=\"" + xslt + "\"/>", Kind::InvalidXml, true},
        {"xslt spelled with a reference", "<x:t xmlns:x=\"http://www.w3.org/1999/&#x58;SL/Transform\"/>",
         Kind::InvalidXml, true},
        {"xsl prefix other namespace", "<xsl:template xmlns:xsl=\"urn:other\"/>", Kind::None, false},
        {"schema element", "<r xmlns:xs=\"" + xsd + "\"><xs:element/></r>", Kind::InvalidXml, true},
        {"binding out of scope", "<r><a xmlns:xs=\"" + xsd + "\"/><xs:element/></r>", Kind::None, false},
        {"schemaLocation", "<a xmlns:xsi=\"" + xsi + "\" xsi:schemaLocation=\"u f\"/>", Kind::InvalidXml, true},
        {"xsi type allowed", "<a xmlns:xsi=\"" + xsi + "\" xsi:type=\"t\"/>", Kind::None, false},
        {"unknown entity in namespace", "<a xmlns:p=\"&foo;\"/>", Kind::InvalidXml, false},
        {"surrogate reference", "<a>&#xD800;</a>", Kind::InvalidXml, false},
        {"highest reference", "<a>&#x10FFFF;</a>", Kind::None, false},
        {"reference without semicolon", "<a>&#65</a>", Kind::InvalidXml, false},
        {"reference in attribute", "<a b='&#1;'/>", Kind::InvalidXml, false},
        {"64 deep", Nested(64), Kind::None, false},
        {"65 deep", Nested(65), Kind::XmlLimitExceeded, false},
        {"unclosed", "<a><b></b>", Kind::InvalidXml, false},
        {"stray end tag", "</a>", Kind::InvalidXml, false},
        {"no tag end", "<a", Kind::InvalidXml, false},
        {"unterminated comment", "<a><!-- x</a>", Kind::InvalidXml, false},
        {"cdata", "<a><![CDATA[<!DOCTYPE>]]></a>", Kind::None, false},
        {"unterminated cdata", "<a><![CDATA[x</a>", Kind::InvalidXml, false},
        {"control byte", std::string("<a>\x01</a>"), Kind::InvalidXml, false},
        {"nul byte", std::string("<a>\0</a>", 8), Kind::InvalidXml, false},
        // Control bytes past the first eight bytes and in the last few, and
        // the whitespace controls XML allows among them.
        {"control byte in a later word", std::string("<abcdefgh>ijklmnop\x1F</abcdefgh>"), Kind::InvalidXml, false},
        {"control byte at the end", std::string("<abcdefgh>ijklmnop</abcdefgh>\x7F\x02"), Kind::InvalidXml, false},
        {"tabs and line ends", "<abcdefgh>\r\n\tijklmnop\r\n</abcdefgh>\n", Kind::None, false},
        {"overlong utf-8", "<a>\xC0\xAF</a>", Kind::InvalidXml, false},
        {"utf-8 surrogate", "<a>\xED\xA0\x80</a>", Kind::InvalidXml, false},
        {"valid utf-8", "<a>\xE2\x82\xAC\xF0\x9F\x98\x80</a>", Kind::None, false},
        {"empty tag", "< >", Kind::InvalidXml, false},
        {"malformed attribute", "<a b/>", Kind::InvalidXml, false},
        {"quoted greater-than", "<a b='>'/>", Kind::None, false},
    };
    const ImportLimits limits = DefaultImportLimits();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Kind kind = Kind::None;
        bool security = false;
        EXPECT_EQ(XmlPreCheck(c.doc, limits, kind, security), c.kind == Kind::None);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(security, c.security);
    }
}

TEST(XmlPreCheckTest, LimitsAtTheEdge) {
    ImportLimits limits = DefaultImportLimits();
    limits.MaxXmlAttributes = 2;
    limits.MaxXmlNameBytes = 4;
    limits.MaxXmlTextBytes = 3;
    limits.MaxXmlElements = 3;
    limits.MaxTextSourceBytes = 40;
    struct Case {
        const char* name;
        std::string doc;
        Kind kind;
    } cases[] = {
        {"two attributes", "<a b='1' c='2'/>", Kind::None},
        {"three attributes", "<a b='1' c='2' d='3'/>", Kind::XmlLimitExceeded},
        {"name of 4", "<abcd/>", Kind::None},
        {"name of 5", "<abcde/>", Kind::XmlLimitExceeded},
        {"text of 3", "<a>xyz</a>", Kind::None},
        {"text of 4", "<a>wxyz</a>", Kind::XmlLimitExceeded},
        {"value of 4", "<a b='wxyz'/>", Kind::XmlLimitExceeded},
        {"cdata of 4", "<a><![CDATA[wxyz]]></a>", Kind::XmlLimitExceeded},
        {"three elements", "<a><b/><c/></a>", Kind::None},
        {"four elements", "<a><b/><c/><d/></a>", Kind::XmlLimitExceeded},
        {"source too large", std::string(41, ' '), Kind::XmlLimitExceeded},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Kind kind = Kind::None;
        bool security = false;
        XmlPreCheck(c.doc, limits, kind, security);
        EXPECT_EQ(kind, c.kind);
    }
}

TEST(XmlPreCheckTest, NamespaceLookUpBudget) {
    ImportLimits limits = DefaultImportLimits();
    limits.MaxXmlNamespaceSteps = 3;
    Kind kind = Kind::None;
    bool security = false;
    // The root looks up its (default) prefix past one binding, the child
    // finds "p" in one step: 2 steps.
    EXPECT_TRUE(XmlPreCheck("<a xmlns:p='u'><p:b/></a>", limits, kind, security));
    // Two bindings: 2 steps for the root, 2 for the child.
    EXPECT_FALSE(XmlPreCheck("<a xmlns:p='u' xmlns:q='v'><p:b/></a>", limits, kind, security));
    EXPECT_EQ(kind, Kind::XmlLimitExceeded);
}

TEST(XmlCharReferenceTest, Table) {
    struct Case {
        const char* ref;
        bool valid;
    } cases[] = {{"65", true},     {"x41", true},       {"X41", true},      {"x9", true},      {"8", false},
                 {"xD800", false}, {"xFFFE", false},    {"x10FFFF", true},  {"x110000", false}, {"", false},
                 {"x", false},     {"1a", false},       {"99999999999999999999", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ref);
        EXPECT_EQ(IsValidXmlCharReference(c.ref), c.valid);
    }
}

TEST(JsonPreCheckTest, Table) {
    struct Case {
        const char* name;
        std::string doc;
        Kind kind;
    } cases[] = {
        {"object", R"({"a":[1,2.5e3,"x",true,null]})", Kind::None},
        {"extra close", "[1,2]]", Kind::InvalidJson},
        {"mismatched kinds pass", R"({"a":1])", Kind::None},
        {"unclosed", "[1,", Kind::InvalidJson},
        {"unterminated string", R"(["a)", Kind::InvalidJson},
        {"control in string", "[\"a\tb\"]", Kind::InvalidJson},
        {"escaped quote", R"(["a\"b"])", Kind::None},
        {"nul", std::string("[1\0]", 4), Kind::InvalidJson},
        {"invalid utf-8", "[\"\xFF\"]", Kind::InvalidJson},
        {"bom passes", "\xEF\xBB\xBF{}", Kind::None},
    };
    const ImportLimits limits = DefaultImportLimits();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Kind kind = Kind::None;
        EXPECT_EQ(JsonPreCheck(c.doc, limits, kind), c.kind == Kind::None);
        EXPECT_EQ(kind, c.kind);
    }
}

// The string scan steps eight bytes at a time: each kind of stop at every
// offset around those steps, and a key whose length sits at its limit.
TEST(JsonPreCheckTest, StringStopsAtEveryOffset) {
    struct Case {
        const char* name;
        std::string inner;
        Kind kind;
    } cases[] = {
        {"escaped quote", "\\\"", Kind::None},
        {"escaped backslash", "\\\\", Kind::None},
        {"two-byte character", "\xC3\xA9", Kind::None},
        {"raw control", "\x01", Kind::InvalidJson},
        {"raw line feed", "\n", Kind::InvalidJson},
    };
    for (const auto& c : cases) {
        for (size_t at = 0; at <= 17; ++at) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(at));
            const std::string doc =
                "{\"k\":\"" + std::string(at, 'a') + c.inner + std::string(17 - at, 'b') + "\",\"z\":[1]}";
            Kind kind = Kind::None;
            EXPECT_EQ(JsonPreCheck(doc, DefaultImportLimits(), kind), c.kind == Kind::None);
            EXPECT_EQ(kind, c.kind);
        }
    }
    // A string cut short by the end of the document, after whole steps.
    Kind kind = Kind::None;
    EXPECT_FALSE(JsonPreCheck("{\"k\":\"" + std::string(24, 'a'), DefaultImportLimits(), kind));
    EXPECT_EQ(kind, Kind::InvalidJson);
    EXPECT_FALSE(JsonPreCheck("{\"k\":\"" + std::string(24, 'a') + "\\", DefaultImportLimits(), kind));
    EXPECT_EQ(kind, Kind::InvalidJson);
    ImportLimits limits = DefaultImportLimits();
    limits.MaxJsonKeyBytes = 19;
    for (size_t length : {19u, 20u}) {
        SCOPED_TRACE(length);
        const std::string doc = "{\"" + std::string(length, 'k') + "\":1}";
        EXPECT_EQ(JsonPreCheck(doc, limits, kind), length == 19);
    }
}

TEST(JsonPreCheckTest, LimitsAtTheEdge) {
    ImportLimits limits = DefaultImportLimits();
    limits.MaxJsonKeyBytes = 3;
    limits.MaxJsonStringBytes = 4;
    limits.MaxJsonNumberChars = 3;
    limits.MaxJsonValues = 5;
    limits.MaxJsonMembers = 3;
    limits.MaxJsonDepth = 3;
    struct Case {
        const char* name;
        std::string doc;
        Kind kind;
        const char* what = "";  // the limit named for the user
    } cases[] = {
        {"key of 3", R"({"abc":1})", Kind::None},
        {"key of 4", R"({"abcd" : 1})", Kind::JsonLimitExceeded, "has a member name longer than 3 bytes"},
        {"string of 4", R"(["abcd"])", Kind::None},
        {"string of 5", R"(["abcde"])", Kind::JsonLimitExceeded, "has a string longer than 4 bytes"},
        {"number of 3", "[123]", Kind::None},
        {"number of 4", "[-123]", Kind::JsonLimitExceeded, "has a number longer than 3 characters"},
        {"five values", "[1,2,3]", Kind::None},  // array + 3 = 4 values
        {"six values", "[[1,2],3,4]", Kind::JsonLimitExceeded, "holds more than 5 values"},
        {"two separators", "[1,2,3]", Kind::None},
        {"three separators", "[1,2,3,4]", Kind::JsonLimitExceeded, "has an array or object of more than 3 elements"},
        {"depth 3", "[[[]]]", Kind::None},
        {"depth 4", "[[[[]]]]", Kind::JsonLimitExceeded, "nests deeper than 3 levels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Kind kind = Kind::None;
        std::string what;
        JsonPreCheck(c.doc, limits, kind, &what);
        EXPECT_EQ(kind, c.kind);
        if (c.kind == Kind::JsonLimitExceeded) EXPECT_EQ(what, c.what);
    }
    Kind kind = Kind::None;
    std::string what;
    limits.MaxTextSourceBytes = 6;
    EXPECT_FALSE(JsonPreCheck("[1,2,3]", limits, kind, &what));
    EXPECT_EQ(what, "is larger than 6 bytes");
}

// The count limits follow from the size limit: the densest document of the
// largest size it lets in, every value two bytes with its comma, passes.
TEST(JsonPreCheckTest, TheCountLimitsFitEveryDocumentTheSizeLimitLetsIn) {
    const ImportLimits limits = DefaultImportLimits();
    const size_t values = (limits.MaxTextSourceBytes - 3) / 2;
    std::string zeros = "0,";
    while (zeros.size() * 2 <= values * 2) zeros += zeros;
    zeros.append(zeros, 0, values * 2 - zeros.size());
    const std::string doc = "[" + zeros + "0]";
    ASSERT_LE(doc.size(), limits.MaxTextSourceBytes);
    ASSERT_GT(doc.size() + 2, limits.MaxTextSourceBytes);
    Kind kind = Kind::None;
    EXPECT_TRUE(JsonPreCheck(doc, limits, kind));
    EXPECT_EQ(kind, Kind::None);
}

TEST(StrictBase64Test, Table) {
    struct Case {
        const char* text;
        Kind kind;
        std::string bytes;
    } cases[] = {
        {"", Kind::None, ""},
        {"QQ==", Kind::None, "A"},
        {"QUI=", Kind::None, "AB"},
        {"QUJD", Kind::None, "ABC"},
        {"QUJDRA==", Kind::None, "ABCD"},
        {"QR==", Kind::InvalidBase64, ""},
        {"QUJ=", Kind::InvalidBase64, ""},
        {"QQ=A", Kind::InvalidBase64, ""},
        {"Q===", Kind::InvalidBase64, ""},
        {"QQ==QUJD", Kind::InvalidBase64, ""},
        {"QUJ", Kind::InvalidBase64, ""},
        {"QU D", Kind::InvalidBase64, ""},
        {"QU\nJD", Kind::InvalidBase64, ""},
        {"+/+/", Kind::None, "\xFB\xFF\xBF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string out = "stale";
        Kind kind = Kind::None;
        EXPECT_EQ(DecodeBase64(c.text, 100, false, out, kind), c.kind == Kind::None);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(out, c.bytes);
    }
}

TEST(StrictBase64Test, SizeLimitAndAllocation) {
    std::string out;
    Kind kind = Kind::None;
    EXPECT_TRUE(DecodeBase64("QUJD", 3, false, out, kind));
    EXPECT_FALSE(DecodeBase64("QUJDRA==", 3, false, out, kind));
    EXPECT_EQ(kind, Kind::DecodedDataTooLarge);
    EXPECT_TRUE(DecodeBase64("QUJDRA==", 3, true, out, kind));
    EXPECT_EQ(out, "ABCD");
    ImporterContext context{DefaultImportLimits(), 0};
    EXPECT_FALSE(DecodeBase64("QUJD", 3, false, out, kind, &context));
    EXPECT_EQ(kind, Kind::AllocationFailed);
    EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace corvane
