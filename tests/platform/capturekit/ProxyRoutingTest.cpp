#include "platform/capturekit/ProxyRouting.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane::kit {
namespace {

TEST(ProxyRoutingTest, AuthoritiesSplitIntoHostAndPort) {
    const struct {
        const char* authority;
        bool ok;
        const char* host;
        uint16_t port;
    } cases[] = {
        {"example.com", true, "example.com", 443},
        {"example.com:8443", true, "example.com", 8443},
        {"[::1]:8080", true, "::1", 8080},
        {"[::1]", true, "::1", 443},
        {"[::1]8080", false, "", 0},
        {"[::1", false, "", 0},
        {"example.com:0", false, "", 0},
        {"example.com:65536", false, "", 0},
        {"example.com:12a", false, "", 0},
        {"example.com:", true, "example.com", 443},
        {":443", false, "", 0},
        {"user@example.com:443", false, "", 0},
        {"exa mple.com:443", false, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.authority);
        std::string host;
        uint16_t port = 0;
        ASSERT_EQ(SplitAuthority(c.authority, 443, host, port), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(port, c.port);
    }
}

TEST(ProxyRoutingTest, AbsoluteTargetsGiveAuthorityAndOriginForm) {
    const struct {
        const char* target;
        bool ok;
        const char* authority;
        const char* path;
    } cases[] = {
        {"http://a.test/x?y", true, "a.test", "/x?y"},
        {"HTTP://a.test:81", true, "a.test:81", "/"},
        {"http://a.test?q", true, "a.test", "/?q"},
        {"http://user:pw@a.test/p", true, "a.test", "/p"},
        {"https://a.test/", false, "", ""},
        {"/relative", false, "", ""},
        {"http:///nohost", false, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        std::string authority, path;
        ASSERT_EQ(SplitAbsoluteTarget(c.target, authority, path), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(authority, c.authority);
        EXPECT_EQ(path, c.path);
    }
}

TEST(ProxyRoutingTest, TargetIsPeekedOnlyOnceTheFirstLineIsWhole) {
    std::string_view target;
    EXPECT_FALSE(PeekTarget("GET http://a.test/ HT", target));
    ASSERT_TRUE(PeekTarget("GET http://a.test/ HTTP/1.1\r\nHo", target));
    EXPECT_EQ(target, "http://a.test/");
    ASSERT_TRUE(PeekTarget("GARBAGE\r\n", target));
    EXPECT_EQ(target, "");
    // A line that a lone CR ends is whole too (and then refused); a CR as
    // the last byte may still be the start of CRLF.
    EXPECT_FALSE(PeekTarget("GET http://a.test/ HTTP/1.1\r", target));
    ASSERT_TRUE(PeekTarget("GET http://a.test/ HTTP/1.1\rHost: a.test\r\r", target));
    EXPECT_EQ(target, "http://a.test/");
}

TEST(ProxyRoutingTest, TunnelProtocolFollowsTheFirstBytesAndTheFilters) {
    const std::string hello("\x16\x03\x01\x00\x05", 5);
    const std::string preface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
    TunnelFacts all;
    all.interceptTls = all.http2 = all.reportHttp = true;
    TunnelFacts spoke = all;
    spoke.serverSpoke = true;
    TunnelFacts decided = all;
    decided.tlsDecided = true;
    TunnelFacts none;
    const struct {
        const char* name;
        std::string bytes;
        TunnelFacts facts;
        TunnelProtocol expected;
    } cases[] = {
        {"ClientHello with interception on", hello, all, TunnelProtocol::Tls},
        {"ClientHello without interception", hello, none, TunnelProtocol::Raw},
        {"ClientHello after the server spoke", hello, spoke, TunnelProtocol::Raw},
        {"ClientHello once decided", hello, decided, TunnelProtocol::Raw},
        {"whole HTTP/2 preface", preface, all, TunnelProtocol::Http2},
        {"start of the preface", "PRI * HT", all, TunnelProtocol::Undecided},
        {"preface without the HTTP/2 filter", preface.substr(0, 8), none, TunnelProtocol::Raw},
        {"HTTP/1 request", "GET / HTTP/1.1\r\n", all, TunnelProtocol::Http1},
        {"HTTP/1 after the server spoke", "GET / HTTP/1.1\r\n", spoke, TunnelProtocol::Raw},
        {"anything else unreported", "SSH-2.0-x\r\n", none, TunnelProtocol::Raw},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChooseTunnelProtocol(c.bytes, c.facts), c.expected);
    }
}

TEST(ProxyRoutingTest, ServerFirstBytesMayStillBeHttp2Settings) {
    EXPECT_TRUE(MaySettleAsHttp2Settings(std::string("\x00\x00", 2)));
    EXPECT_TRUE(MaySettleAsHttp2Settings(std::string("\x00\x00\x06\x04\x00\x00\x00\x00\x00", 9)));
    EXPECT_FALSE(MaySettleAsHttp2Settings(std::string("\x00\x00\x05\x04", 4)));   // not a multiple of six
    EXPECT_FALSE(MaySettleAsHttp2Settings(std::string("\x00\x00\x06\x01", 4)));   // not SETTINGS
    EXPECT_FALSE(MaySettleAsHttp2Settings("220 smtp.example ESMTP\r\n"));
}

}  // namespace
}  // namespace corvane::kit
