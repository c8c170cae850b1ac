#include "tests/harness/HarnessReadings.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "ui/mcp/McpTools.h"
#include "ui/model/Base64.h"
#include "ui/model/HttpText.h"
#include "ui/model/TransactionRecord.h"
#include "ui/views/core/HttpViewLogic.h"
#include "ui/views/streams/MessagesPaneLogic.h"
#include "ui/views/streams/StreamViews.h"
#include "ui/views/streams/WebSocketDecoding.h"

namespace corvane {

namespace {

constexpr int kWebSocketClose = 8;
// Slices of this size fit a reply at once (a text slice costs it about twice
// its bytes); a larger one is measured and cut again, several times a call.
constexpr int32_t kReadSliceBytes = 2 << 20;
static_assert(2 * static_cast<size_t>(kReadSliceBytes) + (256u << 10) < kMcpToolResultBudgetBytes);

uint32_t Crc(std::string_view text) {
    uLong crc = crc32(0L, Z_NULL, 0);
    // zlib takes at most 4 GiB a call.
    while (!text.empty()) {
        const size_t n = std::min<size_t>(text.size(), 1u << 30);
        crc = crc32(crc, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(n));
        text.remove_prefix(n);
    }
    return static_cast<uint32_t>(crc);
}

// The response body as get_transaction gives it, slice after slice, each
// slice's text (or Base64) turned back into bytes; a body it gives as
// received reads as those bytes. Empty when a call fails or a slice does
// not read.
std::string McpResponseBody(TransactionRecord& record) {
    std::string body;
    int64_t offset = 0;
    for (;;) {
        Json::Value arguments(Json::objectValue);
        arguments["id"] = record.Id;
        arguments["side"] = "response";
        arguments["byteOffset"] = Json::Int64(offset);
        arguments["maxBytes"] = kReadSliceBytes;
        const McpToolResult result = GetTransactionTool(&record, arguments, nullptr);
        if (result.failed) return {};
        const Json::Value& b = result.structuredContent["body"];
        const std::string content = b["content"].asString();
        if (b["payloadBase64"].asBool()) {
            const auto bytes = DecodeBase64(content);
            if (!bytes) return {};
            body += *bytes;
        } else {
            body += content;
        }
        const int64_t returned = b["returned"].asInt64();
        offset += returned;
        if (!b["truncated"].asBool() || returned <= 0) return body;
    }
}

void ReadWebSocket(TransactionRecord& record, std::vector<Reading>& out) {
    // The pane: each message the server sent, its raw tab once selected.
    StreamView view = BuildWebSocketView(&record);
    for (StreamRow& row : view.Rows) {
        if (row.Direction != kDirectionReceived || row.OpCode >= kWebSocketClose) continue;
        EnsureWebSocketRowDetails(&record, row);
        const MessageEditorText text = ChooseEditorText(view, &row, kTabRawText, view.Rows.size());
        out.push_back({"pane", record.Id, Crc(text.Text), text.Text.size()});
        // What one row made is let go before the next, as the pane does;
        // the decoder's cache bounds what it keeps itself.
        ReleaseWebSocketRowDetails(row);
    }
    // MCP: the body is the frames in turn, a message capture kept
    // compressed in its decoded form on its last frame; each piece's place
    // in it, read back, is that message as get_transaction gives it.
    const std::string body = McpResponseBody(record);
    VisitWebSocketSide(record, false, [&](uint64_t at, std::string_view shown) {
        const std::string_view piece =
            at < body.size() ? std::string_view(body).substr(at, shown.size()) : std::string_view();
        out.push_back({"mcp", record.Id, Crc(piece), piece.size()});
        return false;
    });
}

}  // namespace

std::vector<Reading> ReadEveryResponse(const std::vector<std::unique_ptr<TransactionRecord>>& records) {
    std::vector<Reading> out;
    for (const auto& r : records) {
        TransactionRecord& record = *r;
        if (record.IsWebsocket) {
            ReadWebSocket(record, out);
            continue;
        }
        {
            // A body past the text views' limit shows its first bytes and a
            // notice; those bytes are what is read.
            const HttpViewText shown = BuildContentText(record, ViewSide::Response, false, false);
            std::string_view text = shown.Text;
            const std::string_view notice = kTextTooLargeNotice;
            const bool cut = text.size() >= notice.size() && text.substr(text.size() - notice.size()) == notice;
            if (cut) text.remove_suffix(notice.size());
            out.push_back({"content", record.Id, Crc(text), text.size(), cut});
        }
        const std::string body = McpResponseBody(record);
        out.push_back({"mcp", record.Id, Crc(body), body.size()});
    }
    return out;
}

bool WriteReadings(const std::string& path, bool capturePaused, const std::vector<Reading>& readings,
                   std::string* error) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) {
        if (error) *error = path + ": " + std::strerror(errno);
        return false;
    }
    bool ok = std::fprintf(f, "paused %d\n", capturePaused ? 1 : 0) > 0;
    for (const Reading& r : readings)
        ok = ok && std::fprintf(f, "%s %u %08x %llu %d\n", r.Road.c_str(), r.Id, r.Crc,
                                static_cast<unsigned long long>(r.Bytes), r.Cut ? 1 : 0) > 0;
    ok = std::fclose(f) == 0 && ok;
    if (!ok && error) *error = path + ": not written whole";
    return ok;
}

}  // namespace corvane
