#include "ui/grids/GridFind.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "support/Compress.h"
#include "support/GrpcWebText.h"
#include "views/streams/WebSocketFixtures.h"
#include "ui/model/TransactionRecord.h"

namespace corvane {
namespace {

TransactionMessage Blocks(std::vector<std::string> parts) {
    TransactionMessage m;
    int id = 1;
    for (const std::string& p : parts) m.AddBlockCopy(id++, p.data(), static_cast<int>(p.size()), 0);
    return m;
}

TEST(FindInHeaderText, CaseAndWholeWords) {
    const std::string header = "HTTP/1.1 200 OK\r\nContent-Type: application/JSON\r\nX-Kind: jsonp\r\n";
    struct Case {
        const char* text;
        bool matchCase;
        bool wholeWord;
        bool found;
    };
    const Case cases[] = {
        {"content-TYPE", false, false, true},
        {"content-TYPE", true, false, false},
        {"Content-Type", true, false, true},
        {"json", false, true, true},   // "/JSON" then the line end: both boundaries
        {"json", true, true, false},   // only "jsonp" has it in this case, not a whole word
        {"json", true, false, true},
        {"kind: json", false, true, false},
        {"", false, false, true},      // an empty text hits at once
        {"absent", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.matchCase ? " case" : "") + (c.wholeWord ? " word" : ""));
        EXPECT_EQ(FindInHeaderText(header, {c.text, c.matchCase, c.wholeWord}), c.found);
    }
}

TEST(FindInHeaderText, AWholeWordAfterARejectedOverlappingHitIsFound) {
    EXPECT_TRUE(FindInHeaderText("xa a a", {"a a", true, true}));
}

TEST(FindInContent, SearchesAcrossBlocks) {
    struct Case {
        const char* name;
        std::vector<std::string> blocks;
        const char* text;
        bool wholeWord;
        bool found;
    };
    const Case cases[] = {
        {"inside one block", {"{\"type\":\"json\"}"}, "JSON", false, true},
        {"split between two blocks", {"{\"ty", "pe\":1}"}, "type", false, true},
        {"split over three blocks", {"ab", "c", "de"}, "bcd", false, true},
        {"empty blocks between the pieces", {"ab", "", "cd"}, "bc", false, true},
        {"whole word split across blocks", {"x js", "on y"}, "json", true, true},
        {"a hit at a block's end is judged by the next byte", {"x json", "p y"}, "json", true, false},
        {"the next block starts with a boundary", {"x json", "; y"}, "json", true, true},
        {"the end of the body is a boundary", {"x ", "json"}, "json", true, true},
        {"the start of the body is a boundary", {"js", "on x"}, "json", true, true},
        {"a letter before it across blocks", {"ajs", "on"}, "json", true, false},
        {"a later whole word after a rejected one", {"jsonp js", "on"}, "json", true, true},
        {"bytes of 0x80 and more never match", {"caf\xC3\xA9"}, "caf\xC3\xA9", false, false},
        {"an empty text never hits content", {"abc"}, "", false, false},
        {"no blocks", {}, "a", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TransactionMessage m = Blocks(c.blocks);
        EXPECT_EQ(FindInContent(m, {c.text, false, c.wholeWord}), c.found);
    }
    EXPECT_FALSE(FindInContent(Blocks({"Ty", "pe"}), {"type", true, false})) << "match case";
    EXPECT_TRUE(FindInContent(Blocks({"ty", "pe"}), {"type", true, false}));
}

TEST(FindInContent, EverySplitOfTheBodyFindsTheSameHits) {
    const std::string body = "{\"a\": \"application/json\", \"b\": jsonp}";
    for (const char* text : {"json", "jsonp", "application/json", "\"b\"", "nope"}) {
        for (bool wholeWord : {false, true}) {
            const bool whole = FindInContent(Blocks({body}), {text, false, wholeWord});
            for (size_t cut1 = 0; cut1 <= body.size(); ++cut1) {
                for (size_t cut2 = cut1; cut2 <= body.size(); cut2 += 3) {
                    const TransactionMessage m =
                        Blocks({body.substr(0, cut1), body.substr(cut1, cut2 - cut1), body.substr(cut2)});
                    ASSERT_EQ(FindInContent(m, {text, false, wholeWord}), whole)
                        << text << " whole=" << wholeWord << " cuts " << cut1 << "," << cut2;
                }
            }
        }
    }
}

class FindRowsTest : public ::testing::Test {
protected:
    void Add(std::string requestHeader, std::string responseBody) {
        auto r = std::make_unique<TransactionRecord>();
        r->Request.HeaderText = std::move(requestHeader);
        r->Response.AddBlockCopy(1, responseBody.data(), static_cast<int>(responseBody.size()), 0);
        records.push_back(std::move(r));
    }
    FindOutcome Next(int start, FindScope scope, const char* text) {
        return FindNextRow(
            records.size() + 1, start,  // one row more whose transaction is gone
            [&](size_t row) { return row < records.size() ? records[row].get() : nullptr; }, scope,
            {text, false, false});
    }
    std::vector<std::unique_ptr<TransactionRecord>> records;
};

TEST_F(FindRowsTest, ScopesLookOnlyWhereTheySay) {
    Add("GET / HTTP/1.1\r\nX-Marker: alpha\r\n", "beta");
    struct Case {
        FindScope scope;
        const char* text;
        int hit;
    };
    const Case cases[] = {
        {FindScope::HeadersAndContent, "alpha", 0}, {FindScope::HeadersAndContent, "beta", 0},
        {FindScope::HeadersOnly, "alpha", 0},       {FindScope::HeadersOnly, "beta", -1},
        {FindScope::ContentOnly, "alpha", -1},      {FindScope::ContentOnly, "beta", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.scope)) + c.text);
        EXPECT_EQ(Next(0, c.scope, c.text).hitRow, c.hit);
    }
}

TEST_F(FindRowsTest, GoesOnAfterTheLastHitWrapsOnceAndReportsFromTheTop) {
    Add("X-Tag: needle\r\n", "");
    Add("X-Tag: hay\r\n", "");
    Add("X-Tag: needle\r\n", "");

    FindOutcome o = Next(0, FindScope::HeadersOnly, "needle");
    EXPECT_EQ(o.hitRow, 0);
    o = Next(o.nextRowIndex, FindScope::HeadersOnly, "needle");
    EXPECT_EQ(o.hitRow, 2);
    o = Next(o.nextRowIndex, FindScope::HeadersOnly, "needle");
    EXPECT_EQ(o.hitRow, 0) << "wrapped to the top";
    EXPECT_FALSE(o.reportNotFound);

    o = Next(2, FindScope::HeadersOnly, "hay");
    EXPECT_EQ(o.hitRow, 1) << "found after wrapping";

    o = Next(0, FindScope::HeadersOnly, "missing");
    EXPECT_EQ(o.hitRow, -1);
    EXPECT_TRUE(o.reportNotFound);

    o = Next(2, FindScope::HeadersOnly, "missing");
    EXPECT_EQ(o.hitRow, -1);
    EXPECT_TRUE(o.reportNotFound) << "the wrapped search from the top reports it";
}

// The window's long work asks before each row, wrapped rows too; a stop ends
// the search there with nothing to show or say, and the next search starts
// where the stopped one did.
TEST_F(FindRowsTest, AStopEndsTheSearchBeforeTheNextRowWithNothingToSay) {
    for (int i = 0; i < 6; ++i) Add("X-Tag: hay\r\n", "");
    Add("X-Tag: needle\r\n", "");
    const auto find = [&](int start, int stopAtAsk, int& asks) {
        asks = 0;
        return FindNextRow(
            records.size(), start, [&](size_t row) { return records[row].get(); }, FindScope::HeadersOnly,
            {"needle", false, false}, [&] { return asks++ == stopAtAsk; });
    };
    int asks = 0;
    FindOutcome o = find(0, -1, asks);
    EXPECT_EQ(o.hitRow, 6);
    EXPECT_EQ(asks, 7) << "one ask per row searched";
    EXPECT_FALSE(o.stopped);

    o = find(3, -1, asks);
    EXPECT_EQ(o.hitRow, 6);
    EXPECT_EQ(asks, 4);

    // The fourth ask from row 3 comes before row 6, the needle's.
    o = find(3, 3, asks);
    EXPECT_TRUE(o.stopped);
    EXPECT_EQ(o.hitRow, -1);
    EXPECT_FALSE(o.reportNotFound);
    EXPECT_EQ(o.nextRowIndex, 3);

    records[6]->Request.HeaderText = "X-Tag: hay\r\n";
    o = find(5, -1, asks);
    EXPECT_TRUE(o.reportNotFound);
    EXPECT_EQ(asks, 9) << "rows 5 and 6, then every row from the top";
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

// A body capture kept as received is searched as it reads, decoded: a word
// only its decoded text holds is found; the same gzip bytes without the
// mark (a body that really is those bytes) are not searched decoded.
TEST(FindInKeptBody, FindsWhatOnlyTheDecodedTextHolds) {
    const std::string plain = std::string(3000, '.') + " bundleMarker " + std::string(3000, '.');
    const std::string gz = test::Gzip(plain);
    for (const bool request : {false, true}) {
        for (const bool kept : {false, true}) {
            SCOPED_TRACE(std::string(request ? "request" : "response") + (kept ? " kept" : " unmarked"));
            TransactionRecord r;
            TransactionMessage& side = request ? r.Request : r.Response;
            side.HeaderText = "X: 1\r\nContent-Encoding: gzip\r\n\r\n";
            side.AddBlockCopy(1, gz.data(), static_cast<int>(gz.size()), 0);
            (request ? r.RequestDecodingFailed : r.ResponseDecodingFailed) = kept ? 1 : 0;
            EXPECT_EQ(TransactionContains(r, FindScope::ContentOnly, {"bundlemarker", false, true}), kept);
            EXPECT_FALSE(TransactionContains(r, FindScope::HeadersOnly, {"bundlemarker", false, false}));
        }
    }
}

// A gRPC-Web call in the text form is searched as the binary form is, its
// Base64 undone: a word in a message is found on either side, the Base64
// that crossed the wire is not what is searched.
TEST(FindInGrpcWebText, FindsAWordOfAMessageAsInTheBinaryForm) {
    const std::string ask = test::GrpcWebFrame("{\"ask\":\"whereIsTheKettle\"}");
    const std::string answer =
        test::GrpcWebFrame("{\"reply\":\"inTheScullery\"}") + test::GrpcWebTrailerFrame("grpc-status:0\r\n");
    for (const bool text : {false, true}) {
        SCOPED_TRACE(text ? "text" : "binary");
        const std::string type = text ? "application/grpc-web-text" : "application/grpc-web+proto";
        TransactionRecord r;
        r.IsGrpc = 1;
        r.Request.HeaderText = "POST /pkg.House/Ask HTTP/1.1\r\nContent-Type: " + type + "\r\n\r\n";
        r.Response.HeaderText = "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\n\r\n";
        const std::string up = text ? test::Base64(ask) : ask;
        const std::string down = text ? test::Base64(answer) : answer;
        r.Request.AddBlockCopy(1, up.data(), static_cast<int>(up.size()), 0);
        // The answer arrives in pieces that cut its Base64 anywhere.
        for (size_t at = 0; at < down.size(); at += 5)
            r.Response.AddBlockCopy(2, down.data() + at, static_cast<int>(std::min<size_t>(5, down.size() - at)), 0);
        EXPECT_TRUE(TransactionContains(r, FindScope::ContentOnly, {"whereisthekettle", false, false}));
        EXPECT_TRUE(TransactionContains(r, FindScope::ContentOnly, {"inTheScullery", true, true}));
        EXPECT_FALSE(TransactionContains(r, FindScope::HeadersOnly, {"inthescullery", false, false}));
        EXPECT_FALSE(TransactionContains(r, FindScope::ContentOnly, {test::Base64(ask).substr(0, 8), true, false}));
    }
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

// A WebSocket message capture kept compressed is searched as the messages
// pane shows it, decoded. The kept message refers back to one capture
// decoded before it (context takeover), so it reads only with that one in
// the window; the same bytes on a connection that agreed on no compression
// are not searched decoded, and the record's own decode state is left alone.
TEST(FindInKeptWebSocketMessages, FindsWhatOnlyTheDecodedMessagesHold) {
    const std::string first = "{\"module\":\"./src/components/sharedPanel.js\",\"hash\":\"a1b2c3\"}";
    const std::string second = "{\"module\":\"./src/components/sharedPanel.js\",\"event\":\"hotUpdateMarker\"}";
    struct Case {
        const char* name;
        bool clientSide;
        const char* extensions;
        FindQuery query;
        bool found;
    };
    const Case cases[] = {
        {"server side", false, "permessage-deflate", {"hotupdatemarker", false, false}, true},
        {"client side", true, "permessage-deflate", {"hotupdatemarker", false, false}, true},
        {"whole word, case", false, "permessage-deflate", {"hotUpdateMarker", true, true}, true},
        {"part of a word as a whole word", false, "permessage-deflate", {"hotUpdate", false, true}, false},
        {"no compression agreed", false, "", {"hotupdatemarker", false, false}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = test::MakeWebSocketRecord(c.extensions);
        test::MessageDeflater deflater;
        (void)deflater.Compress(first);  // the sender's window holds the first message
        test::AddFrame(*r, c.clientSide, {.OpCode = 1, .Compress = true, .Payload = first, .PayloadDecoded = true});
        test::AddFrame(*r, c.clientSide, {.OpCode = 1, .Compress = true, .Payload = deflater.Compress(second)});
        (c.clientSide ? r->Request : r->Response).KeptCompressedMessages = 1;
        EXPECT_EQ(TransactionContains(*r, FindScope::ContentOnly, c.query), c.found);
        EXPECT_EQ(TransactionContains(*r, FindScope::HeadersAndContent, c.query), c.found);
        EXPECT_FALSE(TransactionContains(*r, FindScope::HeadersOnly, c.query));
        EXPECT_EQ(r->WebSocketState, nullptr);
    }
}

}  // namespace
}  // namespace corvane
