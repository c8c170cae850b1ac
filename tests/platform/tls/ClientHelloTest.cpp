#include "platform/tls/ClientHello.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/tls/TlsClientSession.h"

namespace corvane::tls {
namespace {

std::string U16(size_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xff)}; }
std::string U24(size_t v) { return std::string(1, static_cast<char>(v >> 16)) + U16(v & 0xffff); }

// A ClientHello handshake message written by hand, so the tests control
// every length field.
std::string HelloMessage(const std::string& sni, const std::vector<std::string>& alpn, bool withExtensions = true) {
    std::string body = U16(0x0303) + std::string(32, 'r');
    body += std::string(1, '\0');                  // session id
    body += U16(4) + "\x13\x01\xc0\x2f";           // cipher suites
    body += std::string("\x01\x00", 2);            // compression: null
    if (withExtensions) {
        std::string ext;
        ext += U16(0x000a) + U16(4) + U16(2) + U16(0x001d);  // an extension we skip
        if (!sni.empty()) {
            std::string entry = std::string(1, '\0') + U16(sni.size()) + sni;
            ext += U16(0) + U16(entry.size() + 2) + U16(entry.size()) + entry;
        }
        if (!alpn.empty()) {
            std::string list;
            for (const auto& p : alpn) list += std::string(1, static_cast<char>(p.size())) + p;
            ext += U16(16) + U16(list.size() + 2) + U16(list.size()) + list;
        }
        body += U16(ext.size()) + ext;
    }
    return std::string(1, '\x01') + U24(body.size()) + body;
}

// Wraps handshake bytes in handshake records of at most `fragment` bytes.
std::string Records(const std::string& handshake, size_t fragment = 16384) {
    std::string out;
    for (size_t pos = 0; pos < handshake.size(); pos += fragment) {
        std::string piece = handshake.substr(pos, fragment);
        out += std::string("\x16\x03\x01", 3) + U16(piece.size()) + piece;
    }
    return out;
}

// A ClientHello as OpenSSL writes it for our upstream sessions.
std::string OpenSslHello(const std::string& host, const std::vector<std::string>& alpn) {
    TlsTrustOptions trust;
    trust.caDir = "/nonexistent-for-test";
    auto ctx = TlsClientContext::Create(trust);
    if (!ctx) {
        // No trust store is needed to write a hello; fall back to defaults.
        ctx = TlsClientContext::Create();
    }
    if (!ctx) return {};
    auto session = TlsClientSession::Create(ctx.value(), host, alpn);
    return session ? session.value()->TakeCiphertext() : std::string();
}

void ExpectNeedMoreUntilComplete(const std::string& wire, const std::string& sni,
                                 const std::vector<std::string>& alpn) {
    for (size_t cut = 0; cut < wire.size(); ++cut) {
        auto info = ParseClientHello(std::string_view(wire).substr(0, cut));
        ASSERT_EQ(info.status, ClientHelloStatus::NeedMore) << "cut at " << cut << " of " << wire.size();
    }
    auto info = ParseClientHello(wire);
    ASSERT_EQ(info.status, ClientHelloStatus::Tls);
    EXPECT_EQ(info.serverName, sni);
    EXPECT_EQ(info.alpn, alpn);
    EXPECT_EQ(info.consumed, wire.size());
    // What follows the hello does not change the answer.
    auto more = ParseClientHello(wire + "\x17\x03\x03\x00\x01x");
    EXPECT_EQ(more.status, ClientHelloStatus::Tls);
    EXPECT_EQ(more.consumed, wire.size());
}

TEST(ClientHelloTest, ReadsServerNameAndAlpnFromARealHello) {
    const std::vector<std::string> alpn = {"h2", "http/1.1"};
    std::string wire = OpenSslHello("www.example.com", alpn);
    ASSERT_FALSE(wire.empty());
    ExpectNeedMoreUntilComplete(wire, "www.example.com", alpn);
    auto info = ParseClientHello(wire);
    EXPECT_EQ(info.recordVersion >> 8, 3);
    EXPECT_EQ(info.helloVersion, 0x0303);
}

TEST(ClientHelloTest, AHelloToAnAddressHasNoServerName) {
    std::string wire = OpenSslHello("192.0.2.1", {});
    ASSERT_FALSE(wire.empty());
    ExpectNeedMoreUntilComplete(wire, "", {});
}

TEST(ClientHelloTest, JoinsAHelloSplitAcrossRecords) {
    const std::vector<std::string> alpn = {"h2", "http/1.1"};
    std::string hello = HelloMessage("split.example", alpn);
    // 1-byte records split even the handshake header.
    for (size_t fragment : {size_t{1}, size_t{3}, size_t{50}, hello.size() - 1}) {
        SCOPED_TRACE(fragment);
        ExpectNeedMoreUntilComplete(Records(hello, fragment), "split.example", alpn);
    }
}

TEST(ClientHelloTest, AcceptsAHelloWithoutExtensions) {
    std::string wire = Records(HelloMessage("", {}, false));
    ExpectNeedMoreUntilComplete(wire, "", {});
}

TEST(ClientHelloTest, TellsOtherTrafficApartFromFewBytes) {
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"HTTP request", "GET / HTTP/1.1\r\n"},
        {"one garbage byte", "\x01"},
        {"SSLv2 style hello", std::string("\x80\x2e\x01\x03\x01", 5)},
        {"record major version 2", std::string("\x16\x02", 2)},
        {"record minor version 9", std::string("\x16\x03\x09", 3)},
        {"server hello", std::string("\x16\x03\x03\x00\x30\x02", 6)},
        {"application data record", std::string("\x17\x03\x03\x00\x10", 5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParseClientHello(c.bytes).status, ClientHelloStatus::NotTls);
    }
}

TEST(ClientHelloTest, RefusesBrokenHellos) {
    std::string good = HelloMessage("ok.example", {"h2"});
    std::string sniBody = HelloMessage("bad\x01name", {});
    std::string overlong = std::string("\x01", 1) + U24(kMaxClientHelloBytes + 1);
    std::string mixed = Records(good.substr(0, 10)) + std::string("\x17\x03\x03", 3) + U16(good.size() - 10) +
                        good.substr(10);
    std::string truncatedInside = good;
    truncatedInside[4 + 2 + 32] = '\x20';  // session id length runs past the hello
    std::string emptyAlpnName = HelloMessage("", {"h2"});
    emptyAlpnName[emptyAlpnName.size() - 3] = '\0';  // protocol length 0, then 2 stray bytes
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty record", std::string("\x16\x03\x01\x00\x00", 5)},
        {"record over 16 KiB", std::string("\x16\x03\x01\x40\x01\x01", 6)},
        {"hello over the cap", Records(overlong)},
        {"application data between fragments", mixed},
        {"control byte in the server name", Records(sniBody)},
        {"inner length past the end", Records(truncatedInside)},
        {"empty protocol name", Records(emptyAlpnName)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParseClientHello(c.bytes).status, ClientHelloStatus::Malformed);
    }
}

TEST(ClientHelloTest, TinyRecordsCannotStretchTheInputForever) {
    // 1-byte records of a hello that claims the largest allowed size.
    std::string header = std::string("\x01", 1) + U24(kMaxClientHelloBytes);
    std::string wire = Records(header + std::string(kMaxClientHelloBytes / 2, 'x'), 1);
    EXPECT_EQ(ParseClientHello(wire).status, ClientHelloStatus::Malformed);
}

// Random damage to real and hand-made hellos, cut at many offsets: the parser
// must never read out of bounds (ASan watches) and must stay consistent.
TEST(ClientHelloTest, SurvivesMutatedAndCutInput) {
    std::vector<std::string> seeds = {OpenSslHello("fuzz.example", {"h2", "http/1.1"}),
                                      Records(HelloMessage("fuzz.example", {"h2"}), 40)};
    std::mt19937 rng(12345);
    for (const auto& seed : seeds) {
        ASSERT_FALSE(seed.empty());
        for (int round = 0; round < 300; ++round) {
            std::string wire = seed;
            int flips = 1 + static_cast<int>(rng() % 4);
            for (int f = 0; f < flips; ++f) wire[rng() % wire.size()] = static_cast<char>(rng() & 0xff);
            for (size_t cut = 0; cut <= wire.size(); cut += 1 + rng() % 13) {
                auto info = ParseClientHello(std::string_view(wire).substr(0, cut));
                if (info.status == ClientHelloStatus::Tls) {
                    EXPECT_LE(info.consumed, cut);
                    EXPECT_LE(info.serverName.size(), 255u);
                }
            }
        }
    }
}

}  // namespace
}  // namespace corvane::tls
