#include "ui/model/ContentClassification.h"

#include "ui/model/HttpText.h"
#include "ui/model/TextUtil.h"
#include "ui/model/TransactionRecord.h"

namespace corvane {
namespace {

using modeltext::EqualsNoCase;
using modeltext::Lower;
using modeltext::Trim;
using modeltext::TrimView;

struct ExtensionRow {
    const char* value;
    const char* extension;
};

// Whole-value rows, tested in order; each may replace the value the later
// rows see.
constexpr ExtensionRow kWholeValueRows[] = {
    {"css", "css"},
    {"java-archive", "jar"},
    {"java-serialized-object", "ser"},
    {"java-vm", "class"},
    {"msword", "doc"},
    {"postscript", "ps"},
    {"vnd.ms-excel", "xls"},
    {"vnd.ms-powerpoint", "ppt"},
    {"vnd.ms-project", "mpp"},
    {"winhlp", "hlp"},
    {"x-javascript", "js"},
    {"javascript", "js"},
    {"x-java-jnlp-file", "jnlp"},
    {"x-vbscript", "vbs"},
    {"vbscript", "vbs"},
    {"x-asap", "asp"},
    {"x-gtar", "gtar"},
    {"x-javascript-config", "jsc"},
    {"x-msaccess", "mdb"},
    {"x-msmetafile", "wmf"},
    {"x-mspublisher", "pub"},
    {"x-mswrite", "wri"},
    {"x-net-install", "ins"},
    {"x-ns-proxy-autoconfig", "proxy"},
    {"x-tar", "tar"},
    {"x-tex", "tex"},
    {"x-perl", "pl"},
    {"x-texinfo", "texinfo"},
    {"xml-dtd", "dtd"},
    {"rss", "xml"},
    {"basic", "au"},
    {"x-aiff", "aif"},
    {"x-wav", "wav"},
    {"x-icon", "ico"},
    {"x-rgb", "rgb"},
    {"x-xbitmap", "xbm"},
    {"plain", "txt"},
    {"richtext", "rtx"},
    {"tab-separated-values", "tsv"},
    {"x-mpeg2", "mpv2"},
    {"msvideo", "avi"},
    {"quicktime", "mov"},
    {"x-gzip", "gz"},
    {"x-mpeg", "mp2"},
    {"x-mpeg3", "mp3"},
    {"x-shockwave-flash", "swf"},
    {"video/flash", "swf"},
    {"jpeg", "jpg"},
};

constexpr ExtensionRow kPartRows[] = {
    {"pdf", "pdf"},         {"octet-stream", "bin"}, {"woff", "woff"},
    {"sfnt", "ttf"},        {"truetype", "ttf"},     {"opentype", "otf"},
    {"svg", "svg"},         {"ms-fontobject", "eot"}, {"x-www-form-urlencoded", "txt"},
    {"telemetrydata", "dat"},
};

constexpr const char* kGrpcStatusNames[] = {
    "OK",
    "CANCELLED",
    "UNKNOWN",
    "INVALID_ARGUMENT",
    "DEADLINE_EXCEEDED",
    "NOT_FOUND",
    "ALREADY_EXISTS",
    "PERMISSION_DENIED",
    "RESOURCE_EXHAUSTED",
    "FAILED_PRECONDITION",
    "ABORTED",
    "OUT_OF_RANGE",
    "UNIMPLEMENTED",
    "INTERNAL",
    "UNAVAILABLE",
    "DATA_LOSS",
    "UNAUTHENTICATED",
};

constexpr size_t kEllipsizeLimit = 96;
constexpr size_t kEllipsizeKeep = 93;

}  // namespace

const char* BodyKindKey(BodyKind kind) {
    static constexpr const char* kKeys[] = {"websocket", "sse",  "grpc", "json",  "xml",    "form_data", "html",
                                            "javascript", "css", "text", "image", "binary", "no_type"};
    int i = static_cast<int>(kind);
    return i >= 0 && i <= 12 ? kKeys[i] : "no_type";
}

std::string ClassifyContentType(std::string_view defaultExtension, std::string_view contentType) {
    std::string value = Lower(TrimView(contentType));
    if (size_t plus = value.find('+'); plus != std::string::npos) value.resize(plus);
    if (value.empty()) return std::string(defaultExtension);

    size_t end = value.find_first_of("; ");
    size_t slash = value.find('/');
    std::string sub;
    if (slash != std::string::npos && (end == std::string::npos || slash < end))
        sub = value.substr(slash + 1, end == std::string::npos ? std::string::npos : end - slash - 1);

    if (sub.empty()) sub = "txt";
    if (sub.find("x-json-stream") != std::string::npos) sub = "json";
    for (const ExtensionRow& row : kWholeValueRows)
        if (sub == row.value) sub = row.extension;
    for (const ExtensionRow& row : kPartRows)
        if (sub.find(row.value) != std::string::npos) sub = row.extension;
    return sub;
}

std::string ClassifyHeaderContentType(std::string_view headerBlock, std::string_view defaultExtension) {
    return ClassifyContentType(defaultExtension, GetLowerHeaderValue(headerBlock, "content-type:"));
}

std::string GetResponseHeaderContentType(const TransactionRecord* r) {
    if (!r) return {};
    std::string v = GetLowerHeaderValue(r->Response.HeaderText, "content-type:");
    return Trim(std::string_view(v).substr(0, v.find(';')));
}

std::string GetResponseContentType(const TransactionRecord* r) {
    if (!r) return {};
    std::string ct = Trim(std::string_view(r->ResponseContentType).substr(0, r->ResponseContentType.find(';')));
    if (ct.empty()) ct = GetResponseHeaderContentType(r);
    return Lower(TrimView(ct));
}

std::pair<std::string, std::string> SplitMimeType(std::string_view mediaType) {
    size_t slash = mediaType.find('/');
    if (slash == std::string_view::npos) return {std::string(mediaType), std::string()};
    return {std::string(mediaType.substr(0, slash)), std::string(mediaType.substr(slash + 1))};
}

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && EqualsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

BodyKind ClassifyBodyKind(const TransactionRecord* r) {
    if (!r) return BodyKind::NoType;
    if (r->IsWebsocket) return BodyKind::WebSocket;
    if (r->IsSse) return BodyKind::ServerSentEvents;
    if (IsGrpcTransaction(r)) return BodyKind::Grpc;
    std::string ct = GetResponseContentType(r);
    if (ct.empty()) return BodyKind::NoType;
    auto [type, sub] = SplitMimeType(ct);
    auto is = [&](std::string_view v) { return EqualsNoCase(ct, v); };
    if (is("application/json") || is("text/json") || EqualsNoCase(sub, "x-json") || EndsWithNoCase(sub, "+json"))
        return BodyKind::Json;
    if (EqualsNoCase(sub, "xml") || EndsWithNoCase(sub, "+xml")) return BodyKind::Xml;
    if (is("application/x-www-form-urlencoded") || is("multipart/form-data")) return BodyKind::FormData;
    if (is("text/html")) return BodyKind::Html;
    if (is("application/javascript") || is("text/javascript") || is("application/x-javascript") ||
        is("application/ecmascript") || is("text/ecmascript"))
        return BodyKind::Script;
    if (is("text/css")) return BodyKind::Css;
    if (EqualsNoCase(type, "text")) return BodyKind::Text;
    if (EqualsNoCase(type, "image")) return BodyKind::Image;
    return BodyKind::Binary;
}

bool HasGrpcContentType(std::string_view headerText) {
    return Lower(headerText).find("content-type: application/grpc") != std::string::npos;
}

bool HasGrpcStatusFields(std::string_view text) {
    std::string lower = Lower(text);
    return lower.find("grpc-status:") != std::string::npos || lower.find("grpc-message:") != std::string::npos;
}

bool IsGrpcTransaction(const HttpTransaction* t) {
    if (!t) return false;
    // A service and method name alone say nothing: sessions saved before
    // only gRPC calls were named carry them on every REST path of the shape
    // /a/b. They count only beside a gRPC content type or status.
    if (t->IsGrpc || !t->GrpcStatus.empty() || !t->GrpcStatusMessage.empty() || !t->RequestGrpcMessages.empty() ||
        !t->ResponseGrpcMessages.empty())
        return true;
    bool looksGrpc = HasGrpcContentType(t->Request.HeaderText) || HasGrpcContentType(t->Response.HeaderText) ||
                     HasGrpcStatusFields(t->ResponseMetadataRaw) || HasGrpcStatusFields(t->TrailersRaw);
    bool hasGrpcFacts = !t->GrpcEncoding.empty() || !t->GrpcAcceptEncoding.empty() || !t->GrpcService.empty() ||
                        !t->GrpcMethod.empty() || t->RequestGrpcMessageCount > 0 || t->ResponseGrpcMessageCount > 0;
    return looksGrpc && hasGrpcFacts;
}

std::string GetGrpcRpcName(const HttpTransaction* t) {
    if (!IsGrpcTransaction(t)) return {};
    std::string service = Trim(t->GrpcService), method = Trim(t->GrpcMethod);
    if (!service.empty() && !method.empty()) return service + "/" + method;
    return !service.empty() ? service : method;
}

std::string GetGrpcStatusName(std::string_view statusText) {
    std::string s = Trim(statusText);
    if (s.empty()) return {};
    for (char c : s)
        if (c < '0' || c > '9') return s;
    // Digits only; a value too long to be a status code is past every name.
    if (s.size() > 9) return "STATUS_" + s;
    long n = std::stol(s);
    if (n == 0) return "OK";
    if (n <= 16) return std::string(kGrpcStatusNames[n]) + " (" + std::to_string(n) + ")";
    return "STATUS_" + std::to_string(n);
}

std::string GrpcStatusCodeName(int64_t code) {
    if (code >= 0 && code <= 16) return kGrpcStatusNames[code];
    return "STATUS_" + std::to_string(code);
}

std::string GetProtocolName(const HttpTransaction* t) {
    if (!t) return {};
    switch (t->ProtocolVersion) {
        case 10: return "HTTP/1.0";
        case 11: return "HTTP/1.1";
        case 20: return "HTTP/2";
        case 30: return "HTTP/3";
        default: return {};
    }
}

std::string NormalizeAlpn(std::string_view text) {
    std::string s = Lower(TrimView(text));
    if (s == "h2" || s == "http/2" || s == "http/2.0") return "http/2";
    if (s == "h3" || s == "http/3" || s == "http/3.0") return "http/3";
    return s;
}

bool IsSameProtocol(std::string_view a, std::string_view b) { return NormalizeAlpn(a) == NormalizeAlpn(b); }

std::string GetVersionText(const TransactionRecord* r) {
    if (!r) return {};
    std::string v = Trim(r->Version);
    if (v.empty()) v = GetProtocolName(r);
    std::string a = Trim(r->NegotiatedAlpn);
    if (v.empty()) return a;
    if (!a.empty() && !IsSameProtocol(v, a)) return v + " (" + a + ")";
    return v;
}

std::string GetStatusText(const HttpTransaction* t) {
    if (!t) return {};
    std::string code = Trim(t->StatusCode);
    std::string g = GetGrpcStatusName(t->GrpcStatus);
    if (g.empty()) return code;
    return code.empty() ? "gRPC " + g : code + " / gRPC " + g;
}

std::string GetConnectionText(const TransactionRecord* r) {
    if (!r) return {};
    std::string p = GetProtocolName(r);
    if (p.empty()) p = "HTTP";
    std::string alpn = Trim(r->NegotiatedAlpn);
    if (!alpn.empty() && !IsSameProtocol(p, alpn)) p += ", " + alpn;
    std::string addr = Trim(r->ServerName);
    if (addr.empty()) addr = Trim(r->IpAddr);
    std::string out = "Connection #" + std::to_string(r->ConnectionId) + "  [" + p + "]";
    if (!addr.empty()) out += "  " + addr;
    return out;
}

std::string GetRequestSummary(const TransactionRecord* r) {
    if (!r) return {};
    std::string s = Trim(r->UrlPath);
    if (!TrimView(r->ExtraInfo).empty()) s += r->ExtraInfo;
    if (!s.empty()) {
        std::string m = Trim(r->Method);
        return m.empty() ? s : m + " " + s;
    }
    return TrimView(r->Url).empty() ? std::string() : r->Url;
}

std::string GetExchangeSummary(const TransactionRecord* r) {
    if (!r) return {};
    std::string s = GetRequestSummary(r);
    std::string out = s.empty() ? std::string("Request") : EllipsizeText(s);
    std::string status = GetStatusText(r);
    if (!status.empty()) out += "  ->  " + EllipsizeText(status);
    return out;
}

std::string EllipsizeText(std::string_view text) {
    if (text.size() <= kEllipsizeLimit) return std::string(text);
    size_t keep = kEllipsizeKeep;
    // Step back over UTF-8 continuation bytes so no character is cut in half.
    while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
    return std::string(text.substr(0, keep)) + "...";
}

}  // namespace corvane
