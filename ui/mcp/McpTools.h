#pragma once
// The eight read-only tools over snapshots of the session, and the helpers
// they share. Each runs on the user-interface thread; the arguments already
// satisfy the tool's input schema but are still read defensively.

#include <json/value.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/mcp/McpServer.h"
#include "ui/mcp/McpSnapshots.h"

namespace corvane {

// Slices are bounded whatever "maxBytes" says: a larger one would build a
// huge Base64 or text reply on the user-interface thread.
constexpr int32_t kMcpDefaultSliceBytes = 65536;
constexpr int32_t kMcpMaxSliceBytes = 4 << 20;
// What the items of one list page may take in the reply; the rest of the
// tool budget is left to the page's other members.
constexpr size_t kMcpListItemsBudgetBytes = kMcpToolResultBudgetBytes - (64u << 10);
// Work one search call may do before it hands back a cursor.
constexpr int32_t kMcpSearchBudgetBytes = 8 << 20;

int32_t GetIntArgument(const Json::Value& arguments, const char* name, int32_t fallback);
std::string GetStringArgument(const Json::Value& arguments, const char* name);
bool ContainsIgnoreCase(std::string_view text, std::string_view pattern);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
std::string GetStatusClass(std::string_view status);
bool HasHttpError(std::string_view status);
Json::Value BuildSummaryJson(const McpTransactionSummary& summary);

struct ListTransactionsQuery {
    std::string host, method, status, application, urlContains;
    int32_t isClient = -1;
    int32_t skip = 0;
    int32_t limit = 50;
};
ListTransactionsQuery ParseListTransactionsArgs(const Json::Value& arguments);
Json::Value FilterTransactionSummaries(const std::vector<McpTransactionSummary>& summaries,
                                       const ListTransactionsQuery& query);

Json::Value BuildHeadersJson(const std::string& headerText);
bool IsHttpStartLine(std::string_view line);
std::string RenderPrintableText(std::string_view text);
// `wholeSize`, when not -1, is the size of a body of which `body` holds the
// bytes from `bodyStart` on, at least as far as the slice reaches.
Json::Value BuildBodyJson(const std::string& body, bool complete, bool reconstructed, bool decodeFailed,
                          const std::string& contentType, const std::string& side, int64_t byteOffset,
                          int64_t maxBytes, int64_t wholeSize = -1, int64_t bodyStart = 0);
// The slice is cut shorter than asked when its encoded content would make
// the structured result cost more than `budgetBytes` in the reply. The
// side's body holds its bytes from `bodyStart` on.
Json::Value BuildTransactionJson(const McpTransactionDetail& detail, const std::string& side, int64_t byteOffset,
                                 int64_t maxBytes, size_t budgetBytes = kMcpToolResultBudgetBytes,
                                 int64_t bodyStart = 0);
// get_transaction over one record; `writeFile` writes a whole body as its
// pieces come (path or empty). With "toFile" the result leaves the write to
// another thread (McpToolResult::offThread): what it writes is taken from
// the record here, a WebSocket side as its frames, each message decoded
// only as it is written, so neither the record nor the window is needed
// while it runs and no side is ever held whole.
using McpBodyFileWriter =
    std::function<std::string(uint32_t id, const std::string& side, const McpBodyPieces& pieces)>;
McpToolResult GetTransactionTool(TransactionRecord* record, const Json::Value& arguments,
                                 const McpBodyFileWriter& writeFile);
// A result with its work off the window's thread done here and now, never
// stopped: for callers that wait for it anyway.
McpToolResult FinishHere(McpToolResult result);

struct CurlCommand {
    std::string command;
    bool bodyOmitted = false;
    int32_t requestBodySize = 0;
};
// POSIX single quotes: the shell takes every byte literally.
std::string QuoteCurlArgument(std::string_view text);
CurlCommand BuildCurlCommand(const McpTransactionDetail& detail);
// The copy-as-cURL text of records, one command line each in their order,
// joined by line feeds (a carriage return pasted into a shell would end up
// in the last argument).
std::string BuildCurlCommandLines(const std::vector<TransactionRecord*>& records);
McpToolResult ExportAsCurlTool(TransactionRecord* record, const Json::Value& arguments);

// search_transactions: walks the records in arrival order. The sides of a
// WebSocket whose messages capture kept compressed are searched off the
// window's thread (McpToolResult::offThread), from copies of their frames
// taken here; the page then ends with that socket.
McpToolResult SearchTransactionsTool(const std::vector<std::unique_ptr<TransactionRecord>>& records,
                                     const Json::Value& arguments);
// The same, all of it here and now.
Json::Value SearchTransactions(const std::vector<std::unique_ptr<TransactionRecord>>& records,
                               const Json::Value& arguments);

std::string BuildPathTemplate(std::string_view path);
// One page of the groups: "cursor" (position, default 0) and "limit"
// (default 500, at most 5000), ended early when the reply would grow too large.
Json::Value ListEndpoints(const std::vector<McpTransactionSummary>& summaries,
                          const Json::Value& arguments = Json::Value(Json::objectValue));
// The swaps, in order, of the exchange sort by count (highest first) that
// orders the endpoint groups.
std::vector<std::pair<size_t, size_t>> ExchangeSortSwaps(const std::vector<int64_t>& counts);
Json::Value GetSessionStats(const std::vector<McpTransactionSummary>& summaries);
// A WebSocket side's size a listing learnt off the window's thread, from a
// copy of the side as it stood with `blockCount` blocks. `record` only tells
// the record it was taken from apart from a later one of the same id; it is
// never read through off the window's thread.
struct McpLearntSize {
    uint32_t id = 0;
    const TransactionRecord* record = nullptr;
    bool request = false;
    uint64_t blockCount = 0;
    uint64_t size = 0;
};
using McpKeepLearntSizes = std::function<void(std::vector<McpLearntSize> sizes)>;
// list_transactions, list_endpoints or get_session_stats over the records
// (empty entries skipped). Sizes that would take inflating a WebSocket
// side's messages (WebSocketSizeNeedsDecoding) are learnt off the window's
// thread (McpToolResult::offThread) from copies of those sides' frames,
// the reply built there too; `keep` is then given what was learnt.
McpToolResult ListingTool(const std::string& name, const std::vector<std::unique_ptr<TransactionRecord>>& records,
                          const Json::Value& arguments, const McpKeepLearntSizes& keep = {});
Json::Value DiagnoseCapture(const McpCaptureDiagnostics& diagnostics);

std::string TransactionNotInSessionText(uint32_t id);

}  // namespace corvane
