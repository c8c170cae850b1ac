#include "ui/model/SessionFile.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "platform/base/AtomicFile.h"
#include "ui/model/Base64.h"

namespace corvane {
namespace {

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;
using tinyxml2::XMLNode;
using tinyxml2::XMLText;

constexpr char kCdataOpen[] = "<![CDATA";
constexpr char kCdataOpenEscaped[] = "\\<\\!\\[\\CDATA";
constexpr char kCdataClose[] = "]]";
constexpr char kCdataCloseEscaped[] = "\\]\\]";

bool IsUnreserved(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return std::strchr("!'()*-./:_~", c) != nullptr && c != '\0';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void SetNumber(XMLElement* e, const char* name, int value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d", value);
    e->SetAttribute(name, buf);
}
void SetNumber(XMLElement* e, const char* name, uint32_t value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%u", value);
    e->SetAttribute(name, buf);
}
void SetNumber(XMLElement* e, const char* name, int64_t value) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%" PRId64, value);
    e->SetAttribute(name, buf);
}

// Attributes are read the way sscanf reads them: a missing attribute, or one
// that does not start with a number, gives the default.
uint32_t GetUnsignedAttribute(const XMLElement* e, const char* name, uint32_t def) {
    const char* v = e->Attribute(name);
    unsigned value;
    return v && std::sscanf(v, "%u", &value) == 1 ? value : def;
}
int64_t GetInt64Attribute(const XMLElement* e, const char* name, int64_t def) {
    const char* v = e->Attribute(name);
    long long value;
    return v && std::sscanf(v, "%lld", &value) == 1 ? static_cast<int64_t>(value) : def;
}

// The element's first child as a CDATA section, or null.
const XMLText* CdataChild(const XMLElement* e) {
    if (!e) return nullptr;
    const XMLNode* first = e->FirstChild();
    const XMLText* text = first ? first->ToText() : nullptr;
    return text && text->CData() ? text : nullptr;
}

std::string ReadCdata(const XMLText* text, int version) {
    std::string value = text->Value() ? text->Value() : "";
    UnescapeCdataText(value, version >= 3);
    return value;
}

bool Fail(std::string* error, std::string message) {
    if (error) *error = std::move(message);
    return false;
}

// Text blocks go into CDATA as they are; a body chunk with a NUL byte cannot
// (the section would end there), so it is stored in Base64 like binary data.
bool StoredAsText(const ContentBlock& block) {
    if (block.IsWebSocket || !block.IsText()) return false;
    return block.View().find('\0') == std::string_view::npos;
}

struct SseGroupPresence {
    static bool Present(const HttpTransaction& t) {
        return t.IsSse != 0 || t.SseFinalResponseStateReceived != 0 || t.SseSummaryReceived != 0 ||
               t.SseTotalEvents > 0 || t.SseFirstEventNumber > 0 || t.SseLastEventNumber > 0 ||
               t.SseCapturedBytes > 0 || !t.SseLastEventId.empty() || t.SseCompletionReason != 0 ||
               t.SseIssueFlags != 0 || t.SseEndedCleanly != 0 || t.IsSseTruncated() || !t.SseEvents.empty();
    }
};

std::string PrintDocument(const XMLDocument& doc) {
    tinyxml2::XMLPrinter printer(nullptr, false);
    doc.Print(&printer);
    return std::string(printer.CStr(), static_cast<size_t>(printer.CStrSize() > 0 ? printer.CStrSize() - 1 : 0));
}

bool BuildDocument(XMLDocument& doc, const TransactionList& transactions, bool headersOnly, std::string* error) {
    XMLElement* root = doc.NewElement(kSessionRootName);
    doc.InsertEndChild(root);
    root->SetAttribute("Version", "3");
    for (size_t i = 0; i < transactions.size(); ++i) {
        XMLElement* http = doc.NewElement("Http");
        root->InsertEndChild(http);
        if (!transactions[i] || !WriteTransactionElement(*transactions[i], http, headersOnly)) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "Failed to serialize item %u.", static_cast<unsigned>(i));
            return Fail(error, buf);
        }
    }
    return true;
}

bool LoadDocument(TransactionList& transactions, const char* text, size_t size, bool headersOnly,
                  std::string* error) {
    XMLDocument doc;
    if (doc.Parse(text, size) != tinyxml2::XML_SUCCESS)
        return Fail(error, std::string("XML parse error: ") + (doc.ErrorStr() ? doc.ErrorStr() : "unknown"));
    const XMLElement* root = doc.FirstChildElement(kSessionRootName);
    if (!root) return Fail(error, "The file has no CorvaneSession element.");
    int version = 1;
    if (!ReadSessionVersion(root, version))
        return Fail(error, "Unsupported session file version " + std::string(root->Attribute("Version")) + ".");
    unsigned index = 0;
    for (const XMLElement* http = root->FirstChildElement("Http"); http; http = http->NextSiblingElement("Http")) {
        auto t = std::make_unique<HttpTransaction>();
        std::string why;
        if (!ReadTransactionElement(*t, http, headersOnly, version, &why)) {
            ClearTransactionList(transactions);
            return Fail(error, "Item " + std::to_string(index) + " cannot be read: " + why);
        }
        transactions.push_back(std::move(t));
        ++index;
    }
    return true;
}

}  // namespace

std::string UrlEscape(std::string_view value) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(value.size());
    for (char ch : value) {
        auto c = static_cast<unsigned char>(ch);
        if (IsUnreserved(c)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

std::string UrlUnescape(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '%') {
            out.push_back(value[i]);
            continue;
        }
        if (i + 2 >= value.size()) return std::string(value);
        const int hi = HexValue(value[i + 1]);
        const int lo = HexValue(value[i + 2]);
        if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return std::string(value);
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return out;
}

void SetEscapedAttribute(XMLElement* element, const char* name, std::string_view value) {
    element->SetAttribute(name, UrlEscape(value).c_str());
}

std::string GetEscapedAttribute(const XMLElement* element, const char* name, std::string_view defaultValue) {
    const char* v = element->Attribute(name);
    if (!v) return std::string(defaultValue);
    return UrlUnescape(v);
}

int GetIntAttribute(const XMLElement* element, const char* name, int defaultValue) {
    const char* v = element->Attribute(name);
    int value;
    return v && std::sscanf(v, "%d", &value) == 1 ? value : defaultValue;
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    if (from.empty()) return;
    size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
}

void EscapeCdataText(std::string& text) {
    ReplaceAll(text, kCdataOpen, kCdataOpenEscaped);
    ReplaceAll(text, kCdataClose, kCdataCloseEscaped);
    if (text.find_first_of("\\\r") == std::string::npos) return;
    std::string out;
    out.reserve(text.size() + 16);
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\r')
            out += "\\r";
        else
            out.push_back(c);
    }
    text.swap(out);
}

void UnescapeCdataText(std::string& text, bool full) {
    if (text.find('\\') == std::string::npos) return;
    if (full) {
        std::string out;
        out.reserve(text.size());
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'r') {
                out.push_back('\r');
                ++i;
            } else if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
                out.push_back('\\');
                ++i;
            } else {
                out.push_back(text[i]);
            }
        }
        text.swap(out);
    }
    ReplaceAll(text, kCdataOpenEscaped, kCdataOpen);
    ReplaceAll(text, kCdataCloseEscaped, kCdataClose);
}

void AddCdataElement(XMLElement* parent, const char* name, std::string_view text) {
    XMLElement* e = parent->InsertNewChildElement(name);
    std::string escaped(text);
    EscapeCdataText(escaped);
    XMLText* node = parent->GetDocument()->NewText(escaped.c_str());
    node->SetCData(true);
    e->InsertEndChild(node);
}

void AddHeaderElement(XMLElement* parent, std::string_view text) { AddCdataElement(parent, "Header", text); }

bool ReadSessionVersion(const XMLElement* root, int& version) {
    version = 1;
    const char* v = root->Attribute("Version");
    int value;
    if (!v || std::sscanf(v, "%d", &value) != 1) return true;
    if (value < 1 || value > kSessionFileVersion) return false;
    version = value;
    return true;
}

bool WriteContentBlocks(XMLElement* side, const TransactionMessage& message) {
    XMLElement* content = side->InsertNewChildElement("Content");
    for (const ContentBlock& block : message.Blocks) {
        XMLElement* e = content->InsertNewChildElement("Block");
        const bool asText = StoredAsText(block);
        SetNumber(e, "IsText", asText ? 1 : 0);
        SetNumber(e, "PacketId", block.PacketId);
        SetNumber(e, "IsWebSocket", block.IsWebSocket ? 1 : 0);
        SetNumber(e, "Timing", block.Timing);
        if (block.IsWebSocket) {
            SetNumber(e, "OpCode", block.OpCode);
            SetNumber(e, "Final", block.Final ? 1 : 0);
            SetNumber(e, "Compress", block.Compress ? 1 : 0);
            SetNumber(e, "Masked", block.Masked ? 1 : 0);
            SetNumber(e, "PayloadDecoded", block.PayloadDecoded ? 1 : 0);
            e->SetAttribute("PayloadBase64", "1");
        }
        std::string text;
        try {
            text = asText ? std::string(block.View()) : EncodeBase64(block.Payload.get(), static_cast<size_t>(std::max(block.Length, 0)));
        } catch (const std::bad_alloc&) {
            return false;
        }
        EscapeCdataText(text);
        XMLText* node = side->GetDocument()->NewText(text.c_str());
        node->SetCData(true);
        e->InsertEndChild(node);
    }
    return true;
}

bool ReadContentBlocks(const XMLElement* side, TransactionMessage& message, int version, std::string* error) {
    message.ClearBlocks();
    const XMLElement* content = side->FirstChildElement("Content");
    if (!content) return Fail(error, std::string(side->Name()) + " has no Content element");
    int index = 0;
    for (const XMLElement* e = content->FirstChildElement(); e; e = e->NextSiblingElement(), ++index) {
        const XMLText* cdata = CdataChild(e);
        if (!cdata) return Fail(error, "block " + std::to_string(index) + " holds no CDATA section");
        const int isText = GetIntAttribute(e, "IsText", 0);
        const int packetId = GetIntAttribute(e, "PacketId", 0);
        const bool isWebSocket = GetIntAttribute(e, "IsWebSocket", 0) != 0;
        bool base64 = isText == 0;
        int flag;
        const char* b64 = e->Attribute("PayloadBase64");
        if (isWebSocket && b64 && std::sscanf(b64, "%d", &flag) == 1) base64 = flag != 0;
        const int opCode = GetIntAttribute(e, "OpCode", kBodyChunkOpCode);
        const bool final = GetIntAttribute(e, "Final", 0) != 0;
        const bool compress = GetIntAttribute(e, "Compress", 0) != 0;
        const bool masked = GetIntAttribute(e, "Masked", 0) != 0;
        const bool decoded = GetIntAttribute(e, "PayloadDecoded", 0) != 0;
        const int64_t timing = GetInt64Attribute(e, "Timing", 0);

        std::string text = ReadCdata(cdata, version);
        if (base64) {
            std::optional<std::string> bytes = DecodeBase64(text);
            if (!bytes) return Fail(error, "block " + std::to_string(index) + " holds invalid Base64");
            text = std::move(*bytes);
        }
        if (text.size() > static_cast<size_t>(kMaxPayloadAllocation))
            return Fail(error, "block " + std::to_string(index) + " is too large");
        const int length = static_cast<int>(text.size());
        int added = isWebSocket ? message.AddWebSocketFrame(packetId, opCode, final, compress, masked, decoded,
                                                            text.data(), length, timing, 0)
                                : message.AddBlockCopy(packetId, text.data(), length, timing);
        if (added < 0) return Fail(error, "block " + std::to_string(index) + " cannot be stored");
    }
    return true;
}

void WriteGrpcMessages(XMLElement* side, const std::vector<GrpcMessage>& messages) {
    if (messages.empty()) return;
    XMLElement* list = side->InsertNewChildElement("GrpcMessages");
    for (const GrpcMessage& m : messages) {
        XMLElement* e = list->InsertNewChildElement("Message");
        SetNumber(e, "Direction", m.Direction);
        SetNumber(e, "Number", m.Number);
        SetNumber(e, "Size", m.Size);
        SetNumber(e, "Compressed", m.Compressed);
        SetNumber(e, "ParseSucceeded", m.ParseSucceeded);
        if (!m.Encoding.empty()) SetEscapedAttribute(e, "Encoding", m.Encoding);
        AddCdataElement(e, "PayloadBase64", m.GetPayloadBase64());
    }
}

void ReadGrpcMessages(const XMLElement* side, std::vector<GrpcMessage>& messages, int version) {
    messages.clear();
    const XMLElement* list = side->FirstChildElement("GrpcMessages");
    if (!list) return;
    for (const XMLElement* e = list->FirstChildElement("Message"); e; e = e->NextSiblingElement("Message")) {
        GrpcMessage m;
        m.Direction = GetIntAttribute(e, "Direction", 0);
        m.Number = GetIntAttribute(e, "Number", 0);
        m.Size = GetIntAttribute(e, "Size", 0);
        m.Compressed = GetIntAttribute(e, "Compressed", 0);
        m.ParseSucceeded = GetIntAttribute(e, "ParseSucceeded", 0);
        m.Encoding = GetEscapedAttribute(e, "Encoding");
        if (const XMLText* cdata = CdataChild(e->FirstChildElement("PayloadBase64"))) {
            std::optional<std::string> bytes = DecodeBase64(ReadCdata(cdata, version));
            if (bytes) m.Payload = std::move(*bytes);
        }
        messages.push_back(std::move(m));
    }
}

void WriteSseEvents(XMLElement* response, const std::vector<SseEvent>& events) {
    if (events.empty()) return;
    XMLElement* list = response->InsertNewChildElement("SseEvents");
    for (const SseEvent& ev : events) {
        XMLElement* e = list->InsertNewChildElement("Event");
        SetNumber(e, "Number", ev.Number);
        SetNumber(e, "StreamId", ev.StreamId);
        SetNumber(e, "HasEventId", ev.HasEventId);
        SetNumber(e, "HasEventType", ev.HasEventType);
        SetNumber(e, "Timing", ev.Timing);
        if (ev.HasEventId) SetEscapedAttribute(e, "EventId", ev.EventId);
        if (ev.HasEventType) SetEscapedAttribute(e, "EventType", ev.EventType);
        AddCdataElement(e, "Data", ev.Data);
    }
}

void ReadSseEvents(const XMLElement* response, std::vector<SseEvent>& events, int version) {
    const XMLElement* list = response->FirstChildElement("SseEvents");
    if (!list) return;
    std::vector<SseEvent> read;
    for (const XMLElement* e = list->FirstChildElement("Event"); e; e = e->NextSiblingElement("Event")) {
        SseEvent ev;
        ev.Number = GetIntAttribute(e, "Number", 0);
        ev.StreamId = GetUnsignedAttribute(e, "StreamId", 0);
        ev.HasEventId = GetIntAttribute(e, "HasEventId", 0);
        ev.HasEventType = GetIntAttribute(e, "HasEventType", 0);
        ev.Timing = GetInt64Attribute(e, "Timing", 0);
        if (ev.HasEventId) ev.EventId = GetEscapedAttribute(e, "EventId");
        if (ev.HasEventType) ev.EventType = GetEscapedAttribute(e, "EventType");
        if (const XMLText* cdata = CdataChild(e->FirstChildElement("Data"))) ev.Data = ReadCdata(cdata, version);
        read.push_back(std::move(ev));
    }
    events.swap(read);
}

bool WriteTransactionElement(const HttpTransaction& t, XMLElement* http, bool headersOnly) {
    XMLElement* timings = http->InsertNewChildElement("Timings");
    XMLElement* request = http->InsertNewChildElement("Request");
    XMLElement* response = http->InsertNewChildElement("Response");

    SetNumber(http, "Id", t.Id);
    SetNumber(http, "ClientId", t.ClientId);
    SetNumber(http, "ServerId", t.ServerId);
    SetNumber(http, "ConnectionId", t.ConnectionId);
    SetNumber(http, "StreamId", t.StreamId);
    SetNumber(http, "ProtocolVersion", t.ProtocolVersion);
    SetNumber(http, "ProcessId", t.ProcessId);
    SetEscapedAttribute(http, "User", t.User);
    SetEscapedAttribute(http, "App", t.App);
    if (!t.Comment.empty()) SetEscapedAttribute(http, "Comment", t.Comment);
    if (!t.NegotiatedAlpn.empty()) SetEscapedAttribute(http, "NegotiatedAlpn", t.NegotiatedAlpn);
    if (t.IsGrpc != 0) SetNumber(http, "IsGrpc", t.IsGrpc);
    if (SseGroupPresence::Present(t)) {
        SetNumber(http, "IsSse", 1);
        SetNumber(http, "SseFinalResponseStateReceived", t.SseFinalResponseStateReceived);
        SetNumber(http, "SseSummaryReceived", t.SseSummaryReceived);
        SetNumber(http, "SseTotalEvents", t.SseTotalEvents);
        SetNumber(http, "SseFirstEventNumber", t.SseFirstEventNumber);
        SetNumber(http, "SseLastEventNumber", t.SseLastEventNumber);
        SetNumber(http, "SseCapturedBytes", t.SseCapturedBytes);
        SetEscapedAttribute(http, "SseLastEventId", t.SseLastEventId);
        SetNumber(http, "SseCompletionReason", t.SseCompletionReason);
        SetNumber(http, "SseIssueFlags", t.SseIssueFlags);
        SetNumber(http, "SseEndedCleanly", t.SseEndedCleanly);
        SetNumber(http, "SseWasTruncated", t.IsSseTruncated() ? 1 : 0);
    }
    SetNumber(http, "Is64bit", t.Is64bit);
    SetNumber(http, "IsClient", t.IsClient);
    SetEscapedAttribute(http, "IpAddr", t.IpAddr);
    SetEscapedAttribute(http, "Url", t.Url);
    SetNumber(http, "IsError", t.IsError);
    SetNumber(http, "IsModified", t.IsModified);
    SetNumber(http, "IsWebsocket", t.IsWebsocket);
    SetNumber(http, "IsBookmarked", t.IsBookmarked);

    SetNumber(timings, "conStart", t.Timings.conStart);
    SetNumber(timings, "conEnd", t.Timings.conEnd);
    SetNumber(timings, "sendStart", t.Timings.sendStart);
    SetNumber(timings, "sendEnd", t.Timings.sendEnd);
    SetNumber(timings, "recvStart", t.Timings.recvStart);
    SetNumber(timings, "recvEnd", t.Timings.recvEnd);

    SetNumber(request, "ContentSizeRaw", t.Request.ContentSizeRaw);
    SetNumber(request, "ContentSizeUnzip", t.Request.ContentSizeUnzip);
    SetNumber(request, "WebSocketBytesOnWire", t.Request.WebSocketBytesOnWire);
    if (!t.GrpcService.empty()) SetEscapedAttribute(request, "GrpcService", t.GrpcService);
    if (!t.GrpcMethod.empty()) SetEscapedAttribute(request, "GrpcMethod", t.GrpcMethod);
    if (!t.GrpcEncoding.empty()) SetEscapedAttribute(request, "GrpcEncoding", t.GrpcEncoding);
    if (!t.GrpcAcceptEncoding.empty()) SetEscapedAttribute(request, "GrpcAcceptEncoding", t.GrpcAcceptEncoding);
    if (t.RequestGrpcMessageCount > 0) SetNumber(request, "GrpcMessageCount", t.RequestGrpcMessageCount);
    AddHeaderElement(request, t.Request.HeaderText);
    if (!t.RequestMetadataRaw.empty()) AddCdataElement(request, "MetadataRaw", t.RequestMetadataRaw);
    if (!headersOnly) {
        WriteGrpcMessages(request, t.RequestGrpcMessages);
        if (!WriteContentBlocks(request, t.Request)) return false;
    }

    SetEscapedAttribute(response, "StatusCode", t.StatusCode);
    SetNumber(response, "ContentSizeRaw", t.Response.ContentSizeRaw);
    SetNumber(response, "ContentSizeUnzip", t.Response.ContentSizeUnzip);
    SetNumber(response, "WebSocketBytesOnWire", t.Response.WebSocketBytesOnWire);
    if (!t.GrpcStatus.empty()) SetEscapedAttribute(response, "GrpcStatus", t.GrpcStatus);
    if (!t.GrpcStatusMessage.empty()) SetEscapedAttribute(response, "GrpcMessage", t.GrpcStatusMessage);
    if (t.ResponseGrpcMessageCount > 0) SetNumber(response, "GrpcMessageCount", t.ResponseGrpcMessageCount);
    AddHeaderElement(response, t.Response.HeaderText);
    if (!t.ResponseMetadataRaw.empty()) AddCdataElement(response, "MetadataRaw", t.ResponseMetadataRaw);
    if (!t.TrailersRaw.empty()) AddCdataElement(response, "TrailersRaw", t.TrailersRaw);
    if (headersOnly) return true;
    WriteGrpcMessages(response, t.ResponseGrpcMessages);
    if (!WriteContentBlocks(response, t.Response)) return false;
    WriteSseEvents(response, t.SseEvents);
    return true;
}

bool ReadTransactionElement(HttpTransaction& t, const XMLElement* http, bool headersOnly, int version,
                            std::string* error) {
    const XMLElement* timings = http->FirstChildElement("Timings");
    const XMLElement* request = http->FirstChildElement("Request");
    const XMLElement* response = http->FirstChildElement("Response");
    if (!timings) return Fail(error, "no Timings element");
    if (!request) return Fail(error, "no Request element");
    if (!response) return Fail(error, "no Response element");

    t.Id = GetUnsignedAttribute(http, "Id", 0);
    t.ClientId = GetUnsignedAttribute(http, "ClientId", 0);
    t.ServerId = GetUnsignedAttribute(http, "ServerId", 0);
    t.ConnectionId = GetUnsignedAttribute(http, "ConnectionId", 0);
    t.StreamId = GetUnsignedAttribute(http, "StreamId", 0);
    const int protocol = GetIntAttribute(http, "ProtocolVersion", 0);
    t.ProtocolVersion = (protocol == 10 || protocol == 11 || protocol == 20 || protocol == 30) ? protocol : 0;
    t.ProcessId = GetUnsignedAttribute(http, "ProcessId", 0);
    t.User = GetEscapedAttribute(http, "User");
    t.App = GetEscapedAttribute(http, "App");
    t.Comment = GetEscapedAttribute(http, "Comment");
    t.NegotiatedAlpn = GetEscapedAttribute(http, "NegotiatedAlpn");
    t.IsGrpc = GetIntAttribute(http, "IsGrpc", 0);
    t.IsSse = GetIntAttribute(http, "IsSse", 0);
    t.SseFinalResponseStateReceived = GetIntAttribute(http, "SseFinalResponseStateReceived", 0);
    t.SseSummaryReceived = GetIntAttribute(http, "SseSummaryReceived", 0);
    t.SseTotalEvents = GetIntAttribute(http, "SseTotalEvents", 0);
    t.SseFirstEventNumber = GetIntAttribute(http, "SseFirstEventNumber", 0);
    t.SseLastEventNumber = GetIntAttribute(http, "SseLastEventNumber", 0);
    t.SseCapturedBytes = GetInt64Attribute(http, "SseCapturedBytes", 0);
    t.SseLastEventId = GetEscapedAttribute(http, "SseLastEventId");
    t.SseCompletionReason = GetUnsignedAttribute(http, "SseCompletionReason", 0);
    t.SseIssueFlags = GetUnsignedAttribute(http, "SseIssueFlags", 0);
    t.SseEndedCleanly = GetIntAttribute(http, "SseEndedCleanly", 0);
    if (http->Attribute("SseIssueFlags"))
        t.SseWasTruncated = t.IsSseTruncated() ? 1 : 0;
    else
        t.SseWasTruncated = GetIntAttribute(http, "SseWasTruncated", 0);
    t.Is64bit = GetIntAttribute(http, "Is64bit", 0);
    t.IsClient = GetIntAttribute(http, "IsClient", 1);
    t.IpAddr = GetEscapedAttribute(http, "IpAddr");
    t.Url = GetEscapedAttribute(http, "Url");
    t.IsError = GetIntAttribute(http, "IsError", 0);
    t.IsModified = GetIntAttribute(http, "IsModified", 0);
    t.IsWebsocket = GetIntAttribute(http, "IsWebsocket", 0);
    t.IsBookmarked = GetIntAttribute(http, "IsBookmarked", 0);

    t.Timings.conStart = GetInt64Attribute(timings, "conStart", 0);
    t.Timings.conEnd = GetInt64Attribute(timings, "conEnd", 0);
    t.Timings.sendStart = GetInt64Attribute(timings, "sendStart", 0);
    t.Timings.sendEnd = GetInt64Attribute(timings, "sendEnd", 0);
    t.Timings.recvStart = GetInt64Attribute(timings, "recvStart", 0);
    t.Timings.recvEnd = GetInt64Attribute(timings, "recvEnd", 0);

    t.Request.ContentSizeRaw = GetIntAttribute(request, "ContentSizeRaw", 0);
    t.Request.ContentSizeUnzip = GetIntAttribute(request, "ContentSizeUnzip", 0);
    t.Request.WebSocketBytesOnWire = GetIntAttribute(request, "WebSocketBytesOnWire", 0);
    t.GrpcService = GetEscapedAttribute(request, "GrpcService");
    t.GrpcMethod = GetEscapedAttribute(request, "GrpcMethod");
    t.GrpcEncoding = GetEscapedAttribute(request, "GrpcEncoding");
    t.GrpcAcceptEncoding = GetEscapedAttribute(request, "GrpcAcceptEncoding");
    t.RequestGrpcMessageCount = GetIntAttribute(request, "GrpcMessageCount", 0);
    const XMLText* header = CdataChild(request->FirstChildElement("Header"));
    if (!header) return Fail(error, "the Request has no CDATA Header");
    t.Request.HeaderText = ReadCdata(header, version);
    if (const XMLText* meta = CdataChild(request->FirstChildElement("MetadataRaw")))
        t.RequestMetadataRaw = ReadCdata(meta, version);
    if (!headersOnly) {
        ReadGrpcMessages(request, t.RequestGrpcMessages, version);
        if (!ReadContentBlocks(request, t.Request, version, error)) return false;
    } else {
        t.RequestGrpcMessages.clear();
    }

    t.StatusCode = GetEscapedAttribute(response, "StatusCode");
    t.Response.ContentSizeRaw = GetIntAttribute(response, "ContentSizeRaw", 0);
    t.Response.ContentSizeUnzip = GetIntAttribute(response, "ContentSizeUnzip", 0);
    t.Response.WebSocketBytesOnWire = GetIntAttribute(response, "WebSocketBytesOnWire", 0);
    t.GrpcStatus = GetEscapedAttribute(response, "GrpcStatus");
    t.GrpcStatusMessage = GetEscapedAttribute(response, "GrpcMessage");
    t.ResponseGrpcMessageCount = GetIntAttribute(response, "GrpcMessageCount", 0);
    header = CdataChild(response->FirstChildElement("Header"));
    if (!header) return Fail(error, "the Response has no CDATA Header");
    t.Response.HeaderText = ReadCdata(header, version);
    if (const XMLText* meta = CdataChild(response->FirstChildElement("MetadataRaw")))
        t.ResponseMetadataRaw = ReadCdata(meta, version);
    if (const XMLText* trailers = CdataChild(response->FirstChildElement("TrailersRaw")))
        t.TrailersRaw = ReadCdata(trailers, version);

    if (headersOnly) {
        t.ResponseGrpcMessages.clear();
        t.SseEvents.clear();
        t.SseSummaryReceived = 0;
        t.SseTotalEvents = 0;
        t.SseFirstEventNumber = 0;
        t.SseLastEventNumber = 0;
        t.SseCapturedBytes = 0;
        t.SseCompletionReason = 0;
        t.SseIssueFlags = 0;
        t.SseEndedCleanly = 0;
        t.SseWasTruncated = 0;
        t.SseLastEventId.clear();
    } else {
        ReadGrpcMessages(response, t.ResponseGrpcMessages, version);
        if (!ReadContentBlocks(response, t.Response, version, error)) return false;
        t.SseEvents.clear();
        ReadSseEvents(response, t.SseEvents, version);
    }
    t.InferProtocolVersion();
    return true;
}

bool SaveSessionFile(const TransactionList& transactions, const std::string& path, std::string* error) {
    try {
        XMLDocument doc;
        if (!BuildDocument(doc, transactions, false, error)) return false;
        std::string text = PrintDocument(doc);
        Status written = ReplaceFileAtomically(path, text);
        if (!written.ok()) {
            const std::string& why = written.error();
            return Fail(error, (why.rfind("cannot create temporary file", 0) == 0 ? "Cannot open file for writing: "
                                                                                    : "XML write failed: ") +
                                   why);
        }
        return true;
    } catch (...) {
        return Fail(error, "Unexpected exception during save.");
    }
}

std::string SaveSessionToString(const TransactionList& transactions) {
    try {
        XMLDocument doc;
        if (!BuildDocument(doc, transactions, true, nullptr)) return {};
        return PrintDocument(doc);
    } catch (...) {
        return {};
    }
}

bool LoadSessionFile(TransactionList& transactions, const std::string& path, std::string* error) {
    ClearTransactionList(transactions);
    try {
        ReadFileOptions options;
        options.maxBytes = kMaxSessionFileBytes;
        Result<std::string> content = ReadWholeFile(path, options);
        if (!content.ok()) return Fail(error, "Cannot read file: " + content.error());
        return LoadDocument(transactions, content.value().data(), content.value().size(), false, error);
    } catch (...) {
        ClearTransactionList(transactions);
        return Fail(error, "Unexpected exception during load.");
    }
}

bool LoadSessionFromString(TransactionList& transactions, std::string_view text, std::string* error) {
    ClearTransactionList(transactions);
    try {
        // The text ends at its first NUL, as a C string would.
        text = text.substr(0, text.find('\0'));
        return LoadDocument(transactions, text.data(), text.size(), true, error);
    } catch (...) {
        ClearTransactionList(transactions);
        return Fail(error, "Unexpected exception during load.");
    }
}

}  // namespace corvane
