#include "ui/grids/GridFind.h"

#include <algorithm>
#include <string>

#include "ui/model/HttpText.h"
#include "ui/model/TextUtil.h"
#include "ui/model/TransactionRecord.h"
#include "ui/toolkit/TextHelpers.h"
#include "ui/views/streams/WebSocketDecoding.h"

namespace corvane {

namespace {

bool IsBoundaryByte(char ch) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80) return false;
    return modeltext::IsSpace(ch) || (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) ||
           (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}

}  // namespace

bool FindInHeaderText(std::string_view header, const FindQuery& query) {
    const std::string hay = query.matchCase ? std::string(header) : modeltext::Lower(header);
    const std::string needle = query.matchCase ? std::string(query.text) : modeltext::Lower(query.text);
    const size_t n = needle.size();
    for (size_t from = 0; from <= hay.size();) {
        const size_t p = hay.find(needle, from);
        if (p == std::string::npos) return false;
        if (!query.wholeWord) return true;
        const bool before = p == 0 || IsBoundaryByte(hay[p - 1]);
        const bool after = p + n == hay.size() || IsBoundaryByte(hay[p + n]);
        if (before && after) return true;
        // Overlapping occurrences are tried too, so a whole word right after
        // a rejected hit of the same text is not skipped.
        from = p + 1;
    }
    return false;
}

bool FindInContent(const TransactionMessage& message, const FindQuery& query) {
    if (query.text.empty()) return false;
    const std::string_view needle = query.text;
    const size_t n = needle.size();
    size_t last = message.Blocks.size();
    for (size_t b = 0; b < message.Blocks.size(); ++b)
        if (message.Blocks[b].Length > 0) last = b;
    if (last == message.Blocks.size()) return false;
    auto findFrom = [&](std::string_view data, size_t from) {
        const auto size = static_cast<int64_t>(data.size());
        const int64_t p = FindTextInBuffer(data, needle, static_cast<int64_t>(from), size, size, query.matchCase);
        return p < 0 ? std::string_view::npos : static_cast<size_t>(p);
    };

    // The stream's last n + 1 bytes: enough for a hit that runs into the
    // next block and for the byte before it.
    std::string tail;
    bool tailIsWholeStream = true;
    for (size_t b = 0; b <= last; ++b) {
        const std::string_view data = message.Blocks[b].View();
        if (data.empty()) continue;
        const bool final = b == last;
        if (!tail.empty()) {
            std::string joined = tail;
            joined.append(data.substr(0, std::min(data.size(), n)));
            // Start 0 of a tail cut from a longer stream was judged before.
            for (size_t p = findFrom(joined, tailIsWholeStream ? 0 : 1); p < tail.size(); p = findFrom(joined, p + 1)) {
                if (!query.wholeWord) return true;
                if (p > 0 && !IsBoundaryByte(joined[p - 1])) continue;
                const size_t end = p + n;
                if (end < joined.size()) {
                    if (IsBoundaryByte(joined[end])) return true;
                } else if (final) {
                    return true;
                }
            }
        }
        for (size_t q = findFrom(data, 0); q != std::string_view::npos; q = findFrom(data, q + 1)) {
            if (!query.wholeWord) return true;
            const bool before = q > 0 ? IsBoundaryByte(data[q - 1]) : (tail.empty() || IsBoundaryByte(tail.back()));
            if (!before) continue;
            const size_t end = q + n;
            if (end < data.size()) {
                if (IsBoundaryByte(data[end])) return true;
            } else if (final) {
                return true;
            }
            // A hit that ends the block waits for the next block's first byte.
        }
        if (data.size() >= n + 1) {
            tail.assign(data.substr(data.size() - (n + 1)));
            tailIsWholeStream = false;
        } else {
            tail.append(data);
            if (tail.size() > n + 1) {
                tail.erase(0, tail.size() - (n + 1));
                tailIsWholeStream = false;
            }
        }
    }
    return false;
}

bool TransactionContains(const TransactionRecord& record, FindScope scope, const FindQuery& query) {
    if (scope != FindScope::ContentOnly) {
        if (FindInHeaderText(record.Request.HeaderText, query) || FindInHeaderText(record.Response.HeaderText, query))
            return true;
    }
    if (scope != FindScope::HeadersOnly) {
        // A body kept as received is searched as it reads, decoded; one in
        // gRPC-Web's text form as its binary form, the Base64 undone.
        auto inBody = [&](bool responseSide) {
            const ReadableBody body(record, responseSide);
            if (TransactionMessage undone; !body.Kept().Kept && ReadGrpcWebTextAsBinary(body.Message(), undone))
                return FindInContent(undone, query);
            return FindInContent(body.Message(), query);
        };
        if (inBody(false) || inBody(true)) return true;
        // So is a WebSocket message capture kept compressed: as the
        // messages pane shows it, each message on its own.
        auto inKeptMessages = [&](bool clientSide) {
            return VisitKeptWebSocketMessages(record, clientSide, [&](std::string_view payload) {
                TransactionMessage message;
                return !payload.empty() &&
                       message.AddBlockCopy(0, payload.data(), static_cast<int>(payload.size()), 0) >= 0 &&
                       FindInContent(message, query);
            });
        };
        if (record.IsWebsocket && (inKeptMessages(true) || inKeptMessages(false))) return true;
    }
    return false;
}

FindOutcome FindNextRow(size_t rowCount, int nextRowIndex,
                        const std::function<const TransactionRecord*(size_t row)>& transactionAt, FindScope scope,
                        const FindQuery& query, const std::function<bool()>& stopped) {
    const int started = nextRowIndex;
    for (int pass = 0; pass < 2; ++pass) {
        const bool fromTop = nextRowIndex < 1;
        for (size_t n = static_cast<size_t>(std::max(nextRowIndex, 0)); n < rowCount; ++n) {
            if (stopped && stopped()) return {-1, started, false, true};
            const TransactionRecord* record = transactionAt(n);
            if (record && TransactionContains(*record, scope, query))
                return {static_cast<int>(n), static_cast<int>(n) + 1, false};
        }
        if (fromTop) return {-1, static_cast<int>(rowCount), true};
        nextRowIndex = 0;
    }
    return {-1, 0, true};  // not reached: the second pass starts at the top
}

}  // namespace corvane
