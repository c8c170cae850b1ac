#include "ui/views/core/HtmlPreview.h"

#include <gtest/gtest.h>

#include <string>

#include "ui/model/HttpText.h"
#include "ui/views/core/HttpViewTables.h"
#include "views/ViewFixtures.h"

namespace corvane {
namespace {

using viewtest::MakeRecord;

const std::string kPolicy = kPreviewContentSecurityPolicy;

TEST(HtmlPreview, WritesWaitForTheLoadAndOnlyTheLastIsShown) {
    PendingHtmlWrite w;
    EXPECT_FALSE(w.Write("<p>1</p>", false).has_value());
    EXPECT_FALSE(w.Write("<p>2</p>", false).has_value());
    EXPECT_TRUE(w.IsPending());
    EXPECT_EQ(w.OnLoaded(), kPolicy + "<p>2</p>");
    EXPECT_FALSE(w.IsPending());
    EXPECT_FALSE(w.OnLoaded().has_value());  // the load of the written page itself

    EXPECT_EQ(w.Write("", true), kPolicy + "<html></html>");
}

TEST(HtmlPreview, AWriteWhenReadyDropsAnOlderWaitingOne) {
    PendingHtmlWrite w;
    EXPECT_FALSE(w.Write("old", false).has_value());
    EXPECT_EQ(w.Write("new", true), kPolicy + "new");
    EXPECT_FALSE(w.OnLoaded().has_value());
}

TEST(HtmlPreview, PolicyGoesFirstButAfterADoctype) {
    EXPECT_EQ(WrapPreviewPage("<html><script>x()</script></html>"), kPolicy + "<html><script>x()</script></html>");
    EXPECT_EQ(WrapPreviewPage("\xEF\xBB\xBF <!DOCTYPE html>\n<p>"), "\xEF\xBB\xBF <!DOCTYPE html>" + kPolicy + "\n<p>");
    EXPECT_EQ(WrapPreviewPage("<!doctype html"), kPolicy + "<!doctype html");
    EXPECT_NE(kPolicy.find("default-src 'none'"), std::string::npos);
}

TEST(HtmlPreview, OnlyThePreviewsOwnPageMayLoad) {
    EXPECT_TRUE(IsPreviewNavigationAllowed("about:blank"));
    for (const char* url : {"http://127.0.0.1:9/beacon", "file:///etc/passwd", "about:blank#x", "data:text/html,hi",
                            "javascript:alert(1)", ""})
        EXPECT_FALSE(IsPreviewNavigationAllowed(url)) << url;
}

TEST(HtmlPreview, SourceIsDecodedWithTheDeclaredCharsetElseLenientUtf8) {
    auto latin1 = MakeRecord("GET / HTTP/1.1\r\n\r\n", {},
                             "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=ISO-8859-1\r\n\r\n", "<p>caf\xe9</p>");
    EXPECT_EQ(BuildHtmlPreviewSource(latin1.get(), ViewSide::Response, false), "<p>caf\xC3\xA9</p>");
    auto undeclared =
        MakeRecord("GET / HTTP/1.1\r\n\r\n", {}, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n", "<p>caf\xe9</p>");
    EXPECT_EQ(BuildHtmlPreviewSource(undeclared.get(), ViewSide::Response, false), "<p>caf\xEF\xBF\xBD</p>");
    EXPECT_EQ(BuildHtmlPreviewSource(undeclared.get(), ViewSide::Response, true), "");
    EXPECT_EQ(BuildHtmlPreviewSource(nullptr, ViewSide::Response, false), "");

    auto big = MakeRecord("GET / HTTP/1.1\r\n\r\n", {}, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n",
                          std::string(kMaxBodyTextBytes + 1, 'a'));
    EXPECT_EQ(BuildHtmlPreviewSource(big.get(), ViewSide::Response, false), kContentTooLargeToFormat);
}

}  // namespace
}  // namespace corvane
