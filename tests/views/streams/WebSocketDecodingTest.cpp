#include "ui/views/streams/WebSocketDecoding.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <random>

#include "ui/views/streams/StreamText.h"
#include "views/streams/WebSocketFixtures.h"

namespace corvane {
namespace {

using test::AddFrame;
using test::FrameSpec;
using test::MakeWebSocketRecord;
using test::MessageDeflater;

struct ParseCase {
    const char* name;
    const char* header;
    bool negotiated;
    bool valid;
    bool clientNoTakeover;
    bool serverNoTakeover;
    int clientBits;
    int serverBits;
    const char* note;
};

const ParseCase kParseCases[] = {
    {"empty", "", false, true, false, false, 15, 15, ""},
    {"plain", "permessage-deflate", true, true, false, false, 15, 15, "Available"},
    {"webkit_first", "x-webkit-deflate-frame, permessage-deflate", false, false, false, false, 15, 15,
     "x-webkit-deflate-frame is not supported"},
    {"unknown_then_deflate", "foo; a=1, permessage-deflate; client_max_window_bits", true, true, false, false, 15,
     15, "Available"},
    {"bits_7", "permessage-deflate; client_max_window_bits=7", true, false, false, false, 15, 15,
     "Invalid client_max_window_bits parameter"},
    {"bits_16", "permessage-deflate; server_max_window_bits=16", true, false, false, false, 15, 15,
     "Invalid server_max_window_bits parameter"},
    {"bits_letter", "permessage-deflate; client_max_window_bits=1a", true, false, false, false, 15, 15,
     "Invalid client_max_window_bits parameter"},
    {"bits_quoted", "permessage-deflate; server_max_window_bits=\"10\"", true, true, false, false, 15, 10,
     "Available"},
    {"bits_empty_value", "permessage-deflate; server_max_window_bits=", true, true, false, false, 15, 15,
     "Available"},
    {"flags_case_spaces", " PerMessage-Deflate ; Server_No_Context_Takeover ; client_no_context_takeover ; "
                          "CLIENT_MAX_WINDOW_BITS = 9",
     true, true, true, true, 9, 15, "Available"},
    {"quoted_separator", "permessage-deflate; x=\"a,b;c\"; server_max_window_bits=12", true, true, false, false,
     15, 12, "Available"},
    {"no_deflate_offer", "foo, bar", false, true, false, false, 15, 15, ""},
};

TEST(WebSocketExtensionsTest, ParsesOffersAsNegotiated) {
    for (const ParseCase& c : kParseCases) {
        SCOPED_TRACE(c.name);
        WebSocketNegotiation n = ParseWebSocketExtensions(c.header);
        EXPECT_EQ(n.Negotiated, c.negotiated);
        EXPECT_EQ(n.Valid, c.valid);
        EXPECT_EQ(n.ClientNoContextTakeover, c.clientNoTakeover);
        EXPECT_EQ(n.ServerNoContextTakeover, c.serverNoTakeover);
        EXPECT_EQ(n.ClientWindowBits, c.clientBits);
        EXPECT_EQ(n.ServerWindowBits, c.serverBits);
        EXPECT_EQ(n.Note, c.note);
    }
}

TEST(WebSocketExtensionsTest, HeaderJoinsEveryExtensionLineOfTheResponse) {
    TransactionRecord r;
    r.Response.HeaderText =
        "HTTP/1.1 101 Switching Protocols\r\nSec-WebSocket-Extensions: permessage-deflate\r\n"
        "X-Other: sec-websocket-extensions: no\r\n sec-websocket-EXTENSIONS :x-foo\nnot a header\r\n";
    EXPECT_EQ(GetWebSocketExtensionsHeader(&r), " permessage-deflate,x-foo");
    EXPECT_EQ(GetWebSocketExtensionsHeader(nullptr), "");
    r.Request.HeaderText = "Sec-WebSocket-Extensions: permessage-deflate\r\n";
    r.Response.HeaderText.clear();
    EXPECT_EQ(GetWebSocketExtensionsHeader(&r), "");
}

TEST(WebSocketExtensionsTest, SplitQuotedKeepsEmptyPiecesAndQuotedSeparators) {
    EXPECT_EQ(SplitQuoted(" a ;; \"b;c\" ;", ';'), (std::vector<std::string>{"a", "", "\"b;c\"", ""}));
}

// Decodes one frame of a side and returns a copy of the answer.
DecodedWebSocketPayload Decode(TransactionRecord& r, uint32_t index, bool clientSide) {
    const auto& blocks = clientSide ? r.Request.Blocks : r.Response.Blocks;
    const DecodedWebSocketPayload* p =
        EnsureWebSocketDecodeState(r).GetDecodedPayload(&r, index, blocks[index].PacketId, clientSide);
    EXPECT_NE(p, nullptr);
    return p ? *p : DecodedWebSocketPayload();
}

FrameSpec Compressed(std::string payload, int opCode = 1, bool final = true) {
    FrameSpec f;
    f.OpCode = opCode;
    f.Final = final;
    f.Compress = true;
    f.Payload = std::move(payload);
    return f;
}

std::string Noise(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>('a' + gen() % 26);
    return s;
}

TEST(WebSocketDecodingTest, NotesForConnectionsThatCannotBeDecoded) {
    struct Case {
        const char* name;
        const char* extensions;
        const char* note;
    } cases[] = {
        {"no_extension_header", "", "Compressed extension is not negotiated"},
        {"webkit_first", "x-webkit-deflate-frame, permessage-deflate", "x-webkit-deflate-frame is not supported"},
        {"bad_bits", "permessage-deflate; server_max_window_bits=7", "Invalid server_max_window_bits parameter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = MakeWebSocketRecord(c.extensions);
        MessageDeflater d;
        uint32_t i = AddFrame(*r, false, Compressed(d.Compress("hello")));
        DecodedWebSocketPayload p = Decode(*r, i, false);
        EXPECT_TRUE(p.Applicable);
        EXPECT_FALSE(p.Decoded);
        EXPECT_EQ(p.Note, c.note);
        EXPECT_EQ(p.ExtensionName, "permessage-deflate");
    }
}

TEST(WebSocketDecodingTest, ContextTakeoverFollowsTheNegotiatedFlag) {
    const std::string text = "The quick brown fox jumps over the lazy dog, again and again.";
    struct Case {
        const char* name;
        const char* extensions;
        bool senderKeepsWindow;
        bool secondDecodes;
    } cases[] = {
        {"takeover", "permessage-deflate", true, true},
        {"no_takeover_both_agree", "permessage-deflate; server_no_context_takeover", false, true},
        // The peer kept its window although it promised not to: the second
        // message refers to bytes this side forgot.
        {"no_takeover_peer_kept", "permessage-deflate; server_no_context_takeover", true, false},
        // The client's flag leaves the server's window alone.
        {"client_flag_only", "permessage-deflate; client_no_context_takeover", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = MakeWebSocketRecord(c.extensions);
        MessageDeflater d;
        AddFrame(*r, false, Compressed(d.Compress(text)));
        uint32_t second = AddFrame(*r, false, Compressed(d.Compress(text, c.senderKeepsWindow)));
        // The later frame is asked for first: the earlier one is decoded on the way.
        DecodedWebSocketPayload p = Decode(*r, second, false);
        EXPECT_EQ(p.Decoded, c.secondDecodes) << p.Note;
        if (c.secondDecodes) {
            EXPECT_EQ(p.Payload, text);
            EXPECT_NE(p.Note.find("decoded here"), std::string::npos) << p.Note;
        } else {
            EXPECT_NE(p.Note.find("cannot be decoded here"), std::string::npos) << p.Note;
        }
        DecodedWebSocketPayload first = Decode(*r, 0, false);
        EXPECT_EQ(first.Payload, text);
    }
}

// Capture decodes a connection's first messages and keeps later ones
// compressed as received. With context takeover a kept message refers back to
// the text of the ones capture decoded: that text fills this side's window, so
// the kept message still reads here. A decoded message kept only in part
// leaves the window unknown, and the next kept one says it cannot be read.
TEST(WebSocketDecodingTest, AMessageKeptAfterOnesCaptureDecodedReadsThroughTheirText) {
    std::string earlier;
    for (int i = 0; earlier.size() < 40000; ++i) earlier += "line " + std::to_string(i % 97) + " of the bundle; ";
    const std::string later = earlier.substr(1000, 3000) + earlier.substr(30000, 2000);
    struct Case {
        const char* name;
        const char* extensions;
        bool earlierWhole;
        bool laterDecodes;
    } cases[] = {
        {"takeover", "permessage-deflate", true, true},
        {"the earlier one cut", "permessage-deflate", false, false},
        {"no takeover", "permessage-deflate; server_no_context_takeover", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool takeover = std::string(c.extensions).find("no_context") == std::string::npos;
        auto r = MakeWebSocketRecord(c.extensions);
        MessageDeflater d;
        const std::string wire = d.Compress(earlier, takeover);
        ASSERT_LT(wire.size(), earlier.size() / 4);
        FrameSpec decoded = Compressed(earlier);  // as capture hands an inflated message over
        decoded.PayloadDecoded = true;
        AddFrame(*r, false, decoded);
        if (!c.earlierWhole) r->Response.Blocks.back().CutFromLength = static_cast<int>(earlier.size()) + 100;
        const std::string laterWire = d.Compress(later, takeover);
        if (takeover) ASSERT_LT(laterWire.size(), 200u) << "the later message refers back";
        const uint32_t kept = AddFrame(*r, false, Compressed(laterWire));
        const DecodedWebSocketPayload p = Decode(*r, kept, false);
        EXPECT_EQ(p.Decoded, c.laterDecodes) << p.Note;
        if (c.laterDecodes) {
            EXPECT_TRUE(p.Payload == later);
            EXPECT_NE(p.Note.find("Kept compressed as received by capture"), std::string::npos) << p.Note;
        } else {
            EXPECT_NE(p.Note.find("a message before it was not kept whole"), std::string::npos) << p.Note;
        }
    }
}

// After a gap whose window was not carried, messages are marked not decoded
// until capture hands over one message as long as the sender's window: that
// text is all the window holds, so the messages after it read again. A
// shorter one, or a cut one, leaves them marked.
TEST(WebSocketDecodingTest, AfterAGapAMessageAsLongAsTheWindowLetsTheNextOnesReadAgain) {
    std::string text;
    for (int i = 0; text.size() < 40000; ++i) text += "module " + std::to_string(i % 89) + " changed; ";
    struct Case {
        const char* name;
        size_t decodedBytes;  // of the message capture decoded after the gap
        bool cut;
        bool laterReads;
    } cases[] = {
        {"a window's length", 32 << 10, false, true},
        {"shorter than the window", (32 << 10) - 1, false, false},
        {"cut by capture", 32 << 10, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = MakeWebSocketRecord("permessage-deflate");
        MessageDeflater d;
        AddFrame(*r, false, Compressed(d.Compress("{\"first\":1}")));
        d.Compress(text.substr(0, 20000));  // not kept
        const std::string refersBack = text.substr(100, 3000);
        const uint32_t gap = AddFrame(*r, false, Compressed(d.Compress(refersBack)));
        r->Response.Blocks[gap].AfterGap = true;
        const std::string whole = text.substr(0, c.decodedBytes);
        d.Compress(whole);
        FrameSpec decoded = Compressed(whole);
        decoded.PayloadDecoded = true;
        AddFrame(*r, false, decoded);
        if (c.cut) r->Response.Blocks.back().CutFromLength = static_cast<int>(whole.size()) + 10;
        const std::string later = text.substr(5000, 4000);
        const uint32_t last = AddFrame(*r, false, Compressed(d.Compress(later)));

        const DecodedWebSocketPayload afterGap = Decode(*r, gap, false);
        EXPECT_FALSE(afterGap.Decoded);
        EXPECT_EQ(afterGap.Note, kWebSocketNotKeptBeforeNote);
        const DecodedWebSocketPayload p = Decode(*r, last, false);
        EXPECT_EQ(p.Decoded, c.laterReads) << p.Note;
        if (c.laterReads)
            EXPECT_TRUE(p.Payload == later);
        else
            EXPECT_TRUE(p.Note == kWebSocketNotKeptBeforeNote || p.Note == kWebSocketKeptUndecodableNote) << p.Note;
    }
}

TEST(WebSocketDecodingTest, DecodesInOrderOnceAndAnswersEarlierFramesFromTheCache) {
    auto r = MakeWebSocketRecord("permessage-deflate");
    MessageDeflater client, server;
    for (int i = 0; i < 30; ++i) {
        std::string m = "message " + std::to_string(i) + " shares words with the others";
        AddFrame(*r, i % 2 == 0, Compressed((i % 2 == 0 ? client : server).Compress(m)));
    }
    WebSocketPayloadDecoder& state = EnsureWebSocketDecodeState(*r);
    DecodedWebSocketPayload last = Decode(*r, 14, false);
    EXPECT_EQ(last.Payload, "message 29 shares words with the others");
    EXPECT_EQ(state.Cache(false).NextIndex, 15u);
    EXPECT_EQ(state.Cache(true).NextIndex, 0u);
    const DecodedWebSocketPayload* tenth = state.GetDecodedPayload(r.get(), 4, r->Response.Blocks[4].PacketId, false);
    ASSERT_NE(tenth, nullptr);
    EXPECT_EQ(tenth, &state.Cache(false).Entries.at(4).Payload);
    EXPECT_EQ(tenth->Payload, "message 9 shares words with the others");
    EXPECT_EQ(Decode(*r, 3, true).Payload, "message 6 shares words with the others");
    // A frame that was replaced, or an index past the list, gives nothing.
    EXPECT_EQ(state.GetDecodedPayload(r.get(), 4, 9999, false), nullptr);
    EXPECT_EQ(state.GetDecodedPayload(r.get(), 99, 1, false), nullptr);
    EXPECT_EQ(state.GetDecodedPayload(nullptr, 0, 1, false), nullptr);
}

TEST(WebSocketDecodingTest, FragmentedMessageShowsTheWholeTextOnItsLastFrame) {
    auto r = MakeWebSocketRecord("permessage-deflate");
    MessageDeflater d;
    const std::string text = Noise(3000, 7);
    std::string z = d.Compress(text);
    size_t third = z.size() / 3;
    AddFrame(*r, true, Compressed(z.substr(0, third), 1, false));
    // A ping may come between the fragments of a message.
    AddFrame(*r, true, FrameSpec{.OpCode = 9, .Payload = "ping"});
    FrameSpec middle{.OpCode = 0, .Final = false, .Payload = z.substr(third, third)};
    AddFrame(*r, true, middle);
    FrameSpec last{.OpCode = 0, .Final = true, .Payload = z.substr(2 * third)};
    uint32_t lastIndex = AddFrame(*r, true, last);
    FrameSpec after{.OpCode = 1, .Payload = "plain"};
    uint32_t afterIndex = AddFrame(*r, true, after);

    DecodedWebSocketPayload end = Decode(*r, lastIndex, true);
    EXPECT_TRUE(end.Decoded) << end.Note;
    EXPECT_EQ(end.Payload, text);
    for (uint32_t i : {0u, 2u}) {
        DecodedWebSocketPayload part = Decode(*r, i, true);
        EXPECT_TRUE(part.Applicable);
        EXPECT_TRUE(part.Incomplete);
        EXPECT_EQ(part.Note, "Compressed fragmented message is not complete");
        EXPECT_TRUE(part.Payload.empty());
    }
    EXPECT_FALSE(Decode(*r, 1, true).Applicable);
    EXPECT_FALSE(Decode(*r, afterIndex, true).Applicable);
}

TEST(WebSocketDecodingTest, CompressedBinaryMessageKeepsTheWindowInStep) {
    auto r = MakeWebSocketRecord("permessage-deflate");
    MessageDeflater d;
    const std::string shared = Noise(2000, 11);
    AddFrame(*r, false, Compressed(d.Compress("first text")));
    uint32_t binary = AddFrame(*r, false, Compressed(d.Compress(shared), 2));
    // The next text repeats the binary message's bytes, so it is coded as
    // references into them.
    uint32_t text = AddFrame(*r, false, Compressed(d.Compress("x" + shared)));
    DecodedWebSocketPayload after = Decode(*r, text, false);
    EXPECT_TRUE(after.Decoded) << after.Note;
    EXPECT_EQ(after.Payload, "x" + shared);
    // The binary message itself opens decoded, as a text one does.
    DecodedWebSocketPayload b = Decode(*r, binary, false);
    EXPECT_TRUE(b.Applicable);
    EXPECT_TRUE(b.Decoded) << b.Note;
    EXPECT_EQ(b.Note, kWebSocketKeptDecodedNote);
    EXPECT_EQ(b.Payload, shared);
    EXPECT_EQ(b.DecodedLength, shared.size());
}

// A connection held open on an unfinished compressed message: of a binary one
// only the first bytes its hex view shows are held while the rest is awaited
// (a few kilobytes on the wire would otherwise hold megabytes per
// connection); a text one is held whole, to be shown once it ends. Either way
// the window stays in step for the next message.
TEST(WebSocketDecodingTest, UnfinishedBinaryMessageHoldsNothingInflated) {
    struct Case {
        const char* name;
        int opCode;
        bool held;
    };
    const Case cases[] = {{"binary", 2, false}, {"text", 1, true}};
    const std::string message = std::string(6u << 20, 'z') + "end";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = MakeWebSocketRecord("permessage-deflate");
        MessageDeflater d;
        const std::string z = d.Compress(message);
        ASSERT_LT(z.size(), 64u << 10);
        // Half of it now, which inflates to megabytes; the rest later.
        uint32_t first = AddFrame(*r, false, Compressed(z.substr(0, z.size() / 2), c.opCode, false));
        DecodedWebSocketPayload p = Decode(*r, first, false);
        EXPECT_TRUE(p.Incomplete) << p.Note;
        const uint64_t held = EnsureWebSocketDecodeState(*r).HeldBytes();
        if (c.held) {
            EXPECT_GE(held, uint64_t{1} << 20);
        } else {
            EXPECT_LT(held, uint64_t{64} << 10);
        }
        uint32_t end = AddFrame(*r, false, FrameSpec{.OpCode = 0, .Final = true, .Payload = z.substr(z.size() / 2)});
        DecodedWebSocketPayload whole = Decode(*r, end, false);
        EXPECT_TRUE(whole.Decoded) << whole.Note;
        EXPECT_EQ(whole.DecodedLength, message.size());
        EXPECT_TRUE(whole.Payload == (c.held ? message : message.substr(0, kDecodedBinaryKeptBytes)));
        const std::string text = "after " + message.substr(0, 100);
        uint32_t next = AddFrame(*r, false, Compressed(d.Compress(text)));
        DecodedWebSocketPayload after = Decode(*r, next, false);
        EXPECT_TRUE(after.Decoded) << after.Note;
        EXPECT_EQ(after.Payload, text);
    }
}

// Whether `messages` (sync-flushed, without their tails) inflate one after
// the other with a window of 2^bits bytes.
bool InflatesWithWindow(const std::vector<std::string>& messages, int bits) {
    z_stream zs{};
    if (inflateInit2(&zs, -bits) != Z_OK) return false;
    bool ok = true;
    for (const std::string& m : messages) {
        std::string input = m + std::string("\x00\x00\xFF\xFF", 4);
        std::string out(1 << 16, '\0');
        zs.next_in = reinterpret_cast<Bytef*>(input.data());
        zs.avail_in = static_cast<uInt>(input.size());
        zs.next_out = reinterpret_cast<Bytef*>(out.data());
        zs.avail_out = static_cast<uInt>(out.size());
        int rc = inflate(&zs, Z_SYNC_FLUSH);
        ok = ok && (rc == Z_OK || rc == Z_STREAM_END);
    }
    inflateEnd(&zs);
    return ok;
}

TEST(WebSocketDecodingTest, SmallNegotiatedWindowStillDecodesAPeersNineBitStream) {
    // A peer that agreed to 8 bits compresses with 9 (zlib cannot make raw
    // DEFLATE with a 256-byte window), so its references may reach 512 bytes
    // back. The second message repeats the first, 300 bytes back.
    auto r = MakeWebSocketRecord("permessage-deflate; server_max_window_bits=8");
    MessageDeflater d(10);
    const std::string block = Noise(300, 3);
    const std::vector<std::string> z = {d.Compress(block), d.Compress(block)};
    ASSERT_TRUE(InflatesWithWindow(z, 9));
    ASSERT_FALSE(InflatesWithWindow(z, 8));
    AddFrame(*r, false, Compressed(z[0]));
    uint32_t i = AddFrame(*r, false, Compressed(z[1]));
    DecodedWebSocketPayload p = Decode(*r, i, false);
    EXPECT_TRUE(p.Decoded) << p.Note;
    EXPECT_EQ(p.Payload, block);
    EXPECT_EQ(EnsureWebSocketDecodeState(*r).Negotiation().ServerWindowBits, 8);
}

TEST(WebSocketDecodingTest, LateResponseHeadFirstWaitsThenDecodes) {
    auto r = MakeWebSocketRecord("");
    std::string head = r->Response.HeaderText;
    r->Response.HeaderText.clear();
    MessageDeflater d;
    uint32_t i = AddFrame(*r, false, Compressed(d.Compress("after the head")));
    DecodedWebSocketPayload waiting = Decode(*r, i, false);
    EXPECT_TRUE(waiting.Applicable);
    EXPECT_FALSE(waiting.Decoded);
    EXPECT_EQ(waiting.Note, "Waiting for WebSocket extension negotiation");
    EXPECT_EQ(EnsureWebSocketDecodeState(*r).Cache(false).NextIndex, 0u);

    r->Response.HeaderText = "HTTP/1.1 101 Switching Protocols\r\nSec-WebSocket-Extensions: permessage-deflate\r\n\r\n";
    DecodedWebSocketPayload p = Decode(*r, i, false);
    EXPECT_TRUE(p.Decoded) << p.Note;
    EXPECT_EQ(p.Payload, "after the head");
}

TEST(WebSocketDecodingTest, UncompressedFragmentsWithoutExtensionDoNotStallLaterFrames) {
    auto r = MakeWebSocketRecord("");
    AddFrame(*r, true, FrameSpec{.OpCode = 1, .Final = false, .Payload = "part one "});
    AddFrame(*r, true, FrameSpec{.OpCode = 0, .Final = true, .Payload = "part two"});
    uint32_t later = AddFrame(*r, true, FrameSpec{.OpCode = 1, .Payload = "later"});
    DecodedWebSocketPayload p = Decode(*r, later, true);
    EXPECT_FALSE(p.Applicable);
    EXPECT_EQ(p.Note, "");
    EXPECT_EQ(EnsureWebSocketDecodeState(*r).Cache(true).NextIndex, later + 1);
}

TEST(WebSocketDecodingTest, MessageSizeLimit) {
    constexpr size_t kLimit = kMaxDecodedMessageBytes;
    struct Case {
        const char* name;
        size_t size;
        bool split;
        const char* note;
    } cases[] = {
        {"two_frames_at_limit", kLimit, true, kWebSocketKeptDecodedNote},
        {"two_frames_one_past", kLimit + 1, true, kWebSocketKeptPastLimitNote},
        {"one_frame_at_limit", kLimit, false, kWebSocketKeptDecodedNote},
        // One frame that alone inflates past the limit stops inside the
        // inflater, and says it went past the limit, not that it is damaged.
        {"one_frame_one_past", kLimit + 1, false, kWebSocketKeptPastLimitNote},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = MakeWebSocketRecord("permessage-deflate");
        MessageDeflater d;
        uint32_t last;
        if (c.split) {
            // Neither frame alone inflates past the limit; together they reach it.
            std::string z = d.Compress(std::string(c.size / 2, 'a') + std::string(c.size - c.size / 2, 'b'));
            AddFrame(*r, false, Compressed(z.substr(0, z.size() / 2), 1, false));
            last = AddFrame(*r, false, FrameSpec{.OpCode = 0, .Payload = z.substr(z.size() / 2)});
        } else {
            last = AddFrame(*r, false, Compressed(d.Compress(std::string(c.size, 'a'))));
        }
        DecodedWebSocketPayload p = Decode(*r, last, false);
        EXPECT_EQ(p.Note, c.note);
        EXPECT_EQ(p.Payload.size(), p.Decoded ? c.size : 0u);
        // The stream was reset after a failure: the next message, sent from
        // an empty window, decodes again.
        uint32_t next = AddFrame(*r, false, Compressed(d.Compress("next", false)));
        EXPECT_EQ(Decode(*r, next, false).Payload, "next");
    }
}

// What one side's frames read as on one pass in order by a decoder of their
// own: what the pane must show for each, however it is reached.
std::vector<DecodedWebSocketPayload> ReadInOrder(const TransactionRecord& r, bool clientSide) {
    TransactionRecord copy;
    copy.Response.HeaderText = r.Response.HeaderText;
    WebSocketPayloadDecoder fresh;
    std::vector<DecodedWebSocketPayload> read;
    const auto& blocks = clientSide ? r.Request.Blocks : r.Response.Blocks;
    for (uint32_t i = 0; i < blocks.size(); ++i) {
        const DecodedWebSocketPayload* p = fresh.GetDecodedPayload(&r, i, blocks[i].PacketId, clientSide);
        read.push_back(p ? *p : DecodedWebSocketPayload());
    }
    return read;
}

// Past its bound the cache lets the least recently shown messages go; one
// let go reads again when asked for, in any order, the same as on the first
// pass (a message on a socket with context takeover refers back to the ones
// before it), and what the decoder holds stays bounded.
TEST(WebSocketDecodingTest, MessagesTheCacheLetGoReadAgainInAnyOrder) {
    struct Case {
        const char* name;
        const char* extensions;
        bool hotReload;
    } cases[] = {
        {"a hot-reload socket", "permessage-deflate", true},
        {"fragments, pings and binary messages", "permessage-deflate", false},
        {"no context takeover", "permessage-deflate; server_no_context_takeover", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = MakeWebSocketRecord(c.extensions);
        test::HotReloadSocket socket;
        const size_t count = c.hotReload ? 2600 : 40;
        if (c.hotReload) {
            ASSERT_GE(socket.AddMessages(*r, count), count - 1);
        } else {
            const bool takeover = std::string(c.extensions).find("no_context") == std::string::npos;
            MessageDeflater d;
            for (size_t n = 0; n < count; ++n) {
                // 2 MiB a message: 40 of them pass the cache's bound.
                std::string text = socket.Message(n);
                while (text.size() < (size_t{2} << 20)) text += socket.Message(n + text.size() % 7);
                const std::string z = d.Compress(text, takeover);
                if (n % 5 == 4) {
                    AddFrame(*r, false, Compressed(d.Compress(text.substr(0, 300000), takeover), 2));
                } else if (n % 3 == 0) {
                    const size_t third = z.size() / 3;
                    AddFrame(*r, false, Compressed(z.substr(0, third), 1, false));
                    AddFrame(*r, false, FrameSpec{.OpCode = 9, .Payload = "ping"});
                    AddFrame(*r, false, FrameSpec{.OpCode = 0, .Final = false, .Payload = z.substr(third, third)});
                    AddFrame(*r, false, FrameSpec{.OpCode = 0, .Final = true, .Payload = z.substr(2 * third)});
                } else {
                    AddFrame(*r, false, Compressed(z));
                }
            }
        }
        const std::vector<DecodedWebSocketPayload> expected = ReadInOrder(*r, false);
        WebSocketPayloadDecoder& state = EnsureWebSocketDecodeState(*r);
        const auto& blocks = r->Response.Blocks;
        auto check = [&](uint32_t i) {
            const DecodedWebSocketPayload* p = state.GetDecodedPayload(r.get(), i, blocks[i].PacketId, false);
            ASSERT_NE(p, nullptr) << "frame " << i;
            EXPECT_EQ(p->Decoded, expected[i].Decoded) << "frame " << i << ": " << p->Note;
            EXPECT_EQ(p->Note, expected[i].Note) << "frame " << i;
            EXPECT_EQ(p->Incomplete, expected[i].Incomplete) << "frame " << i;
            EXPECT_TRUE(p->Payload == expected[i].Payload) << "frame " << i << " read " << p->Payload.size()
                                                           << " bytes, not " << expected[i].Payload.size();
            if (c.hotReload) EXPECT_TRUE(p->Payload == socket.Message(i) || !p->Applicable) << "frame " << i;
        };
        for (uint32_t i = 0; i < blocks.size(); ++i) check(i);
        EXPECT_LE(state.CachedBytes(), kMaxDecodedCacheBytes);
        std::vector<uint32_t> order(blocks.size());
        for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
        std::shuffle(order.begin(), order.end(), std::mt19937(5));
        for (uint32_t i : order) {
            check(i);
            if (::testing::Test::HasFailure()) break;
        }
        EXPECT_GT(state.Redecodes(), 0u) << "the cache let nothing go";
        EXPECT_LE(state.CachedBytes(), kMaxDecodedCacheBytes);
        EXPECT_LE(state.HeldBytes(), kMaxDecodedCacheBytes + (uint64_t{8} << 20)) << "copies and streams";
        size_t withPayload = 0;
        for (const auto& [index, entry] : state.Cache(false).Entries) withPayload += entry.Payload.Payload.size();
        EXPECT_EQ(withPayload, state.CachedBytes());
        // A message the cache let go holds no memory either: were its buffer
        // kept, a connection's every message would stay in the program.
        size_t letGoButHeld = 0;
        for (const auto& [index, entry] : state.Cache(false).Entries)
            if (entry.Evicted && entry.Payload.Payload.capacity() > std::string().capacity())
                letGoButHeld += entry.Payload.Payload.capacity();
        EXPECT_EQ(letGoButHeld, 0u) << "bytes held by messages the cache let go";
    }
}

// A sender may end a message with a final block; the next message goes on
// with the same window.
TEST(WebSocketDecodingTest, AMessageEndedWithAFinalBlockLeavesTheWindowForTheNext) {
    auto r = MakeWebSocketRecord("permessage-deflate");
    const std::string first = "the module graph changed: /src/app.tsx /src/main.tsx";
    z_stream zs{};
    ASSERT_EQ(deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(4096, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(first.data()));
    zs.avail_in = static_cast<uInt>(first.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    ASSERT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    out.resize(out.size() - zs.avail_out);
    deflateEnd(&zs);
    AddFrame(*r, false, Compressed(out));
    // The second message refers back into the first one's text.
    MessageDeflater d;
    d.Compress(first);
    const uint32_t second = AddFrame(*r, false, Compressed(d.Compress(first + " again")));
    const DecodedWebSocketPayload p = Decode(*r, second, false);
    EXPECT_TRUE(p.Decoded) << p.Note;
    EXPECT_EQ(p.Payload, first + " again");
    EXPECT_EQ(Decode(*r, 0, false).Payload, first);
}

// Texts built for rows count in what the decoder holds; past their bound the
// least recently used go first, while a row still holding them keeps them
// whole. A restarted decode lets every one go.
TEST(WebSocketDecodingTest, RowTextsPastTheirBoundGoLeastRecentlyUsedFirst) {
    auto r = MakeWebSocketRecord("");
    struct Frame {
        bool clientSide;
        uint32_t index;
        int packetId;
    };
    std::vector<Frame> frames;
    for (int i = 0; i < 12; ++i) {
        const bool clientSide = i % 2 == 0;
        const uint32_t index = AddFrame(*r, clientSide, {.Payload = "m" + std::to_string(i), .Timing = i + 1});
        frames.push_back({clientSide, index, (clientSide ? r->Request.Blocks : r->Response.Blocks)[index].PacketId});
    }
    WebSocketPayloadDecoder& state = EnsureWebSocketDecodeState(*r);
    for (const Frame& f : frames) ASSERT_NE(state.GetDecodedPayload(r.get(), f.index, f.packetId, f.clientSide), nullptr);
    // Four rows' texts fit the bound, a fifth does not.
    const size_t perRow = kMaxKeptDetailsBytes / 5;
    auto keep = [&](const Frame& f) {
        auto details = std::make_shared<WebSocketFrameDetails>();
        details->Texts.Hex.assign(perRow, static_cast<char>('a' + f.index));
        state.KeepDetails(f.clientSide, f.index, f.packetId, details);
        return details;
    };
    auto kept = [&](const Frame& f) { return state.KeptDetails(f.clientSide, f.index, f.packetId) != nullptr; };
    keep(frames[0]);
    std::shared_ptr<WebSocketFrameDetails> heldByARow = keep(frames[1]);
    for (size_t i = 2; i < frames.size(); ++i) {
        keep(frames[i]);
        ASSERT_TRUE(kept(frames[0])) << i;  // looked at after every other: never the oldest
        EXPECT_LE(state.KeptDetailsBytes(), kMaxKeptDetailsBytes);
        EXPECT_GE(state.HeldBytes(), state.KeptDetailsBytes());
    }
    std::vector<size_t> keptNow;
    for (size_t i = 0; i < frames.size(); ++i)
        if (kept(frames[i])) keptNow.push_back(i);
    EXPECT_EQ(keptNow, (std::vector<size_t>{0, 9, 10, 11}));
    EXPECT_GE(state.KeptDetailsBytes(), 4 * perRow);
    EXPECT_EQ(heldByARow->Texts.Hex, std::string(perRow, static_cast<char>('a' + frames[1].index)));
    // Details of a frame replaced since are neither kept nor found.
    state.KeepDetails(frames[3].clientSide, frames[3].index, frames[3].packetId + 100, heldByARow);
    EXPECT_FALSE(kept(frames[3]));

    r->Response.HeaderText.insert(r->Response.HeaderText.size() - 2, "Sec-WebSocket-Extensions: permessage-deflate\r\n");
    state.GetDecodedPayload(r.get(), frames[0].index, frames[0].packetId, frames[0].clientSide);
    EXPECT_EQ(state.KeptDetailsBytes(), 0u);
    EXPECT_FALSE(kept(frames[11]));
}

TEST(WebSocketDecodingTest, AChangedExtensionHeaderRestartsDecoding) {
    auto r = MakeWebSocketRecord("x-webkit-deflate-frame");
    MessageDeflater d;
    uint32_t i = AddFrame(*r, false, Compressed(d.Compress("restart")));
    EXPECT_EQ(Decode(*r, i, false).Note, "x-webkit-deflate-frame is not supported");
    r->Response.HeaderText = "HTTP/1.1 101 Switching Protocols\r\nSec-WebSocket-Extensions: permessage-deflate\r\n\r\n";
    EXPECT_EQ(Decode(*r, i, false).Payload, "restart");
}

TEST(WebSocketDecodingTest, FramesTheServiceDecodedAreNotInflatedAgain) {
    auto r = MakeWebSocketRecord("permessage-deflate");
    MessageDeflater d;
    FrameSpec decoded{.OpCode = 1, .Compress = true, .Payload = "already plain", .PayloadDecoded = true};
    AddFrame(*r, false, decoded);
    uint32_t next = AddFrame(*r, false, Compressed(d.Compress("compressed")));
    EXPECT_FALSE(Decode(*r, 0, false).Applicable);
    EXPECT_EQ(Decode(*r, next, false).Payload, "compressed");
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

// Hostile peers: random bytes as compressed frames, fragments and
// continuations never crash the decoder, and every answer is a note or a
// payload within the message limit.
TEST(WebSocketDecodingTest, RandomCompressedBytesGiveNotesNotFaults) {
    std::mt19937 gen(99);
    for (int round = 0; round < 20; ++round) {
        auto r = test::MakeWebSocketRecord(round % 2 ? "permessage-deflate; server_no_context_takeover" : "permessage-deflate");
        test::MessageDeflater d;
        for (int i = 0; i < 40; ++i) {
            test::FrameSpec f;
            const unsigned kind = gen() % 5;
            f.OpCode = kind == 0 ? 0 : kind == 1 ? 2 : 1;
            f.Final = gen() % 3 != 0;
            f.Compress = kind != 0;
            if (gen() % 4 == 0) {
                f.Payload = d.Compress("valid text " + std::to_string(i));
            } else {
                f.Payload.resize(gen() % 200);
                for (char& c : f.Payload) c = static_cast<char>(gen());
            }
            test::AddFrame(*r, false, f);
        }
        WebSocketPayloadDecoder& state = EnsureWebSocketDecodeState(*r);
        for (uint32_t i = 0; i < r->Response.Blocks.size(); ++i) {
            const DecodedWebSocketPayload* p = state.GetDecodedPayload(r.get(), i, r->Response.Blocks[i].PacketId, false);
            ASSERT_NE(p, nullptr);
            EXPECT_LE(p->Payload.size(), kMaxDecodedMessageBytes);
            if (p->Applicable) {
                EXPECT_FALSE(p->Note.empty());
            }
        }
    }
}

TEST(StreamPreviewPropertyTest, RandomTextsGiveBoundedOneLinePreviews) {
    std::mt19937 gen(7);
    for (int round = 0; round < 500; ++round) {
        std::string text(gen() % 600, '\0');
        for (char& c : text) c = static_cast<char>(gen() % 4 == 0 ? " \r\n\t"[gen() % 4] : gen());
        const std::string preview = MakeOneLinePreview(text);
        EXPECT_EQ(preview.find_first_of("\r\n\t"), std::string::npos);
        EXPECT_EQ(preview.find("  "), std::string::npos);
        EXPECT_LE(preview.size(), 160u * 4 + 3);
        if (!preview.empty()) {
            EXPECT_NE(preview.front(), ' ');
        }
    }
}

}  // namespace
}  // namespace corvane
