// Addresses read with libcurl's URL parser, and the tokens of a request line.

#include <gtest/gtest.h>

#include <vector>

#include "platform/http/HttpToken.h"
#include "platform/http/UrlParts.h"

namespace corvane::http {
namespace {

TEST(SplitHttpUrlTest, ReadsHttpAndHttpsAddresses) {
    struct Case {
        const char* text;
        const char* url;
        const char* scheme;
        const char* host;
        int port;
        const char* path;
    };
    const Case cases[] = {
        {"http://example.com", "http://example.com/", "http", "example.com", 80, "/"},
        {"HTTPS://Example.com:8443/a/b?c=d#frag", "https://Example.com:8443/a/b?c=d#frag", "https", "Example.com", 8443,
         "/a/b?c=d"},
        {"example.com", "http://example.com/", "http", "example.com", 80, "/"},
        {"localhost:8080/x", "http://localhost:8080/x", "http", "localhost", 8080, "/x"},
        // "https://" later in the text does not make the request secure.
        {"h.example/?r=https://x", "http://h.example/?r=https://x", "http", "h.example", 80, "/?r=https://x"},
        {"http://[::1]:8080/", "http://[::1]:8080/", "http", "[::1]", 8080, "/"},
        {"https://[::1]/", "https://[::1]/", "https", "[::1]", 443, "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Result<UrlParts> parts = SplitHttpUrl(c.text);
        ASSERT_TRUE(parts.ok()) << parts.error();
        EXPECT_EQ(parts.value().Url, c.url);
        EXPECT_EQ(parts.value().Scheme, c.scheme);
        EXPECT_EQ(parts.value().Host, c.host);
        EXPECT_EQ(parts.value().Port, c.port);
        EXPECT_EQ(parts.value().Path, c.path);
    }
}

TEST(SplitHttpUrlTest, RefusesOtherSchemesAndBrokenText) {
    struct Case {
        std::string text;
        const char* says;
    };
    const Case cases[] = {
        {"ftp://example.com/", "not ftp://"},
        {"file:///etc/passwd", "not file://"},
        {"gopher://example.com/", "not gopher://"},
        {"http://", "cannot be read"},
        {"http://exa mple.com/", "cannot be read"},
        {"http://example.com/\r\nX: 1", "cannot be read"},
        {std::string("http://example.com/\0x", 21), "NUL"},
        {"http://example.com:99999/", "cannot be read"},
    };
    for (const Case& c : cases) {
        Result<UrlParts> parts = SplitHttpUrl(c.text);
        ASSERT_FALSE(parts.ok()) << c.text;
        EXPECT_NE(parts.error().find(c.says), std::string::npos) << parts.error();
    }
}

TEST(HttpTokenTest, MethodsAndNamesAreTokensAndValuesHoldNoLineBreaks) {
    for (const char* good : {"GET", "PATCH", "M-SEARCH", "X_Custom.1", "a!#$%&'*+-.^_`|~z"}) EXPECT_TRUE(IsHttpToken(good)) << good;
    for (const std::string& bad : std::vector<std::string>{"", "GET ", "A:B", "A\r\n", "(x)", "\"q\"", "caf\xC3\xA9", std::string("A\0", 2)})
        EXPECT_FALSE(IsHttpToken(bad)) << bad;
    EXPECT_TRUE(IsHeaderValueText(""));
    EXPECT_TRUE(IsHeaderValueText("a value; with\tTAB"));
    for (const std::string& bad : std::vector<std::string>{"a\rb", "a\nb", std::string("a\0b", 3)}) EXPECT_FALSE(IsHeaderValueText(bad));
}

}  // namespace
}  // namespace corvane::http
