#include "rules/HeaderEdits.h"

#include <gtest/gtest.h>

#include "rules/RuleSetSnapshot.h"
#include "rules/RulesCatalog.h"

namespace corvane {
namespace {

TEST(HeaderEdits, Http1Table) {
    const std::string start = "GET / HTTP/1.1\r\n";
    struct Case {
        const char* name;
        std::string fields;
        std::vector<HeaderEditEntry> entries;
        bool changed;
        std::string after;
    } cases[] = {
        {"appends end up in reverse order", "Host: a\r\nAccept: x\r\n",
         {{"X-A", "1", "APPEND"}, {"X-B", "2", "APPEND"}}, true, "X-B: 2\r\nX-A: 1\r\nHost: a\r\nAccept: x\r\n"},
        {"replace moves the field to the top", "Host: a\r\nAccept: x\r\n", {{"accept", "y", "REPLACE"}}, true,
         "accept: y\r\nHost: a\r\n"},
        {"replace of an absent field adds nothing", "Host: a\r\n", {{"Accept", "y", "REPLACE"}}, false, "Host: a\r\n"},
        {"remove takes every occurrence", "A: 1\r\nB: 2\r\na: 3\r\nA: 4\r\n", {{"A", "", "REMOVE"}}, true, "B: 2\r\n"},
        {"Host leaves X-Forwarded-Host alone", "X-Forwarded-Host: f\r\nHost: a\r\n", {{"Host", "", "REMOVE"}}, true,
         "X-Forwarded-Host: f\r\n"},
        {"marker line survives removing Transfer-Encoding", "x-exhdr-transfer-encoding: chunked\r\nA: 1\r\n",
         {{"Transfer-Encoding", "", "REMOVE"}}, false, "x-exhdr-transfer-encoding: chunked\r\nA: 1\r\n"},
        {"a name inside a value is no field", "Referer: http://h/?Host: x\r\n", {{"Host", "", "REMOVE"}}, false,
         "Referer: http://h/?Host: x\r\n"},
        {"lower-case action does nothing", "Host: a\r\n", {{"X-A", "1", "append"}}, false, "Host: a\r\n"},
        {"last field without LF is replaced, not duplicated", "A: 1\r\nHost: a", {{"Host", "b", "REPLACE"}}, true,
         "Host: b\r\nA: 1\r\n"},
        {"last field without LF is removed", "A: 1\r\nHost: a", {{"Host", "", "REMOVE"}}, true, "A: 1\r\n"},
        {"value with CR LF is refused", "Host: a\r\n", {{"X-A", "1\r\nEvil: 1", "APPEND"}}, false, "Host: a\r\n"},
        {"name with LF is refused", "Host: a\r\n", {{"X\nA", "1", "APPEND"}}, false, "Host: a\r\n"},
        {"a colon for a name is refused", "Host: a\r\n", {{":", "1", "APPEND"}}, false, "Host: a\r\n"},
        {"a name with a blank is refused", "Host: a\r\n", {{"X A", "1", "APPEND"}}, false, "Host: a\r\n"},
        {"a name ending in a colon is refused", "Host: a\r\n", {{"Host:", "", "REMOVE"}}, false, "Host: a\r\n"},
        {"no entries", "Host: a\r\n", {}, false, "Host: a\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KitHeaderTexts texts{start, c.fields};
        EXPECT_EQ(ApplyHeaderEditsToText(texts, c.entries), c.changed);
        EXPECT_EQ(texts.startLine, start);
        EXPECT_EQ(texts.fields, c.after);
    }
}

TEST(HeaderEdits, Http2Table) {
    const std::string request = ":method: GET\r\n:path: /\r\n:authority: a\r\nhost: h\r\naccept: x\r\n\r\n";
    struct Case {
        const char* name;
        bool isRequest;
        std::vector<HeaderEditEntry> entries;
        bool changed;
        std::string after;
    } cases[] = {
        {"Host edits :authority in a request", true, {{"Host", "b", "REPLACE"}}, true,
         ":method: GET\r\n:path: /\r\n:authority: b\r\nhost: h\r\naccept: x\r\n\r\n"},
        {"Host edits host in a response", false, {{"Host", "b", "REPLACE"}}, true,
         ":method: GET\r\n:path: /\r\n:authority: a\r\nhost: b\r\naccept: x\r\n\r\n"},
        {"append of a pseudo-header replaces it", true, {{":path", "/x", "APPEND"}}, true,
         ":method: GET\r\n:path: /x\r\n:authority: a\r\nhost: h\r\naccept: x\r\n\r\n"},
        {"append of a new pseudo-header goes first", true, {{":scheme", "https", "APPEND"}}, true,
         ":scheme: https\r\n:method: GET\r\n:path: /\r\n:authority: a\r\nhost: h\r\naccept: x\r\n\r\n"},
        {"append of a field goes last", true, {{"x-a", "1", "APPEND"}}, true,
         ":method: GET\r\n:path: /\r\n:authority: a\r\nhost: h\r\naccept: x\r\nx-a: 1\r\n\r\n"},
        {"remove of a pseudo-header does nothing", true, {{":path", "", "REMOVE"}}, false, request},
        {"replace of a pseudo-header with empty value does nothing", true, {{":path", "", "REPLACE"}}, false, request},
        {"remove ignores case", true, {{"ACCEPT", "", "REMOVE"}}, true,
         ":method: GET\r\n:path: /\r\n:authority: a\r\nhost: h\r\n\r\n"},
        {"value with NUL is refused", true, {{"x-a", std::string("1\0b", 3), "APPEND"}}, false, request},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string block = request;
        EXPECT_EQ(ApplyHeaderEditsToHttp2(block, c.entries, c.isRequest), c.changed);
        EXPECT_EQ(block, c.after);
    }
    std::string broken = "no colon here\r\n\r\n";
    EXPECT_FALSE(ApplyHeaderEditsToHttp2(broken, {{"x-a", "1", "APPEND"}}, true));
    EXPECT_EQ(broken, "no colon here\r\n\r\n");
    std::string empty;
    EXPECT_FALSE(ApplyHeaderEditsToHttp2(empty, {{"x-a", "1", "APPEND"}}, true));
}

// A response's stream holds its trailer block after the header block; the
// edits change the header block only and the trailers travel on untouched.
TEST(HeaderEdits, Http2ResponseEditsKeepTheTrailers) {
    const std::string head = ":status: 200\r\ncontent-type: text/plain\r\nx-old: 1\r\n\r\n";
    struct Case {
        const char* name;
        std::string trailers;
        std::vector<HeaderEditEntry> entries;
        std::string headAfter;
    } cases[] = {
        {"append before trailers", "grpc-status: 0\r\ngrpc-message: ok\r\n", {{"x-new", "2", "APPEND"}},
         ":status: 200\r\ncontent-type: text/plain\r\nx-old: 1\r\nx-new: 2\r\n\r\n"},
        {"remove leaves a trailer of the same name", "x-old: trailer\r\n", {{"x-old", "", "REMOVE"}},
         ":status: 200\r\ncontent-type: text/plain\r\n\r\n"},
        {"replace leaves a trailer of the same name", "x-old: trailer\r\n", {{"x-old", "9", "REPLACE"}},
         ":status: 200\r\ncontent-type: text/plain\r\nx-old: 9\r\n\r\n"},
        {"trailers with bare line ends", "a: 1\nb: 2\n", {{"x-new", "2", "APPEND"}},
         ":status: 200\r\ncontent-type: text/plain\r\nx-old: 1\r\nx-new: 2\r\n\r\n"},
        {"no trailers", "", {{"x-new", "2", "APPEND"}},
         ":status: 200\r\ncontent-type: text/plain\r\nx-old: 1\r\nx-new: 2\r\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string block = head + c.trailers;
        EXPECT_TRUE(ApplyHeaderEditsToHttp2(block, c.entries, false));
        EXPECT_EQ(block, c.headAfter + c.trailers);
    }
}

TEST(HeaderEdits, ModifierRulesReportEveryRuleThatChanged) {
    RulesProfile p("profile-1", "P");
    auto rule = [](int32_t id, const char* url, std::vector<HeaderEditEntry> req) {
        HttpModifierRule r;
        r.Id = id;
        r.Url = url;
        r.UrlMatch = 1;
        r.RequestHeaders = std::move(req);
        return r;
    };
    p.HttpModifierRules = {rule(4, "example", {{"X-A", "1", "APPEND"}}), rule(5, "", {{"X-Z", "1", "APPEND"}}),
                           rule(6, "EXAMPLE", {{"X-B", "2", "APPEND"}}), rule(7, "example", {{"X-C", "", "append"}})};
    RuleSetSnapshot s(p, 1);
    const std::string requestHead = "GET / HTTP/1.1\r\nHost: example.com\r\n";
    KitHeaderTexts texts{"GET / HTTP/1.1\r\n", "Host: example.com\r\n"};
    std::vector<int32_t> ids;
    ASSERT_TRUE(ApplyHttpModifierRules(requestHead, false, &s, kKitHttpRequest, texts, &ids));
    EXPECT_EQ(ids, (std::vector<int32_t>{4, 6}));
    EXPECT_EQ(texts.fields, "X-B: 2\r\nX-A: 1\r\nHost: example.com\r\n");
    KitHeaderTexts other{"X", "Y"};
    EXPECT_FALSE(ApplyHttpModifierRules(requestHead, false, &s, 999, other, &ids));
    EXPECT_FALSE(ApplyHttpModifierRules(requestHead, false, nullptr, kKitHttpRequest, other, &ids));
}

TEST(HeaderEdits, ValidationRefusesLineBreaksInEdits) {
    for (const char* value : {"a\rb", "a\nb", "a\0b"}) {
        RulesCatalog c;
        HttpModifierRule m;
        m.Id = 1;
        m.ResponseHeaders.push_back({"X", std::string(value, 3), "APPEND"});
        c.Profiles[0].HttpModifierRules.push_back(m);
        EXPECT_FALSE(c.Validate());
        // Received text with an escaped line break is refused as well; an
        // escaped NUL ("%00") is never decoded, so it cannot arrive that way.
        if (value[1] != '\0') {
            RulesCatalog back;
            EXPECT_FALSE(back.LoadFromXmlText(c.ToXmlText()));
            EXPECT_EQ(back.LoadStatus, RulesLoadStatus::Failed);
        }
    }
}

// A header name reaches live traffic as written: the catalog takes token
// names only (and HTTP/2 pseudo-headers: one colon, then a token).
TEST(HeaderEdits, ValidationTakesTokenNamesOnly) {
    struct Case {
        std::string name;
        bool valid;
    } cases[] = {{"X-Test", true}, {"a!#$%&'*+-.^_`|~9", true}, {":", false}, {"X Foo", false}, {"", false},
                 {"X\tA", false}, {"Caf\xc3\xa9", false}, {"(x)", false}, {"a\"b", false},
                 {":authority", true}, {"::path", false}, {"Host:", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsHeaderEditName(c.name), c.valid);
        RulesCatalog catalog;
        HttpModifierRule m;
        m.Id = 1;
        m.RequestHeaders.push_back({c.name, "v", "APPEND"});
        catalog.Profiles[0].HttpModifierRules.push_back(m);
        EXPECT_EQ(catalog.Validate(), c.valid);
    }
}

TEST(AutoResponder, RuleChoiceAndHeaderCompletion) {
    struct Case {
        const char* header;
        const char* completed;
    } cases[] = {{"HTTP/1.1 200 OK", "HTTP/1.1 200 OK\r\n\r\n"},
                 {"HTTP/1.1 200 OK\r\n", "HTTP/1.1 200 OK\r\n\r\n"},
                 {"HTTP/1.1 200 OK\r\n\r\n", "HTTP/1.1 200 OK\r\n\r\n"},
                 {"HTTP/1.1 200 OK\n", "HTTP/1.1 200 OK\n\r\n\r\n"}};
    for (const auto& c : cases) {
        AutoResponderRule r;
        r.Url = "x";
        r.UrlMatch = 1;
        r.ResponseHeader = c.header;
        AutoResponderMatch m;
        ASSERT_TRUE(MatchAutoResponderRule(r, "http://x/", m));
        EXPECT_EQ(m.ResponseHeaderText, c.completed);
    }
    RulesProfile p("profile-1", "P");
    AutoResponderRule noHeader, file, both;
    noHeader.Id = 1;
    noHeader.Url = "example";
    noHeader.UrlMatch = 1;
    noHeader.ResponseContent = "body";
    file = noHeader;
    file.Id = 2;
    file.ResponseHeader = "HTTP/1.1 200 OK";
    file.ResponseContent = "";
    file.ResponseFile = "/tmp/x";
    both = file;
    both.Id = 3;
    both.ResponseContent = "c";
    p.AutoResponderRules = {noHeader, file, both};
    RuleSetSnapshot s(p, 1);
    AutoResponderMatch m;
    ASSERT_TRUE(FindAutoResponderRule(&s, "GET / HTTP/1.1\r\nHost: example.com\r\n", false, m));
    ASSERT_NE(m.Rule, nullptr);
    EXPECT_EQ(m.Rule->Id, 2);
    EXPECT_EQ(m.UseResponseFile, 1);
    EXPECT_FALSE(MatchAutoResponderRule(s.Profile.AutoResponderRules[0], "http://example.com/", m));
    ASSERT_TRUE(MatchAutoResponderRule(s.Profile.AutoResponderRules[2], "http://example.com/", m));
    EXPECT_EQ(m.UseResponseFile, 0);
}

}  // namespace
}  // namespace corvane
