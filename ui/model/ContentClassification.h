#pragma once
// Classification of a transaction's content and the short display texts the
// grids, views, exports and MCP tools show for it. Stateless; ASCII-only case
// folding; a missing record or transaction gives an empty text.

#include <string>
#include <string_view>
#include <utility>

#include "ui/model/HttpTransaction.h"

namespace corvane {

struct TransactionRecord;

// Index into the grids' traffic-type table, in that table's order.
enum class BodyKind : int {
    WebSocket = 0,
    ServerSentEvents = 1,
    Grpc = 2,
    Json = 3,
    Xml = 4,
    FormData = 5,
    Html = 6,
    Script = 7,
    Css = 8,
    Text = 9,
    Image = 10,
    Binary = 11,
    NoType = 12,
};
// "websocket", "sse", "grpc", "json", ... "no_type".
const char* BodyKindKey(BodyKind kind);

std::string ClassifyContentType(std::string_view defaultExtension, std::string_view contentType);
std::string ClassifyHeaderContentType(std::string_view headerBlock, std::string_view defaultExtension);
std::string GetResponseHeaderContentType(const TransactionRecord* record);
std::string GetResponseContentType(const TransactionRecord* record);
std::pair<std::string, std::string> SplitMimeType(std::string_view mediaType);
bool EndsWithNoCase(std::string_view text, std::string_view suffix);
BodyKind ClassifyBodyKind(const TransactionRecord* record);

bool HasGrpcContentType(std::string_view headerText);
bool HasGrpcStatusFields(std::string_view text);
bool IsGrpcTransaction(const HttpTransaction* transaction);
std::string GetGrpcRpcName(const HttpTransaction* transaction);
std::string GetGrpcStatusName(std::string_view statusText);
// The standard name of a gRPC status code, or "STATUS_" and the code past them.
std::string GrpcStatusCodeName(int64_t code);

std::string GetProtocolName(const HttpTransaction* transaction);
std::string NormalizeAlpn(std::string_view text);
bool IsSameProtocol(std::string_view a, std::string_view b);
std::string GetVersionText(const TransactionRecord* record);
std::string GetStatusText(const HttpTransaction* transaction);
std::string GetConnectionText(const TransactionRecord* record);
std::string GetRequestSummary(const TransactionRecord* record);
std::string GetExchangeSummary(const TransactionRecord* record);
// Longer than 96 bytes: the first 93 bytes, cut back to a UTF-8 character
// boundary, and "...".
std::string EllipsizeText(std::string_view text);

}  // namespace corvane
