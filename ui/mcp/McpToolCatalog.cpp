#include "ui/mcp/McpToolCatalog.h"

#include <cstdint>
#include <initializer_list>
#include <limits>

#include "ui/mcp/McpJson.h"
#include "ui/model/JsonCodec.h"

namespace corvane {

namespace {

// Schema bounds rendered by the writer itself, so the texts say exactly what
// the validator compares against.
const std::string& Int32MaxText() {
    static const std::string text = ToCompactJson(Json::Value(std::numeric_limits<int32_t>::max()));
    return text;
}
const std::string& UInt32MaxText() {
    static const std::string text = ToCompactJson(Json::Value(std::numeric_limits<uint32_t>::max()));
    return text;
}

Json::Value TypeSchema(const char* type) {
    Json::Value v(Json::objectValue);
    v["type"] = type;
    return v;
}

Json::Value NonNegativeInteger() {
    Json::Value v = TypeSchema("integer");
    v["minimum"] = 0;
    return v;
}

Json::Value NonNegativeNumber() {
    Json::Value v = TypeSchema("number");
    v["minimum"] = 0;
    return v;
}

Json::Value StringEnum(std::initializer_list<const char*> values) {
    Json::Value v = TypeSchema("string");
    Json::Value list(Json::arrayValue);
    for (const char* value : values) list.append(value);
    v["enum"] = list;
    return v;
}

Json::Value ArrayOf(Json::Value items) {
    Json::Value v = TypeSchema("array");
    v["items"] = std::move(items);
    return v;
}

Json::Value CountMap() {
    Json::Value v = TypeSchema("object");
    v["additionalProperties"] = NonNegativeInteger();
    return v;
}

class ClosedObject {
public:
    ClosedObject() : schema_(TypeSchema("object")) {
        schema_["properties"] = Json::Value(Json::objectValue);
        schema_["additionalProperties"] = false;
    }
    ClosedObject& Add(const char* name, Json::Value schema, bool required = true) {
        schema_["properties"][name] = std::move(schema);
        if (required) schema_["required"].append(name);
        return *this;
    }
    ClosedObject& Optional(const char* name, Json::Value schema) { return Add(name, std::move(schema), false); }
    Json::Value Build() const { return schema_; }

private:
    Json::Value schema_;
};

ClosedObject SummarySchema() {
    ClosedObject o;
    o.Add("id", NonNegativeInteger())
        .Add("isClient", TypeSchema("boolean"))
        .Optional("clientId", NonNegativeInteger())
        .Optional("serverId", NonNegativeInteger());
    for (const char* name : {"method", "url", "host", "path", "scheme", "status", "version", "application", "user", "ip"})
        o.Add(name, TypeSchema("string"));
    o.Add("hasHttpError", TypeSchema("boolean"))
        .Add("hasConnectionError", TypeSchema("boolean"))
        .Add("outcome", StringEnum({"complete", "in_progress", "no_response", "short_body", "stream_closed", "not_kept_paused"}))
        .Add("isModified", TypeSchema("boolean"))
        .Add("isWebsocket", TypeSchema("boolean"))
        .Add("isSse", TypeSchema("boolean"))
        .Add("isGrpc", TypeSchema("boolean"))
        .Add("requestContentType", TypeSchema("string"))
        .Add("responseContentType", TypeSchema("string"))
        .Add("requestBodySize", NonNegativeInteger())
        .Add("responseBodySize", NonNegativeInteger())
        .Add("durationMs", NonNegativeNumber());
    return o;
}

Json::Value HttpMessageSchema() {
    Json::Value lineNumber = TypeSchema("integer");
    lineNumber["minimum"] = 1;
    return ClosedObject()
        .Add("header", TypeSchema("string"))
        .Add("headers", ArrayOf(ClosedObject().Add("name", TypeSchema("string")).Add("value", TypeSchema("string")).Build()))
        .Add("headerWarnings",
             ArrayOf(ClosedObject()
                         .Add("lineNumber", lineNumber)
                         .Add("reason", StringEnum({"continuation_line", "missing_colon", "empty_name", "invalid_name"}))
                         .Build()))
        .Add("headerWarningsTruncated", TypeSchema("boolean"))
        .Build();
}

Json::Value BodySliceSchema() {
    return ClosedObject()
        .Add("side", StringEnum({"request", "response"}))
        .Add("total", NonNegativeInteger())
        .Add("complete", TypeSchema("boolean"))
        .Add("decodeFailed", TypeSchema("boolean"))
        .Optional("decodeNote", TypeSchema("string"))
        .Optional("byteOffset", NonNegativeInteger())
        .Optional("returned", NonNegativeInteger())
        .Optional("truncated", TypeSchema("boolean"))
        .Optional("bodySource", StringEnum({"wire", "reconstructed"}))
        .Optional("textEncoding", TypeSchema("string"))
        .Optional("encodingSource", StringEnum({"declared", "assumed"}))
        .Optional("declaredCharsetUnusable", TypeSchema("boolean"))
        .Optional("textLossy", TypeSchema("boolean"))
        .Optional("isText", TypeSchema("boolean"))
        .Optional("payloadBase64", TypeSchema("boolean"))
        .Optional("content", TypeSchema("string"))
        .Optional("path", TypeSchema("string"))
        .Build();
}

Json::Value CaptureStatusSchema() {
    return ClosedObject()
        .Add("capturing", TypeSchema("boolean"))
        .Add("transactionCount", NonNegativeInteger())
        .Add("clientTransactionCount", NonNegativeInteger())
        .Add("serverTransactionCount", NonNegativeInteger())
        .Build();
}

Json::Value TransactionListSchema() {
    return ClosedObject()
        .Add("total", NonNegativeInteger())
        .Add("returned", NonNegativeInteger())
        .Add("skip", NonNegativeInteger())
        .Add("transactions", ArrayOf(SummarySchema().Build()))
        .Build();
}

Json::Value TransactionDetailSchema() {
    return SummarySchema()
        .Add("request", HttpMessageSchema())
        .Add("response", HttpMessageSchema())
        .Add("body", BodySliceSchema())
        .Optional("sseEventsNotKept", NonNegativeInteger())
        .Optional("sseEventsNotKeptReason", TypeSchema("string"))
        .Optional("webSocketMessagesNotKept", NonNegativeInteger())
        .Optional("webSocketMessagesNotKeptReason", TypeSchema("string"))
        .Optional("webSocketClose", ClosedObject()
                                        .Optional("code", NonNegativeInteger())
                                        .Add("reason", TypeSchema("string"))
                                        .Add("fromClient", TypeSchema("boolean"))
                                        .Build())
        .Build();
}

Json::Value CurlCommandSchema() {
    return ClosedObject()
        .Add("id", NonNegativeInteger())
        .Add("command", TypeSchema("string"))
        .Add("requestBodySize", NonNegativeInteger())
        .Add("bodyOmitted", TypeSchema("boolean"))
        .Build();
}

Json::Value SearchResultSchema() {
    Json::Value match = ClosedObject()
                            .Add("id", NonNegativeInteger())
                            .Add("field", TypeSchema("string"))
                            .Add("offset", NonNegativeInteger())
                            .Add("preview", TypeSchema("string"))
                            .Build();
    return ClosedObject()
        .Add("query", TypeSchema("string"))
        .Add("matches", ArrayOf(match))
        .Add("returned", NonNegativeInteger())
        .Add("scannedBytes", NonNegativeInteger())
        .Add("scannedCount", NonNegativeInteger())
        .Add("complete", TypeSchema("boolean"))
        .Optional("cursor", NonNegativeInteger())
        .Build();
}

Json::Value EndpointListSchema() {
    ClosedObject item;
    for (const char* name : {"host", "method", "pathTemplate"}) item.Add(name, TypeSchema("string"));
    for (const char* name : {"count", "httpErrorCount", "connectionErrorCount", "requestBytes", "responseBytes"})
        item.Add(name, NonNegativeInteger());
    item.Add("averageDurationMs", NonNegativeNumber());
    return ClosedObject()
        .Add("total", NonNegativeInteger())
        .Add("endpoints", ArrayOf(item.Build()))
        .Add("cursor", NonNegativeInteger(), false)
        .Build();
}

Json::Value SessionStatsSchema() {
    ClosedObject o;
    for (const char* name : {"transactionCount", "clientTransactionCount", "serverTransactionCount", "httpErrorCount",
                             "connectionErrorCount", "websocketCount", "sseCount", "grpcCount", "hostCount",
                             "requestBytes", "responseBytes"})
        o.Add(name, NonNegativeInteger());
    o.Add("averageDurationMs", NonNegativeNumber());
    for (const char* name : {"hosts", "methods", "statusClasses"}) o.Add(name, CountMap());
    return o.Build();
}

Json::Value CaptureDiagnosisSchema() {
    Json::Value hit =
        ClosedObject().Add("id", NonNegativeInteger()).Add("name", TypeSchema("string")).Add("hits", NonNegativeInteger()).Build();
    Json::Value host = ClosedObject()
                           .Add("application", TypeSchema("string"))
                           .Add("host", TypeSchema("string"))
                           .Add("confirmed", TypeSchema("boolean"))
                           .Build();
    Json::Value finding = ClosedObject()
                              .Add("severity", StringEnum({"blocking", "warning", "info"}))
                              .Add("code", TypeSchema("string"))
                              .Add("message", TypeSchema("string"))
                              .Add("hint", TypeSchema("string"))
                              .Build();
    return ClosedObject()
        .Add("capturing", TypeSchema("boolean"))
        .Add("driverStatus", StringEnum({"up", "down", "unknown"}))
        .Add("sslCertificateInstalled", TypeSchema("boolean"))
        .Add("transactionCount", NonNegativeInteger())
        .Add("filterRuleCount", NonNegativeInteger())
        .Add("filteredRequestCount", NonNegativeInteger())
        .Add("filterRuleHits", ArrayOf(hit))
        .Add("undecryptedHosts", ArrayOf(host))
        .Add("findings", ArrayOf(finding))
        .Build();
}

constexpr const char* kCaptureStatusDescription =
    "Tells whether Corvane is capturing right now and how many transactions the session holds "
    "(client-side and server-side counts as well as the total).";

constexpr const char* kListTransactionsDescription =
    "Lists the captured transactions with their metadata and body sizes. Every filter is optional and ignores case: "
    "\"host\", \"application\" and \"urlContains\" match substrings, \"method\" and \"status\" match whole values. "
    "\"total\" counts every transaction that matches the filters; \"skip\" and \"limit\" page through them. "
    "Call get_transaction with the returned \"id\": a row number read from the application's grid is also a valid id "
    "but names another transaction and silently returns the wrong data. The tool reads the whole session, not the "
    "grid view, so a quick filter typed in the application does not change the result. Paging is by position, so "
    "rows removed between two calls can shift the page boundaries. Use the body sizes to decide how to read bodies "
    "before asking for them. A page holds fewer than \"limit\" items when more would make a reply too large; "
    "\"returned\" says how many, so the next page starts at \"skip\" plus \"returned\". \"durationMs\" runs from the first byte of the request sent to the last byte of the "
    "response received, so it excludes connection set-up and the TLS handshake; for WebSocket and SSE transactions "
    "it is the whole connection lifetime. \"outcome\" is always present: \"complete\" finished, \"in_progress\" the "
    "response is still to come or still arriving (an event stream or WebSocket still open), \"short_body\" the "
    "response was shorter than its declared length, \"no_response\" no valid response arrived, \"stream_closed\" a "
    "WebSocket ended with the transport closing, which is not an error, \"not_kept_paused\" the response came while "
    "capture was paused and was not kept.";

constexpr const char* kGetTransactionDescription =
    "Returns one transaction with its headers and a slice of the chosen body (\"side\", default response). "
    "\"byteOffset\" is where the slice starts; when \"truncated\" is true, ask for the next slice at \"byteOffset\" "
    "plus \"returned\". One slice holds at most 4 MiB whatever \"maxBytes\" says, and less when its encoded "
    "content (Base64 or escaped text) would make a reply too large, so page through larger bodies or use "
    "\"toFile\". \"toFile\" true writes the whole body to a private temporary file and returns its path; the file "
    "stays until Corvane closes. Text is always printable: characters that cannot be shown appear as literal uXXXX "
    "sequences, so an empty \"content\" really means empty. \"returned\" counts raw body bytes, not characters. A body "
    "decoded as text reports \"textEncoding\", \"encodingSource\" (the charset the server declared, or one that was "
    "inferred), \"declaredCharsetUnusable\" (the declared charset could not be applied) and \"textLossy\"; a declared "
    "charset wins over sniffing, so a wrong declaration shows garbled text and \"encodingSource\" says so. When "
    "\"isText\" is false the body is not text: \"payloadBase64\" is true, \"content\" is Base64 and the four text "
    "fields are absent. \"bodySource\" is normally \"wire\" but \"reconstructed\" for SSE responses rebuilt from the "
    "parsed events, which therefore lack retry fields and comments. An SSE transaction says how many of its events "
    "were not kept (\"sseEventsNotKept\": too large to keep, unfinished when given up, or given up by the capture "
    "service, or sent while capture was paused) and, when any were not, why (\"sseEventsNotKeptReason\"); the rebuilt "
    "body lacks them and is not \"complete\". A WebSocket says the same of its messages (\"webSocketMessagesNotKept\", "
    "\"webSocketMessagesNotKeptReason\"). "
    "\"complete\" is false while the body is still arriving or when the exchange ended before all data arrived, and "
    "\"outcome\" tells which. \"decodeFailed\" true means no decoder handled the body and the raw bytes are given. "
    "A body capture kept as received, still compressed, has \"decodeNote\": why it was kept and how it is given "
    "here, decoded when it can be (only its first bytes, and not \"complete\", when it inflates past the most "
    "Corvane decodes), else as received with \"decodeFailed\" true and why it could not be decoded. "
    "A gRPC-Web text body is given with its Base64 undone, as the binary form carries it (its messages as "
    "length-prefixed frames), with \"decodeNote\" saying so. "
    "WebSocket frames and gRPC messages are not separate here: the body is the concatenation of what was captured, "
    "without frame boundaries or opcodes, the request side holding what the client sent and the response side what "
    "the server sent (\"side\" chooses the direction); a side whose messages are not all text shows its text "
    "slices as text and the others in Base64; WebSocket control frames are never in the body (ping, pong and close are "
    "protocol traffic, and body sizes count application data only). \"webSocketClose\" reports how the stream ended: "
    "which side closed first (\"fromClient\"), the close reason (\"reason\") and the close code the peer sent "
    "(\"code\"); when it is absent no close frame was seen, and \"complete\" false then means the stream is still "
    "open, \"complete\" true that it was cut off.";

constexpr const char* kExportAsCurlDescription =
    "Rebuilds the captured request as a cURL command line that replays it: the method (a missing one becomes GET), "
    "the URL as captured (no globbing, dot segments kept), every header line but Host and Content-Length, which curl "
    "writes from the URL and the body, and the body byte for byte: text as --data-raw, any other body piped in from "
    "printf. curl's own headers are removed when the request had none, and the user's curlrc is not read. Line "
    "breaks in the body are kept, so the command can span several lines. Only a HEAD request's body cannot be "
    "replayed, and a body too large for one reply is left out (get_transaction with \"toFile\" gives it whole): "
    "either is dropped with \"bodyOmitted\" true. Arguments are quoted with POSIX single quotes (an embedded "
    "quote is written as '\\''), so a POSIX shell takes them literally; adapting the command to another shell and "
    "deciding whether it is safe to send is the caller's job.";

constexpr const char* kSearchDescription =
    "Searches URLs, headers and bodies. One call does a bounded amount of work and returns a cursor: while "
    "\"complete\" is false, pass the cursor back to continue where the last call stopped. The cursor is the id of the "
    "last transaction examined and the next call looks only at larger ids, so it is a value, not a position. Body "
    "matches work on the decoded text, so bodies that are not UTF-8 are searchable. With \"caseSensitive\" false only "
    "ASCII letters fold case. Each field records one match only, so the results count matching fields across "
    "transactions, not occurrences, and \"offset\" points at the first match in the field. A body that is not text as "
    "a whole (a WebSocket side with a binary message among text ones, say) is searched in the slices of "
    "get_transaction's default size, so whatever get_transaction shows of it as text is found, and \"offset\" is "
    "where get_transaction shows it; the slices it shows in Base64 are not searched, but their bytes count in "
    "\"scannedBytes\". A gRPC body (gRPC-Web's text form with its Base64 undone, as get_transaction gives it) is "
    "searched a length-prefixed message at a time, \"offset\" where get_transaction shows the match; a message "
    "still compressed is not searched.";

constexpr const char* kListEndpointsDescription =
    "Groups the session by host, method and path template and sorts the groups by frequency, most frequent first. "
    "\"averageDurationMs\" is the mean duration of the group's transactions. WebSocket and SSE durations are "
    "connection lifetimes, not request latencies, so such groups cannot be compared with plain endpoints; a group "
    "carries no flag of its kind, and get_session_stats tells how many streaming transactions the session holds. "
    "\"total\" counts every group; one call returns a page of them (\"limit\", 500 by default, at most 5000, and "
    "fewer when the page would make a reply too large). While \"cursor\" is present, pass it back to get the next "
    "page; it is a position in the sorted groups, so traffic captured between two calls can shift the pages.";

constexpr const char* kSessionStatsDescription =
    "Summarises the session: counts, status classes, hosts, methods, total bytes and the average duration in "
    "milliseconds. The average mixes plain requests with WebSocket and SSE transactions whose durations are "
    "connection lifetimes, so \"websocketCount\" and \"sseCount\" tell how much streaming is in it.";

constexpr const char* kDiagnoseDescription =
    "Explains why Corvane shows no traffic or why HTTPS is not decrypted, with a hint for each finding.";

}  // namespace

const std::string& McpEmptyInputSchemaText() {
    static const std::string text = R"({"type":"object","additionalProperties":false})";
    return text;
}

const std::string& McpListFilterSchemaText() {
    static const std::string text =
        R"({"type":"object","properties":{"host":{"type":"string"},"method":{"type":"string"},"status":{"type":"string"},"application":{"type":"string"},"urlContains":{"type":"string"},"isClient":{"type":"boolean"},"skip":{"type":"integer","minimum":0,"maximum":)" +
        Int32MaxText() + R"(},"limit":{"type":"integer","minimum":1,"maximum":)" + Int32MaxText() +
        R"(}},"additionalProperties":false})";
    return text;
}

const std::string& McpTransactionRequestSchemaText() {
    static const std::string text =
        R"({"type":"object","properties":{"id":{"type":"integer","minimum":1,"maximum":)" + UInt32MaxText() +
        R"(},"side":{"type":"string","enum":["request","response"]},"byteOffset":{"type":"integer","minimum":0,"maximum":)" +
        Int32MaxText() + R"(},"maxBytes":{"type":"integer","minimum":1,"maximum":)" + Int32MaxText() +
        R"(},"toFile":{"type":"boolean"}},"required":["id"],"additionalProperties":false})";
    return text;
}

const std::string& McpTransactionIdSchemaText() {
    static const std::string text = R"({"type":"object","properties":{"id":{"type":"integer","minimum":1,"maximum":)" +
                                    UInt32MaxText() + R"(}},"required":["id"],"additionalProperties":false})";
    return text;
}

const std::string& McpSearchRequestSchemaText() {
    static const std::string text =
        R"({"type":"object","properties":{"query":{"type":"string"},"caseSensitive":{"type":"boolean"},"cursor":{"type":"integer","minimum":0,"maximum":)" +
        UInt32MaxText() + R"(},"limit":{"type":"integer","minimum":1,"maximum":)" + Int32MaxText() +
        R"(}},"required":["query"],"additionalProperties":false})";
    return text;
}

const std::string& McpEndpointPageSchemaText() {
    static const std::string text =
        R"({"type":"object","properties":{"cursor":{"type":"integer","minimum":0,"maximum":)" + UInt32MaxText() +
        R"(},"limit":{"type":"integer","minimum":1,"maximum":)" + Int32MaxText() + R"(}},"additionalProperties":false})";
    return text;
}

McpToolDescriptor::McpToolDescriptor(std::string name_, std::string title_, std::string description_,
                                     std::string inputSchemaText_, std::string outputSchemaText_)
    : name(std::move(name_)),
      title(std::move(title_)),
      description(std::move(description_)),
      inputSchemaText(std::move(inputSchemaText_)),
      outputSchemaText(std::move(outputSchemaText_)) {
    // Descriptors are read with comments allowed; only an object is kept.
    JsonLimits limits;
    limits.maxBytes = size_t{1} << 20;
    limits.maxDepth = 64;
    if (auto in = JsonCodec::Parse(inputSchemaText, limits); in && in.value().isObject()) inputSchema = in.value();
    if (auto out = JsonCodec::Parse(outputSchemaText, limits); out && out.value().isObject())
        outputSchema = out.value();
}

void AddMcpTool(McpToolRegistry& registry, std::string name, std::string title, std::string description,
                std::string inputSchemaText, const Json::Value& outputSchema) {
    registry.emplace_back(std::move(name), std::move(title), std::move(description), std::move(inputSchemaText),
                          ToCompactJson(outputSchema));
}

const McpToolDescriptor* FindMcpTool(const McpToolRegistry& registry, std::string_view name) {
    for (const McpToolDescriptor& tool : registry)
        if (tool.name == name) return &tool;
    return nullptr;
}

void BuildMcpToolCatalog(McpToolRegistry& registry) {
    AddMcpTool(registry, "get_capture_status", "Capture status", kCaptureStatusDescription, McpEmptyInputSchemaText(),
               CaptureStatusSchema());
    AddMcpTool(registry, "list_transactions", "List transactions", kListTransactionsDescription,
               McpListFilterSchemaText(), TransactionListSchema());
    AddMcpTool(registry, "get_transaction", "Get transaction", kGetTransactionDescription,
               McpTransactionRequestSchemaText(), TransactionDetailSchema());
    AddMcpTool(registry, "export_as_curl", "Export as cURL", kExportAsCurlDescription, McpTransactionIdSchemaText(),
               CurlCommandSchema());
    AddMcpTool(registry, "search_transactions", "Search transactions", kSearchDescription,
               McpSearchRequestSchemaText(), SearchResultSchema());
    AddMcpTool(registry, "list_endpoints", "List endpoints", kListEndpointsDescription, McpEndpointPageSchemaText(),
               EndpointListSchema());
    AddMcpTool(registry, "get_session_stats", "Session statistics", kSessionStatsDescription,
               McpEmptyInputSchemaText(), SessionStatsSchema());
    AddMcpTool(registry, "diagnose_capture", "Capture diagnostics", kDiagnoseDescription, McpEmptyInputSchemaText(),
               CaptureDiagnosisSchema());
}

}  // namespace corvane
