#include "platform/capturekit/h2ws/WebSocketLayer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace corvane::kit {
namespace {

// Frames built by hand, independent of the layer's own encoder.
std::string Frame(int opcode, std::string_view payload, bool fin = true, bool rsv1 = false,
                  const char* mask = nullptr, int lengthForm = 0) {
    std::string f;
    f.push_back(static_cast<char>((fin ? 0x80 : 0) | (rsv1 ? 0x40 : 0) | opcode));
    char m = mask ? char(0x80) : 0;
    size_t n = payload.size();
    int form = lengthForm ? lengthForm : (n <= 125 ? 7 : n <= 0xffff ? 16 : 64);
    if (form == 7) {
        f.push_back(static_cast<char>(m | n));
    } else if (form == 16) {
        f.push_back(static_cast<char>(m | 126));
        f.push_back(static_cast<char>(n >> 8));
        f.push_back(static_cast<char>(n & 0xff));
    } else {
        f.push_back(static_cast<char>(m | 127));
        for (int i = 7; i >= 0; --i) f.push_back(static_cast<char>((uint64_t(n) >> (8 * i)) & 0xff));
    }
    if (mask) f.append(mask, 4);
    for (size_t i = 0; i < n; ++i) f.push_back(static_cast<char>(payload[i] ^ (mask ? mask[i % 4] : 0)));
    return f;
}

const char kMask[] = {0x37, char(0xfa), 0x21, 0x3d};

// JSON as a hot-reload channel sends it: numbers from a linear congruential
// sequence, so it compresses about fivefold and one message shares no long
// run with the one before it in the window.
std::string OrdinaryJson(size_t n, uint32_t seed) {
    uint32_t x = seed * 2654435761u + 1;
    std::string s = "{\"seq\":" + std::to_string(seed) + ",\"updates\":[";
    while (s.size() < n) {
        x = x * 1103515245u + 12345u;
        s += "{\"path\":\"/src/m" + std::to_string(x % 613) + ".tsx\",\"hash\":\"" + std::to_string(x) +
             "\",\"line\":" + std::to_string((x >> 16) % 5000) + "},";
    }
    s.resize(n);
    return s;
}

// permessage-deflate as a peer does it: raw deflate, sync flush per message, tail cut off.
class Compressor {
public:
    explicit Compressor(int bits = 15) { deflateInit2(&z_, 6, Z_DEFLATED, -bits, 8, Z_DEFAULT_STRATEGY); }
    ~Compressor() { deflateEnd(&z_); }
    std::string Message(std::string_view text, bool cutTail = true) {
        std::string out;
        z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
        z_.avail_in = static_cast<uInt>(text.size());
        char buf[4096];
        do {
            z_.next_out = reinterpret_cast<Bytef*>(buf);
            z_.avail_out = sizeof buf;
            deflate(&z_, Z_SYNC_FLUSH);
            out.append(buf, sizeof buf - z_.avail_out);
        } while (z_.avail_out == 0);
        if (cutTail) out.resize(out.size() - 4);
        return out;
    }

private:
    z_stream z_{};
};

class Decompressor {
public:
    Decompressor() { inflateInit2(&z_, -15); }
    ~Decompressor() { inflateEnd(&z_); }
    // Whole message: the compressed payload of all its frames.
    bool Message(std::string compressed, std::string& out) {
        compressed.append("\x00\x00\xff\xff", 4);
        z_.next_in = reinterpret_cast<Bytef*>(compressed.data());
        z_.avail_in = static_cast<uInt>(compressed.size());
        char buf[4096];
        while (true) {
            z_.next_out = reinterpret_cast<Bytef*>(buf);
            z_.avail_out = sizeof buf;
            int rc = inflate(&z_, Z_SYNC_FLUSH);
            out.append(buf, sizeof buf - z_.avail_out);
            if (rc == Z_BUF_ERROR || z_.avail_in == 0) return true;
            if (rc != Z_OK) return false;
        }
    }

private:
    z_stream z_{};
};

// A frame as the handler sees it: "type opcode payload |lines".
std::string Describe(const KitObject& o) {
    return std::to_string(o.type()) + " [" + o.stream(0)->readAll() + "] " + o.stream(1)->readAll();
}

std::string Lines(int opcode, int mask, int compress, int final, size_t wire) {
    return "OPCODE: " + std::to_string(opcode) + "\r\nMASK: " + std::to_string(mask) + "\r\nCOMPRESS: " +
           std::to_string(compress) + "\r\nFINAL: " + std::to_string(final) + "\r\nWIRE_SIZE: " +
           std::to_string(wire) + "\r\n";
}

struct FeedRun {
    std::vector<std::string> objects;
    std::string relayed;  // bytes the layer sends on, every frame released unedited
    std::string error;
};

// Feeds `bytes` from one side in the given pieces, releasing each frame as posted back unedited.
FeedRun Feed(WebSocketLayer& layer, WebSocketSide from, const std::vector<std::string_view>& pieces) {
    FeedRun run;
    for (auto piece : pieces) {
        std::vector<std::unique_ptr<KitObject>> frames;
        Status st = layer.Receive(from, piece, frames);
        for (auto& f : frames) {
            run.objects.push_back(Describe(*f));
            auto out = layer.Release(from, f.get());
            if (!out.ok()) {
                run.error = out.error();
                return run;
            }
            run.relayed += out.value();
        }
        if (!st.ok()) {
            run.error = st.error();
            return run;
        }
    }
    return run;
}

struct SplitCase {
    const char* name;
    WebSocketSide from;
    bool deflate;
    std::string bytes;
    std::vector<std::string> expected;
};

std::vector<SplitCase> SplitCases() {
    std::vector<SplitCase> cases;
    std::string big(70000, 'x');
    for (size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 26);
    cases.push_back({"masked text, binary and close from the client", WebSocketSide::Client, false,
                     Frame(1, "hello", true, false, kMask) + Frame(2, std::string("\x00\x01\x02", 3), true, false, kMask) +
                         Frame(8, "\x03\xe8" "bye", true, false, kMask),
                     {"204 [hello] " + Lines(1, 1, 0, 1, 11), "204 [" + std::string("\x00\x01\x02", 3) + "] " + Lines(2, 1, 0, 1, 9),
                      "204 [\x03\xe8" "bye] " + Lines(8, 1, 0, 1, 11)}});
    cases.push_back({"fragmented server message with a ping in between", WebSocketSide::Server, false,
                     Frame(1, "frag", false) + Frame(9, "p") + Frame(0, "ment", false) + Frame(0, "ed") + Frame(10, ""),
                     {"205 [frag] " + Lines(1, 0, 0, 0, 6), "205 [p] " + Lines(9, 0, 0, 1, 3),
                      "205 [ment] " + Lines(0, 0, 0, 0, 6), "205 [ed] " + Lines(0, 0, 0, 1, 4),
                      "205 [] " + Lines(10, 0, 0, 1, 2)}});
    cases.push_back({"16-bit and 64-bit lengths", WebSocketSide::Server, false,
                     Frame(2, std::string(300, 'q')) + Frame(2, big),
                     {"205 [" + std::string(300, 'q') + "] " + Lines(2, 0, 0, 1, 304),
                      "205 [" + big + "] " + Lines(2, 0, 0, 1, big.size() + 10)}});
    Compressor c;
    std::string m1 = c.Message("compressible compressible compressible");
    std::string m2 = c.Message("compressible again");  // refers back into the first message
    Compressor frag;
    std::string whole = frag.Message("first half|second half");
    size_t cut = whole.size() / 2;
    cases.push_back({"compressed messages with context takeover, one fragmented", WebSocketSide::Client, true,
                     Frame(1, m1, true, true, kMask) + Frame(9, "ping", true, false, kMask) +
                         Frame(1, m2, true, true, kMask) + Frame(1, whole.substr(0, cut), false, true, kMask) +
                         Frame(0, whole.substr(cut), true, false, kMask),
                     {"204 [compressible compressible compressible] " + Lines(1, 1, 1, 1, 6 + m1.size()),
                      "204 [ping] " + Lines(9, 1, 0, 1, 10), "204 [compressible again] " + Lines(1, 1, 1, 1, 6 + m2.size()),
                      "FRAG", "FRAG"}});
    return cases;
}

TEST(WebSocketLayerTest, FramesAreTheSameWhereverTheBytesAreCut) {
    for (const auto& c : SplitCases()) {
        SCOPED_TRACE(c.name);
        WebSocketDeflate deflate;
        deflate.enabled = c.deflate;
        WebSocketLayer whole(deflate);
        FeedRun reference = Feed(whole, c.from, {c.bytes});
        ASSERT_EQ(reference.error, "");
        EXPECT_EQ(reference.relayed, c.bytes) << "unedited frames go on unchanged";
        ASSERT_EQ(reference.objects.size(), c.expected.size());
        std::string fragments;
        for (size_t i = 0; i < c.expected.size(); ++i) {
            if (c.expected[i] == "FRAG") {
                fragments += reference.objects[i].substr(5, reference.objects[i].find(']') - 5);
                EXPECT_NE(reference.objects[i].find("COMPRESS: 1"), std::string::npos);
            } else {
                EXPECT_EQ(reference.objects[i], c.expected[i]);
            }
        }
        if (c.deflate) {
            EXPECT_EQ(fragments, "first half|second half");
        }
        // Every single cut (on the long input: around every frame head and a
        // stride through the payload), and every pair of cuts on the short inputs.
        for (size_t i = 1; i < c.bytes.size(); ++i) {
            if (c.bytes.size() > 4096 && i > 400 && i + 64 < c.bytes.size() && i % 1009 != 0) continue;
            WebSocketLayer layer(deflate);
            std::string_view all(c.bytes);
            FeedRun run = Feed(layer, c.from, {all.substr(0, i), all.substr(i)});
            ASSERT_EQ(run.objects, reference.objects) << "cut at " << i;
            ASSERT_EQ(run.relayed, c.bytes);
        }
        if (c.bytes.size() < 200) {
            for (size_t i = 1; i < c.bytes.size(); ++i)
                for (size_t j = i; j < c.bytes.size(); ++j) {
                    WebSocketLayer layer(deflate);
                    std::string_view all(c.bytes);
                    FeedRun run = Feed(layer, c.from, {all.substr(0, i), all.substr(i, j - i), all.substr(j)});
                    ASSERT_EQ(run.objects, reference.objects) << "cuts at " << i << "," << j;
                }
        }
    }
}

TEST(WebSocketLayerTest, NoContextTakeoverResetsTheInflaterPerMessage) {
    WebSocketDeflate deflate;
    deflate.enabled = true;
    deflate.serverNoContextTakeover = true;
    std::string bytes;
    for (int i = 0; i < 3; ++i) {
        Compressor fresh;  // the server starts every message from an empty window
        bytes += Frame(1, fresh.Message("same text each time"), true, true);
    }
    WebSocketLayer layer(deflate);
    FeedRun run = Feed(layer, WebSocketSide::Server, {bytes});
    ASSERT_EQ(run.error, "");
    ASSERT_EQ(run.objects.size(), 3u);
    for (const auto& o : run.objects) EXPECT_EQ(o.substr(0, 26), "205 [same text each time] ");
}

TEST(WebSocketLayerTest, EditedFramesAreFramedAnewAndLaterCompressedMessagesStayReadable) {
    WebSocketDeflate deflate;
    deflate.enabled = true;
    WebSocketLayer layer(deflate);
    Compressor c;
    std::vector<std::string> texts = {"alpha alpha alpha", "alpha beta", "alpha gamma alpha beta"};
    Decompressor receiver;
    for (size_t i = 0; i < texts.size(); ++i) {
        std::vector<std::unique_ptr<KitObject>> frames;
        ASSERT_TRUE(layer.Receive(WebSocketSide::Client, Frame(1, c.Message(texts[i]), true, true, kMask), frames).ok());
        ASSERT_EQ(frames.size(), 1u);
        std::string expected = texts[i];
        if (i == 1) {  // the handler edits the second message
            expected = "edited!";
            frames[0]->stream(0)->reset();
            frames[0]->stream(0)->write(expected);
        }
        auto out = layer.Release(WebSocketSide::Client, frames[0].get());
        ASSERT_TRUE(out.ok());
        const std::string& wire = out.value();
        // What the server sees: a masked compressed frame whose text inflates right
        // against everything it has inflated before.
        ASSERT_GE(wire.size(), 6u);
        EXPECT_EQ(uint8_t(wire[0]), 0xC1);
        ASSERT_TRUE(uint8_t(wire[1]) & 0x80);
        size_t len = uint8_t(wire[1]) & 0x7f;
        ASSERT_LT(len, 126u);
        std::string payload = wire.substr(6);
        for (size_t k = 0; k < payload.size(); ++k) payload[k] = static_cast<char>(payload[k] ^ wire[2 + k % 4]);
        std::string text;
        ASSERT_TRUE(receiver.Message(payload, text));
        EXPECT_EQ(text, expected);
    }
}

TEST(WebSocketLayerTest, EditedPlainFrameGetsTheNewPayloadAndAFreshMask) {
    WebSocketLayer layer;
    std::vector<std::unique_ptr<KitObject>> frames;
    ASSERT_TRUE(layer.Receive(WebSocketSide::Client, Frame(1, "abc", true, false, kMask), frames).ok());
    ASSERT_TRUE(layer.Receive(WebSocketSide::Server, Frame(2, "xyz"), frames).ok());
    frames[0]->stream(0)->reset();
    frames[0]->stream(0)->write(std::string(200, 'z'));
    auto toServer = layer.Release(WebSocketSide::Client, frames[0].get());
    ASSERT_TRUE(toServer.ok());
    const std::string& w = toServer.value();
    ASSERT_EQ(w.size(), 2u + 2 + 4 + 200);
    EXPECT_EQ(uint8_t(w[0]), 0x81);
    EXPECT_EQ(uint8_t(w[1]), 0x80 | 126);
    for (size_t k = 0; k < 200; ++k) ASSERT_EQ(char(w[8 + k] ^ w[4 + k % 4]), 'z');
    // Dropped: nothing goes on.
    auto toClient = layer.Release(WebSocketSide::Server, nullptr);
    ASSERT_TRUE(toClient.ok());
    EXPECT_EQ(toClient.value(), "");
    EXPECT_FALSE(layer.Release(WebSocketSide::Server, nullptr).ok()) << "nothing left to release";
}

TEST(WebSocketLayerTest, BadInputEndsTheConnection) {
    std::string broken = "\xff\xff\xff\xff garbage";
    struct Case {
        const char* name;
        WebSocketSide from;
        bool deflate;
        std::string bytes;
        const char* error;
        size_t reported = 1;  // frames before the fault
    };
    const Case cases[] = {
        {"unmasked client frame", WebSocketSide::Client, false, Frame(1, "hi"), "unmasked"},
        {"masked server frame", WebSocketSide::Server, false, Frame(1, "hi", true, false, kMask), "masked frame"},
        {"frame over the cap", WebSocketSide::Server, false, Frame(2, std::string(1025, 'a')), "over the cap"},
        {"length announced over the cap, no payload yet", WebSocketSide::Server, false,
         std::string("\x82\x7f\x00\x00\x00\x01\x00\x00\x00\x00", 10), "over the cap"},
        {"16-bit form for 100 bytes", WebSocketSide::Server, false, Frame(2, std::string(100, 'a'), true, false, nullptr, 16),
         "shortest form"},
        {"64-bit form for 1000 bytes", WebSocketSide::Server, false,
         Frame(2, std::string(1000, 'a'), true, false, nullptr, 64), "shortest form"},
        {"ping of 126 bytes", WebSocketSide::Server, false, Frame(9, std::string(126, 'p')), "control frame"},
        {"fragmented close", WebSocketSide::Server, false, Frame(8, "", false), "control frame"},
        {"continuation without a message", WebSocketSide::Server, false, Frame(0, "x"), "continuation"},
        {"new message inside a fragmented one", WebSocketSide::Server, false, Frame(1, "a", false) + Frame(1, "b"),
         "inside a fragmented", 2},
        {"compressed without the extension", WebSocketSide::Server, false, Frame(1, "x", true, true), "without permessage"},
        {"reserved bit 2", WebSocketSide::Server, false, std::string("\xa1\x01x", 3), "reserved"},
        {"opcode 3", WebSocketSide::Server, false, Frame(3, "x"), "unknown opcode"},
        {"broken compressed message", WebSocketSide::Server, true, Frame(1, broken, true, true), "broken compressed"},
    };
    WebSocketLimits limits;
    limits.maxFramePayload = 1024;
    limits.maxMessageBytes = 4096;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WebSocketDeflate deflate;
        deflate.enabled = c.deflate;
        WebSocketLayer layer(deflate, limits);
        // A good frame first: it is still reported; nothing after the bad one is.
        std::string good = c.from == WebSocketSide::Client ? Frame(1, "ok", true, false, kMask) : Frame(1, "ok");
        std::vector<std::unique_ptr<KitObject>> frames;
        Status st = layer.Receive(c.from, good + c.bytes + good, frames);
        ASSERT_FALSE(st.ok());
        EXPECT_NE(st.error().find(c.error), std::string::npos) << st.error();
        EXPECT_EQ(frames.size(), c.reported);
        EXPECT_TRUE(layer.failed());
        EXPECT_FALSE(layer.Receive(c.from, good, frames).ok());
    }
}

// A message that inflates past the cap is no fault of the connection: it
// goes on byte for byte, is reported as it came (still compressed, marked not
// decoded), and the messages after it, which refer back into it, still decode.
TEST(WebSocketLayerTest, MessagePastTheInflateCapGoesOnAsReceived) {
    WebSocketLimits limits;
    limits.maxMessageBytes = 4096;
    WebSocketDeflate deflate;
    deflate.enabled = true;
    std::string bomb(5000, 'a');
    for (size_t i = 0; i < bomb.size(); i += 11) bomb[i] = static_cast<char>('a' + i % 23);
    Compressor c;
    std::string m1 = c.Message("small first");
    std::string m2 = c.Message(bomb);
    std::string half = m2.substr(0, m2.size() / 2), rest = m2.substr(m2.size() / 2);
    std::string m3 = c.Message(bomb.substr(0, 300) + " and then");  // refers back into the large one
    const std::string wire = Frame(1, m1, true, true) + Frame(1, half, false, true) + Frame(0, rest, true) +
                             Frame(1, m3, true, true);
    for (size_t cut : {wire.size(), size_t(7), wire.size() / 2}) {
        SCOPED_TRACE(cut);
        WebSocketLayer layer(deflate, limits);
        FeedRun run = Feed(layer, WebSocketSide::Server,
                           {std::string_view(wire).substr(0, cut), std::string_view(wire).substr(cut)});
        EXPECT_EQ(run.error, "");
        EXPECT_FALSE(layer.failed());
        EXPECT_EQ(run.relayed, wire);
        ASSERT_EQ(run.objects.size(), 4u);
        EXPECT_EQ(run.objects[0], "205 [small first] " + Lines(1, 0, 1, 1, 2 + m1.size()));
        const std::string undecoded = "COMPRESS: 1\r\nDECODED: 0\r\n";
        // The first part fits the cap when it arrives alone; the part that passes it is reported as it came.
        EXPECT_NE(run.objects[2].find("[" + rest + "]"), std::string::npos);
        EXPECT_NE(run.objects[2].find(undecoded), std::string::npos);
        EXPECT_EQ(run.objects[3], "205 [" + bomb.substr(0, 300) + " and then] " +
                                      Lines(1, 0, 1, 1, (m3.size() <= 125 ? 2 : 4) + m3.size()));
    }
}

// Every connection's inflated messages draw on one budget while their frames
// wait for release (twice their size: the handler reads a copy): past it a
// message is reported as received, and the share comes back with the release.
TEST(WebSocketLayerTest, InflatedBytesDrawOnTheSharedBudget) {
    ByteBudget budget(20000);
    WebSocketLimits limits;
    limits.inflateBudget = &budget;
    WebSocketDeflate deflate;
    deflate.enabled = true;
    WebSocketLayer first(deflate, limits), second(deflate, limits);
    Compressor a, b;
    std::vector<std::unique_ptr<KitObject>> held, frames;
    ASSERT_TRUE(first.Receive(WebSocketSide::Server, Frame(2, a.Message(OrdinaryJson(8000, 1)), true, true), held).ok());
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0]->stream(0)->size(), 8000u);
    EXPECT_EQ(budget.held(), 16000u);

    const std::string over = b.Message(OrdinaryJson(5000, 2));
    ASSERT_TRUE(second.Receive(WebSocketSide::Server, Frame(2, over, true, true), frames).ok());
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0]->stream(0)->readAll(), over);
    EXPECT_NE(frames[0]->stream(1)->readAll().find("DECODED: 0"), std::string::npos);
    ASSERT_TRUE(second.Release(WebSocketSide::Server, frames[0].get()).ok());
    EXPECT_EQ(budget.held(), 16000u);

    ASSERT_TRUE(first.Release(WebSocketSide::Server, held[0].get()).ok());
    EXPECT_EQ(budget.held(), 0u);
    frames.clear();
    ASSERT_TRUE(second.Receive(WebSocketSide::Server, Frame(2, b.Message(OrdinaryJson(5000, 3)), true, true), frames).ok());
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0]->stream(0)->readAll(), OrdinaryJson(5000, 3));
    EXPECT_EQ(budget.held(), 10000u);
    ASSERT_TRUE(second.Release(WebSocketSide::Server, frames[0].get()).ok());
    EXPECT_EQ(budget.held(), 0u);
}

// The desktop side keeps every message it is handed, so a message is
// decoded only while it inflates no more than the ordinary for its
// compressed size. A long channel of ordinary messages, past any bound over
// the connection's life (64 MiB each way here), stays decoded; a bomb among
// them goes on as received, still compressed, while its bytes still pass
// through the window, so the next message (which refers back to them) is
// decoded whole.
TEST(WebSocketLayerTest, OrdinaryMessagesStayDecodedAndOnlyABombIsKeptAsReceived) {
    WebSocketDeflate deflate;
    deflate.enabled = true;
    WebSocketLayer layer(deflate);
    Compressor compressor;
    constexpr size_t kSize = 30000;
    constexpr int kMessages = 2300;  // 69 MB inflated
    const std::string bomb(1 << 20, '\0');
    std::vector<int> asReceived;
    uint64_t decodedBytes = 0;
    for (int i = 0; i < kMessages; ++i) {
        // The bomb, then a message that refers back to its zeros.
        std::string text = i == 1000 ? bomb : OrdinaryJson(kSize, static_cast<uint32_t>(i));
        if (i == 1001) text += std::string(4096, '\0');
        const std::string wire = compressor.Message(text);
        std::vector<std::unique_ptr<KitObject>> frames;
        ASSERT_TRUE(layer.Receive(WebSocketSide::Server, Frame(1, wire, true, true), frames).ok()) << i;
        ASSERT_EQ(frames.size(), 1u);
        const bool decoded = frames[0]->stream(1)->readAll().find("DECODED: 0") == std::string::npos;
        const std::string payload = frames[0]->stream(0)->readAll();
        if (decoded) {
            ASSERT_TRUE(payload == text) << "message " << i << " decoded otherwise";
            decodedBytes += payload.size();
        } else {
            asReceived.push_back(i);
            EXPECT_TRUE(payload == wire) << "message " << i << " kept as received";
        }
        ASSERT_TRUE(layer.Release(WebSocketSide::Server, frames[0].get()).ok());
    }
    EXPECT_EQ(asReceived, std::vector<int>{1000});
    EXPECT_GT(decodedBytes, uint64_t{64} << 20);
}

// A fragmented message is judged on the compressed bytes of its frames so
// far: an ordinary first frame is decoded, and a bomb in a later frame is
// kept as received from there on.
TEST(WebSocketLayerTest, ABombInALaterFrameOfAMessageIsKeptAsReceivedFromThere) {
    WebSocketDeflate deflate;
    deflate.enabled = true;
    WebSocketLayer layer(deflate);
    Compressor compressor;
    const std::string ordinary = OrdinaryJson(20000, 7);
    const std::string firstWire = compressor.Message(ordinary, false);
    const std::string bombWire = compressor.Message(std::string(1 << 20, 'z'));
    std::vector<std::unique_ptr<KitObject>> frames;
    ASSERT_TRUE(layer.Receive(WebSocketSide::Server, Frame(1, firstWire, false, true) + Frame(0, bombWire, true), frames)
                    .ok());
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_TRUE(frames[0]->stream(0)->readAll() == ordinary);
    EXPECT_EQ(frames[0]->stream(1)->readAll().find("DECODED: 0"), std::string::npos);
    EXPECT_TRUE(frames[1]->stream(0)->readAll() == bombWire);
    EXPECT_NE(frames[1]->stream(1)->readAll().find("DECODED: 0"), std::string::npos);
}

// Bomb after bomb: what is not kept is inflated only while the direction's
// inflated bytes stay within the ratio kept decoded of its wire bytes (and
// the allowance to follow the window beyond it), so the work a peer causes
// follows what it sends. A sender that keeps its window loses decoding for
// the rest of the connection once that is spent; one that starts every
// message afresh has its next ordinary message decoded again, as nothing
// refers back to a message not inflated.
TEST(WebSocketLayerTest, MessagesNotKeptAreInflatedNoFurtherThanTheWireAllows) {
    constexpr int kBombs = 200;
    constexpr uint64_t kFollow = 256u << 10;
    constexpr uint64_t kStep = 16u << 10;  // the most the inflater makes before it is stopped
    const std::string bomb(1 << 20, '\0');
    const std::string ordinary = OrdinaryJson(20000, 3);
    const struct {
        const char* name;
        bool noContextTakeover;
        bool lastDecoded;
    } cases[] = {{"the sender keeps its window", false, false}, {"every message starts afresh", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WebSocketDeflate deflate;
        deflate.enabled = true;
        deflate.serverNoContextTakeover = c.noContextTakeover;
        WebSocketLimits limits;
        limits.inflatedToFollowWindow = kFollow;
        auto compressor = std::make_unique<Compressor>();
        std::string wire;
        std::vector<std::string> messages;
        uint64_t payloadBytes = 0;
        for (int i = 0; i <= kBombs; ++i) {
            if (c.noContextTakeover) compressor = std::make_unique<Compressor>();
            messages.push_back(compressor->Message(i < kBombs ? std::string_view(bomb) : std::string_view(ordinary)));
            payloadBytes += messages.back().size();
            wire += Frame(1, messages.back(), true, true);
        }
        WebSocketLayer layer(deflate, limits);
        FeedRun run = Feed(layer, WebSocketSide::Server, {wire});
        EXPECT_EQ(run.error, "");
        EXPECT_EQ(run.relayed, wire);
        ASSERT_EQ(run.objects.size(), size_t{kBombs + 1});
        for (int i = 0; i < kBombs; ++i)
            ASSERT_EQ(run.objects[i].find("[" + messages[i] + "]"), 4u) << "bomb " << i << " kept as received";
        const bool lastDecoded = run.objects.back().find("DECODED: 0") == std::string::npos;
        EXPECT_EQ(lastDecoded, c.lastDecoded);
        EXPECT_EQ(run.objects.back().find("[" + (lastDecoded ? ordinary : messages.back()) + "]"), 4u);
        const uint64_t most = c.noContextTakeover
                                  ? InflatedKeepAllowance(payloadBytes) + (kBombs + 1) * kStep
                                  : InflatedKeepAllowance(payloadBytes) + kFollow + kStep;
        EXPECT_LE(layer.inflatedBytes(WebSocketSide::Server), most)
            << "of " << kBombs << " MiB the bombs inflate to";
    }
}

TEST(WebSocketLayerTest, FrameAtTheCapPasses) {
    WebSocketLimits limits;
    limits.maxFramePayload = 1024;
    WebSocketLayer layer({}, limits);
    FeedRun run = Feed(layer, WebSocketSide::Server, {Frame(2, std::string(1024, 'a'))});
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.objects.size(), 1u);
}

TEST(WebSocketLayerTest, FramesWaitingForReleaseAreTakenInTurns) {
    // Bounded by count and by bytes; one frame is always taken, however large.
    const struct {
        const char* name;
        size_t maxFrames;
        uint64_t maxBytes;
        std::vector<std::string> payloads;
        std::vector<size_t> turns;  // frames handed out by each turn
    } cases[] = {
        {"by count", 3, 1u << 20, {"a", "b", "c", "d", "e"}, {3, 2}},
        {"by bytes", 100, 80, {std::string(30, 'a'), "b", std::string(30, 'c'), "d"}, {2, 2}},
        {"one frame over the byte bound", 100, 10, {std::string(50, 'a'), "b"}, {1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WebSocketLimits limits;
        limits.maxPendingFrames = c.maxFrames;
        limits.maxPendingBytes = c.maxBytes;
        WebSocketLayer layer({}, limits);
        std::string wire;
        for (const auto& payload : c.payloads) wire += Frame(1, payload);
        std::vector<std::string> seen;
        std::string relayed;
        std::string_view input = wire;
        for (size_t turn = 0; turn < c.turns.size(); ++turn) {
            std::vector<std::unique_ptr<KitObject>> frames;
            ASSERT_TRUE(layer.Receive(WebSocketSide::Server, input, frames).ok());
            input = {};
            ASSERT_EQ(frames.size(), c.turns[turn]) << "turn " << turn;
            EXPECT_EQ(layer.backlogged(WebSocketSide::Server), turn + 1 < c.turns.size());
            if (turn == 0 && c.turns.size() > 1) {
                // Nothing more while the turn's frames still wait.
                std::vector<std::unique_ptr<KitObject>> none;
                ASSERT_TRUE(layer.Receive(WebSocketSide::Server, {}, none).ok());
                EXPECT_TRUE(none.empty());
            }
            for (auto& f : frames) {
                seen.push_back(f->stream(0)->readAll());
                auto out = layer.Release(WebSocketSide::Server, f.get());
                ASSERT_TRUE(out.ok());
                relayed += out.value();
            }
        }
        EXPECT_EQ(seen, c.payloads);
        EXPECT_EQ(relayed, wire);
        EXPECT_FALSE(layer.failed());
    }
}

// A compressed frame waiting for release may hold a window of its message's
// inflated bytes besides its payload, and a message past the inflate limits
// is small on the wire while its window is not: the windows count in the
// bound of waiting frames, so a connection holds no more than that bound
// however many such messages come. A sender that starts every message with
// an empty window leaves nothing to keep.
TEST(WebSocketLayerTest, WindowsOfWaitingCompressedFramesCountInTheirBound) {
    constexpr size_t kWindow = 32768;
    constexpr int kMessages = 20;
    const struct {
        const char* name;
        bool noContextTakeover;
        bool firstTurnTakesAll;
    } cases[] = {{"the sender keeps its window", false, false}, {"every message starts afresh", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WebSocketLimits limits;
        limits.maxMessageBytes = 1024;
        limits.maxPendingBytes = 4 * kWindow + 4096;
        WebSocketDeflate deflate;
        deflate.enabled = true;
        deflate.serverNoContextTakeover = c.noContextTakeover;
        std::string wire;
        auto compressor = std::make_unique<Compressor>();
        for (int m = 0; m < kMessages; ++m) {
            std::string text(2 * kWindow, 'x');
            for (size_t i = 0; i < text.size(); i += 97) text[i] = static_cast<char>('a' + (i / 97 + m) % 26);
            if (c.noContextTakeover) compressor = std::make_unique<Compressor>();
            wire += Frame(1, compressor->Message(text), true, true);
        }
        ASSERT_LT(wire.size(), kMessages * size_t{2048}) << "the messages are meant to be small on the wire";
        WebSocketLayer layer(deflate, limits);
        std::string relayed;
        size_t reported = 0;
        std::string_view input = wire;
        for (int turn = 0; reported < kMessages && turn <= kMessages; ++turn) {
            std::vector<std::unique_ptr<KitObject>> frames;
            ASSERT_TRUE(layer.Receive(WebSocketSide::Server, input, frames).ok());
            input = {};
            ASSERT_FALSE(frames.empty()) << "turn " << turn;
            if (turn == 0) {
                if (c.firstTurnTakesAll)
                    EXPECT_EQ(frames.size(), size_t{kMessages});
                else
                    EXPECT_LE(frames.size() * kWindow, limits.maxPendingBytes)
                        << frames.size() << " frames waited at once, each with its window";
            }
            for (auto& f : frames) {
                EXPECT_NE(f->stream(1)->readAll().find("DECODED: 0"), std::string::npos);
                auto out = layer.Release(WebSocketSide::Server, f.get());
                ASSERT_TRUE(out.ok());
                relayed += out.value();
            }
            reported += frames.size();
        }
        EXPECT_EQ(reported, size_t{kMessages});
        EXPECT_EQ(relayed, wire);
        EXPECT_FALSE(layer.failed());
    }
}

TEST(WebSocketLayerTest, DeflateParametersFromA101Head) {
    struct Case {
        const char* lines;
        bool ok;
        bool enabled;
        int clientBits;
    };
    const Case cases[] = {
        {"Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: x\r\n\r\n", true, false, 15},
        {"upgrade: WebSocket\r\nsec-websocket-extensions: permessage-deflate; client_max_window_bits=9\r\n\r\n", true,
         true, 9},
        {"Upgrade: h2c\r\n\r\n", false, false, 0},
        {"Connection: Upgrade\r\n\r\n", false, false, 0},
        {"Upgrade: websocket\r\nSec-WebSocket-Extensions: permessage-deflate\r\n"
         "Sec-WebSocket-Extensions: permessage-deflate\r\n\r\n",
         false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        auto r = WebSocketDeflateFrom101(c.lines);
        ASSERT_EQ(r.ok(), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(r.value().enabled, c.enabled);
        EXPECT_EQ(r.value().clientMaxWindowBits, c.clientBits);
    }
}

TEST(WebSocketLayerTest, ExtensionsOfThe101Answer) {
    struct Case {
        const char* value;
        bool ok;
        WebSocketDeflate expected;
    };
    const Case cases[] = {
        {"", true, {}},
        {"permessage-deflate", true, {true, 15, 15, false, false}},
        {"permessage-deflate; client_max_window_bits=10; server_no_context_takeover", true, {true, 10, 15, false, true}},
        {"permessage-deflate;server_max_window_bits=\"12\";client_no_context_takeover", true, {true, 15, 12, true, false}},
        {"permessage-deflate; client_max_window_bits", true, {true, 15, 15, false, false}},
        {"permessage-deflate; server_max_window_bits=7", false, {}},
        {"permessage-deflate; server_max_window_bits", false, {}},
        {"permessage-deflate; unknown_param", false, {}},
        {"x-webkit-deflate-frame", false, {}},
        {"permessage-deflate, permessage-deflate", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        auto r = ParseWebSocketExtensions(c.value);
        ASSERT_EQ(r.ok(), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(r.value().enabled, c.expected.enabled);
        EXPECT_EQ(r.value().clientMaxWindowBits, c.expected.clientMaxWindowBits);
        EXPECT_EQ(r.value().serverMaxWindowBits, c.expected.serverMaxWindowBits);
        EXPECT_EQ(r.value().clientNoContextTakeover, c.expected.clientNoContextTakeover);
        EXPECT_EQ(r.value().serverNoContextTakeover, c.expected.serverNoContextTakeover);
    }
}


// Valid frames with random damage: each run ends in frames or a clean error,
// and what was reported before the damage is released unharmed.
TEST(WebSocketLayerTest, MutatedFramesNeverBreakTheLayer) {
    Compressor c;
    std::string clean = Frame(1, c.Message("hello hello hello"), true, true, kMask) + Frame(9, "p", true, false, kMask) +
                        Frame(1, c.Message("fragment one two"), false, true, kMask) + Frame(0, "", true, false, kMask) +
                        Frame(2, std::string(300, 'b'), true, false, kMask) + Frame(8, "\x03\xe8", true, false, kMask);
    WebSocketDeflate deflate;
    deflate.enabled = true;
    std::mt19937 random(777);
    for (int round = 0; round < 500; ++round) {
        std::string bytes = clean;
        for (int e = 0; e < 1 + static_cast<int>(random() % 3); ++e) bytes[random() % bytes.size()] = static_cast<char>(random());
        WebSocketLimits limits;
        limits.maxFramePayload = 4096;
        WebSocketLayer layer(deflate, limits);
        std::vector<std::unique_ptr<KitObject>> frames;
        size_t cut = random() % bytes.size();
        Status first = layer.Receive(WebSocketSide::Client, std::string_view(bytes).substr(0, cut), frames);
        if (first.ok()) (void)layer.Receive(WebSocketSide::Client, std::string_view(bytes).substr(cut), frames);
        for (auto& f : frames) ASSERT_TRUE(layer.Release(WebSocketSide::Client, f.get()).ok());
    }
}

}  // namespace
}  // namespace corvane::kit
