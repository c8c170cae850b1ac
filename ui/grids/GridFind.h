#pragma once
// Find in a grid: a text in the raw request and response headers and in the
// request and response content, optionally matching case and whole words,
// from the row after the last hit, wrapping to the top once. The content of
// one side is searched as one byte sequence across its blocks, so a text the
// network split between two chunks is found.

#include <cstddef>
#include <functional>
#include <string_view>

namespace corvane {

struct TransactionMessage;
struct TransactionRecord;

enum class FindScope : int { HeadersAndContent = 0, HeadersOnly = 1, ContentOnly = 2 };

struct FindQuery {
    std::string_view text;
    bool matchCase = false;
    bool wholeWord = false;
};

// Header text: any byte may match; without match case ASCII letters fold.
// An empty text hits at once unless whole words are asked for. With whole
// word, a hit needs punctuation, white space or the text's edge on both sides.
bool FindInHeaderText(std::string_view header, const FindQuery& query);

// Content: a byte of 0x80 or more never matches; an empty text never hits.
// With whole word, the body's start and end are boundaries and a hit at the
// end of a block is judged by the next block's first byte.
bool FindInContent(const TransactionMessage& message, const FindQuery& query);

// A body capture kept as received is searched as it reads, decoded (its
// first kMaxKeptBodyDecodedBytes), as one decoded at capture is.
bool TransactionContains(const TransactionRecord& record, FindScope scope, const FindQuery& query);

struct FindOutcome {
    int hitRow = -1;           // the row to focus and select, -1 when nothing was found
    int nextRowIndex = 0;      // where the next search starts
    bool reportNotFound = false;  // a search from the top found nothing: tell the user
    bool stopped = false;      // cut short by `stopped`: nothing to say or show
};

// Searches shown rows [nextRowIndex, rowCount); rows whose transaction is
// gone (null) are skipped. A search that began below the top and found
// nothing wraps to the top once. `stopped`, when given, is asked before
// each row; once true the search ends there, where the next one starts.
FindOutcome FindNextRow(size_t rowCount, int nextRowIndex,
                        const std::function<const TransactionRecord*(size_t row)>& transactionAt, FindScope scope,
                        const FindQuery& query, const std::function<bool()>& stopped = {});

}  // namespace corvane
