#include "ui/model/SessionFile.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/base/AtomicFile.h"
#include "rules/SettingsXmlFormat.h"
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

// The writer speaks to a sink, so one piece of code fills an element of a
// document (the exports) and streams the session file straight into the
// printer's buffer without building a document first.
class XmlSink {
public:
    virtual ~XmlSink() = default;
    virtual void Open(const char* name) = 0;
    virtual void Attribute(const char* name, const char* value) = 0;
    virtual void Cdata(const std::string& text) = 0;
    virtual void Close() = 0;

    void Number(const char* name, int value) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%d", value);
        Attribute(name, buf);
    }
    void Number(const char* name, uint32_t value) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%u", value);
        Attribute(name, buf);
    }
    void Number(const char* name, int64_t value) {
        char buf[24];
        std::snprintf(buf, sizeof buf, "%" PRId64, value);
        Attribute(name, buf);
    }
    void Escaped(const char* name, std::string_view value) { Attribute(name, UrlEscape(value).c_str()); }
    void CdataElement(const char* name, std::string_view text) {
        Open(name);
        std::string escaped(text);
        EscapeCdataText(escaped);
        Cdata(escaped);
        Close();
    }
};

class DomSink final : public XmlSink {
public:
    explicit DomSink(XMLElement* element) { stack_.push_back(element); }
    void Open(const char* name) override { stack_.push_back(stack_.back()->InsertNewChildElement(name)); }
    void Attribute(const char* name, const char* value) override { stack_.back()->SetAttribute(name, value); }
    void Cdata(const std::string& text) override {
        XMLText* node = stack_.back()->GetDocument()->NewText(text.c_str());
        node->SetCData(true);
        stack_.back()->InsertEndChild(node);
    }
    void Close() override { stack_.pop_back(); }

private:
    std::vector<XMLElement*> stack_;
};

class PrinterSink final : public XmlSink {
public:
    explicit PrinterSink(tinyxml2::XMLPrinter& printer) : printer_(printer) {}
    void Open(const char* name) override { printer_.OpenElement(name, false); }
    void Attribute(const char* name, const char* value) override { printer_.PushAttribute(name, value); }
    void Cdata(const std::string& text) override { printer_.PushText(text.c_str(), true); }
    void Close() override { printer_.CloseElement(false); }

private:
    tinyxml2::XMLPrinter& printer_;
};

// Attributes are read the way sscanf reads numbers: leading white space, an
// optional sign, then digits up to the first other byte; a missing attribute,
// or one that does not start with a number, gives the default. Values past
// the 64-bit range saturate; narrower fields keep the low bits, as the C
// library's conversion does. (Hand-written: sscanf is the slowest part of
// loading a large session.)
bool ScanInteger(const char* v, int64_t& out) {
    if (!v) return false;
    while (*v == ' ' || (*v >= '\t' && *v <= '\r')) ++v;
    bool negative = false;
    if (*v == '+' || *v == '-') negative = *v++ == '-';
    if (*v < '0' || *v > '9') return false;
    uint64_t value = 0;
    bool overflow = false;
    for (; *v >= '0' && *v <= '9'; ++v) {
        if (value > (UINT64_MAX - 9) / 10) overflow = true;
        value = value * 10 + static_cast<uint64_t>(*v - '0');
    }
    if (negative)
        out = overflow || value > uint64_t{INT64_MAX} + 1 ? INT64_MIN : static_cast<int64_t>(0 - value);
    else
        out = overflow || value > uint64_t{INT64_MAX} ? INT64_MAX : static_cast<int64_t>(value);
    return true;
}

// Looks an element's attributes up by name, starting after the last one
// found: readers ask in the order writers put them, so each look-up is
// usually one comparison instead of a walk over thirty attributes.
class AttributeCursor {
public:
    explicit AttributeCursor(const XMLElement* element) : first_(element->FirstAttribute()), next_(first_) {}

    const char* Find(const char* name) {
        for (const tinyxml2::XMLAttribute* a = next_; a; a = a->Next())
            if (std::strcmp(a->Name(), name) == 0) return Found(a);
        for (const tinyxml2::XMLAttribute* a = first_; a && a != next_; a = a->Next())
            if (std::strcmp(a->Name(), name) == 0) return Found(a);
        return nullptr;
    }
    bool Has(const char* name) { return Find(name) != nullptr; }
    int Int(const char* name, int def) {
        int64_t value;
        return ScanInteger(Find(name), value) ? static_cast<int>(static_cast<uint32_t>(value)) : def;
    }
    uint32_t Unsigned(const char* name, uint32_t def) {
        int64_t value;
        return ScanInteger(Find(name), value) ? static_cast<uint32_t>(value) : def;
    }
    int64_t Int64(const char* name, int64_t def) {
        int64_t value;
        return ScanInteger(Find(name), value) ? value : def;
    }
    std::string Escaped(const char* name) {
        const char* v = Find(name);
        return v ? UrlUnescape(v) : std::string();
    }

private:
    const char* Found(const tinyxml2::XMLAttribute* a) {
        next_ = a->Next() ? a->Next() : first_;
        return a->Value();
    }

    const tinyxml2::XMLAttribute* first_;
    const tinyxml2::XMLAttribute* next_;
};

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

// Text blocks go into CDATA as they are. A body chunk holding a NUL byte
// cannot (the section would end there), nor, for the file to stay well-formed
// XML, one holding another control byte XML forbids (the text test looks at
// the first 1024 bytes only); those are stored in Base64 like binary data,
// which every reader of the format already accepts.
bool StoredAsText(const ContentBlock& block) {
    if (block.IsWebSocket || !block.IsText()) return false;
    for (char ch : block.View()) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
    }
    return true;
}

struct SseGroupPresence {
    static bool Present(const HttpTransaction& t) {
        return t.IsSse != 0 || t.SseFinalResponseStateReceived != 0 || t.SseSummaryReceived != 0 ||
               t.SseTotalEvents > 0 || t.SseFirstEventNumber > 0 || t.SseLastEventNumber > 0 ||
               t.SseCapturedBytes > 0 || !t.SseLastEventId.empty() || t.SseCompletionReason != 0 ||
               t.SseIssueFlags != 0 || t.SseEndedCleanly != 0 || t.IsSseTruncated() || !t.SseEvents.empty();
    }
};

bool WriteContentBlocksTo(XmlSink& sink, const TransactionMessage& message) {
    sink.Open("Content");
    for (const ContentBlock& block : message.Blocks) {
        sink.Open("Block");
        const bool asText = StoredAsText(block);
        sink.Number("IsText", asText ? 1 : 0);
        sink.Number("PacketId", block.PacketId);
        sink.Number("IsWebSocket", block.IsWebSocket ? 1 : 0);
        sink.Number("Timing", block.Timing);
        if (block.IsWebSocket) {
            sink.Number("OpCode", block.OpCode);
            sink.Number("Final", block.Final ? 1 : 0);
            sink.Number("Compress", block.Compress ? 1 : 0);
            sink.Number("Masked", block.Masked ? 1 : 0);
            sink.Number("PayloadDecoded", block.PayloadDecoded ? 1 : 0);
            sink.Attribute("PayloadBase64", "1");
        }
        std::string text;
        try {
            text = asText ? std::string(block.View())
                          : EncodeBase64(block.Payload.get(), static_cast<size_t>(std::max(block.Length, 0)));
        } catch (const std::bad_alloc&) {
            return false;
        }
        EscapeCdataText(text);
        sink.Cdata(text);
        sink.Close();
    }
    sink.Close();
    return true;
}

void WriteGrpcMessagesTo(XmlSink& sink, const std::vector<GrpcMessage>& messages) {
    if (messages.empty()) return;
    sink.Open("GrpcMessages");
    for (const GrpcMessage& m : messages) {
        sink.Open("Message");
        sink.Number("Direction", m.Direction);
        sink.Number("Number", m.Number);
        sink.Number("Size", m.Size);
        sink.Number("Compressed", m.Compressed);
        sink.Number("ParseSucceeded", m.ParseSucceeded);
        if (!m.Encoding.empty()) sink.Escaped("Encoding", m.Encoding);
        sink.CdataElement("PayloadBase64", m.GetPayloadBase64());
        sink.Close();
    }
    sink.Close();
}

void WriteSseEventsTo(XmlSink& sink, const std::vector<SseEvent>& events) {
    if (events.empty()) return;
    sink.Open("SseEvents");
    for (const SseEvent& ev : events) {
        sink.Open("Event");
        sink.Number("Number", ev.Number);
        sink.Number("StreamId", ev.StreamId);
        sink.Number("HasEventId", ev.HasEventId);
        sink.Number("HasEventType", ev.HasEventType);
        sink.Number("Timing", ev.Timing);
        if (ev.HasEventId) sink.Escaped("EventId", ev.EventId);
        if (ev.HasEventType) sink.Escaped("EventType", ev.EventType);
        sink.CdataElement("Data", ev.Data);
        sink.Close();
    }
    sink.Close();
}

// Fills the current element (an "Http") with the transaction's attributes
// and its Timings, Request and Response children.
bool WriteTransactionTo(XmlSink& sink, const HttpTransaction& t, bool headersOnly) {
    sink.Number("Id", t.Id);
    sink.Number("ClientId", t.ClientId);
    sink.Number("ServerId", t.ServerId);
    sink.Number("ConnectionId", t.ConnectionId);
    sink.Number("StreamId", t.StreamId);
    sink.Number("ProtocolVersion", t.ProtocolVersion);
    sink.Number("ProcessId", t.ProcessId);
    sink.Escaped("User", t.User);
    sink.Escaped("App", t.App);
    if (!t.Comment.empty()) sink.Escaped("Comment", t.Comment);
    if (!t.NegotiatedAlpn.empty()) sink.Escaped("NegotiatedAlpn", t.NegotiatedAlpn);
    if (t.IsGrpc != 0) sink.Number("IsGrpc", t.IsGrpc);
    if (SseGroupPresence::Present(t)) {
        sink.Number("IsSse", 1);
        sink.Number("SseFinalResponseStateReceived", t.SseFinalResponseStateReceived);
        sink.Number("SseSummaryReceived", t.SseSummaryReceived);
        sink.Number("SseTotalEvents", t.SseTotalEvents);
        sink.Number("SseFirstEventNumber", t.SseFirstEventNumber);
        sink.Number("SseLastEventNumber", t.SseLastEventNumber);
        sink.Number("SseCapturedBytes", t.SseCapturedBytes);
        sink.Escaped("SseLastEventId", t.SseLastEventId);
        sink.Number("SseCompletionReason", t.SseCompletionReason);
        sink.Number("SseIssueFlags", t.SseIssueFlags);
        sink.Number("SseEndedCleanly", t.SseEndedCleanly);
        sink.Number("SseWasTruncated", t.IsSseTruncated() ? 1 : 0);
    }
    sink.Number("Is64bit", t.Is64bit);
    sink.Number("IsClient", t.IsClient);
    sink.Escaped("IpAddr", t.IpAddr);
    sink.Escaped("Url", t.Url);
    sink.Number("IsError", t.IsError);
    sink.Number("IsModified", t.IsModified);
    sink.Number("IsWebsocket", t.IsWebsocket);
    sink.Number("IsBookmarked", t.IsBookmarked);

    sink.Open("Timings");
    sink.Number("conStart", t.Timings.conStart);
    sink.Number("conEnd", t.Timings.conEnd);
    sink.Number("sendStart", t.Timings.sendStart);
    sink.Number("sendEnd", t.Timings.sendEnd);
    sink.Number("recvStart", t.Timings.recvStart);
    sink.Number("recvEnd", t.Timings.recvEnd);
    sink.Close();

    sink.Open("Request");
    sink.Number("ContentSizeRaw", t.Request.ContentSizeRaw);
    sink.Number("ContentSizeUnzip", t.Request.ContentSizeUnzip);
    sink.Number("WebSocketBytesOnWire", t.Request.WebSocketBytesOnWire);
    if (!t.GrpcService.empty()) sink.Escaped("GrpcService", t.GrpcService);
    if (!t.GrpcMethod.empty()) sink.Escaped("GrpcMethod", t.GrpcMethod);
    if (!t.GrpcEncoding.empty()) sink.Escaped("GrpcEncoding", t.GrpcEncoding);
    if (!t.GrpcAcceptEncoding.empty()) sink.Escaped("GrpcAcceptEncoding", t.GrpcAcceptEncoding);
    if (t.RequestGrpcMessageCount > 0) sink.Number("GrpcMessageCount", t.RequestGrpcMessageCount);
    sink.CdataElement("Header", t.Request.HeaderText);
    if (!t.RequestMetadataRaw.empty()) sink.CdataElement("MetadataRaw", t.RequestMetadataRaw);
    if (!headersOnly) {
        WriteGrpcMessagesTo(sink, t.RequestGrpcMessages);
        if (!WriteContentBlocksTo(sink, t.Request)) return false;
    }
    sink.Close();

    sink.Open("Response");
    sink.Escaped("StatusCode", t.StatusCode);
    sink.Number("ContentSizeRaw", t.Response.ContentSizeRaw);
    sink.Number("ContentSizeUnzip", t.Response.ContentSizeUnzip);
    sink.Number("WebSocketBytesOnWire", t.Response.WebSocketBytesOnWire);
    if (!t.GrpcStatus.empty()) sink.Escaped("GrpcStatus", t.GrpcStatus);
    if (!t.GrpcStatusMessage.empty()) sink.Escaped("GrpcMessage", t.GrpcStatusMessage);
    if (t.ResponseGrpcMessageCount > 0) sink.Number("GrpcMessageCount", t.ResponseGrpcMessageCount);
    sink.CdataElement("Header", t.Response.HeaderText);
    if (!t.ResponseMetadataRaw.empty()) sink.CdataElement("MetadataRaw", t.ResponseMetadataRaw);
    if (!t.TrailersRaw.empty()) sink.CdataElement("TrailersRaw", t.TrailersRaw);
    if (!headersOnly) {
        WriteGrpcMessagesTo(sink, t.ResponseGrpcMessages);
        if (!WriteContentBlocksTo(sink, t.Response)) return false;
        WriteSseEventsTo(sink, t.SseEvents);
    }
    sink.Close();
    return true;
}

// The whole text is made in memory before any file is touched, so a
// transaction that cannot be written never leaves a half-written file.
bool PrintSession(std::string& out, std::span<const HttpTransaction* const> transactions, bool headersOnly,
                  std::string* error) {
    tinyxml2::XMLPrinter printer(nullptr, false);
    PrinterSink sink(printer);
    sink.Open(kSessionRootName);
    sink.Attribute("Version", "3");
    for (size_t i = 0; i < transactions.size(); ++i) {
        sink.Open("Http");
        if (!transactions[i] || !WriteTransactionTo(sink, *transactions[i], headersOnly)) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "Failed to serialize item %u.", static_cast<unsigned>(i));
            return Fail(error, buf);
        }
        sink.Close();
    }
    sink.Close();
    out.assign(printer.CStr(), static_cast<size_t>(printer.CStrSize() > 0 ? printer.CStrSize() - 1 : 0));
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

// The session file escapes attribute text exactly as settings.xml does.
std::string UrlEscape(std::string_view value) { return EscapeAttributeValue(value); }

std::string UrlUnescape(std::string_view value) { return UnescapeAttributeValue(value); }

void SetEscapedAttribute(XMLElement* element, const char* name, std::string_view value) {
    element->SetAttribute(name, UrlEscape(value).c_str());
}

std::string GetEscapedAttribute(const XMLElement* element, const char* name, std::string_view defaultValue) {
    const char* v = element->Attribute(name);
    if (!v) return std::string(defaultValue);
    return UrlUnescape(v);
}

int GetIntAttribute(const XMLElement* element, const char* name, int defaultValue) {
    int64_t value;
    return ScanInteger(element->Attribute(name), value) ? static_cast<int>(static_cast<uint32_t>(value))
                                                        : defaultValue;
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
    DomSink sink(parent);
    sink.CdataElement(name, text);
}

void AddHeaderElement(XMLElement* parent, std::string_view text) { AddCdataElement(parent, "Header", text); }

bool ReadSessionVersion(const XMLElement* root, int& version) {
    version = 1;
    int64_t value;
    if (!ScanInteger(root->Attribute("Version"), value)) return true;
    if (value < 1 || value > kSessionFileVersion) return false;
    version = value;
    return true;
}

bool WriteContentBlocks(XMLElement* side, const TransactionMessage& message) {
    DomSink sink(side);
    return WriteContentBlocksTo(sink, message);
}

bool ReadContentBlocks(const XMLElement* side, TransactionMessage& message, int version, std::string* error) {
    message.ClearBlocks();
    const XMLElement* content = side->FirstChildElement("Content");
    if (!content) return Fail(error, std::string(side->Name()) + " has no Content element");
    int index = 0;
    for (const XMLElement* e = content->FirstChildElement(); e; e = e->NextSiblingElement(), ++index) {
        const XMLText* cdata = CdataChild(e);
        if (!cdata) return Fail(error, "block " + std::to_string(index) + " holds no CDATA section");
        AttributeCursor eA(e);
        const int isText = eA.Int("IsText", 0);
        const int packetId = eA.Int("PacketId", 0);
        const bool isWebSocket = eA.Int("IsWebSocket", 0) != 0;
        bool base64 = isText == 0;
        int64_t flag;
        if (isWebSocket && ScanInteger(eA.Find("PayloadBase64"), flag)) base64 = flag != 0;
        const int opCode = eA.Int("OpCode", kBodyChunkOpCode);
        const bool final = eA.Int("Final", 0) != 0;
        const bool compress = eA.Int("Compress", 0) != 0;
        const bool masked = eA.Int("Masked", 0) != 0;
        const bool decoded = eA.Int("PayloadDecoded", 0) != 0;
        const int64_t timing = eA.Int64("Timing", 0);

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
    DomSink sink(side);
    WriteGrpcMessagesTo(sink, messages);
}

void ReadGrpcMessages(const XMLElement* side, std::vector<GrpcMessage>& messages, int version) {
    messages.clear();
    const XMLElement* list = side->FirstChildElement("GrpcMessages");
    if (!list) return;
    for (const XMLElement* e = list->FirstChildElement("Message"); e; e = e->NextSiblingElement("Message")) {
        GrpcMessage m;
        AttributeCursor eA(e);
        m.Direction = eA.Int("Direction", 0);
        m.Number = eA.Int("Number", 0);
        m.Size = eA.Int("Size", 0);
        m.Compressed = eA.Int("Compressed", 0);
        m.ParseSucceeded = eA.Int("ParseSucceeded", 0);
        m.Encoding = eA.Escaped("Encoding");
        if (const XMLText* cdata = CdataChild(e->FirstChildElement("PayloadBase64"))) {
            std::optional<std::string> bytes = DecodeBase64(ReadCdata(cdata, version));
            if (bytes) m.Payload = std::move(*bytes);
        }
        messages.push_back(std::move(m));
    }
}

void WriteSseEvents(XMLElement* response, const std::vector<SseEvent>& events) {
    DomSink sink(response);
    WriteSseEventsTo(sink, events);
}

void ReadSseEvents(const XMLElement* response, std::vector<SseEvent>& events, int version) {
    const XMLElement* list = response->FirstChildElement("SseEvents");
    if (!list) return;
    std::vector<SseEvent> read;
    for (const XMLElement* e = list->FirstChildElement("Event"); e; e = e->NextSiblingElement("Event")) {
        SseEvent ev;
        AttributeCursor eA(e);
        ev.Number = eA.Int("Number", 0);
        ev.StreamId = eA.Unsigned("StreamId", 0);
        ev.HasEventId = eA.Int("HasEventId", 0);
        ev.HasEventType = eA.Int("HasEventType", 0);
        ev.Timing = eA.Int64("Timing", 0);
        if (ev.HasEventId) ev.EventId = eA.Escaped("EventId");
        if (ev.HasEventType) ev.EventType = eA.Escaped("EventType");
        if (const XMLText* cdata = CdataChild(e->FirstChildElement("Data"))) ev.Data = ReadCdata(cdata, version);
        read.push_back(std::move(ev));
    }
    events.swap(read);
}

bool WriteTransactionElement(const HttpTransaction& t, XMLElement* http, bool headersOnly) {
    DomSink sink(http);
    return WriteTransactionTo(sink, t, headersOnly);
}

bool ReadTransactionElement(HttpTransaction& t, const XMLElement* http, bool headersOnly, int version,
                            std::string* error) {
    const XMLElement* timings = http->FirstChildElement("Timings");
    const XMLElement* request = http->FirstChildElement("Request");
    const XMLElement* response = http->FirstChildElement("Response");
    if (!timings) return Fail(error, "no Timings element");
    if (!request) return Fail(error, "no Request element");
    if (!response) return Fail(error, "no Response element");
    AttributeCursor httpA(http), timingsA(timings), requestA(request), responseA(response);

    t.Id = httpA.Unsigned("Id", 0);
    t.ClientId = httpA.Unsigned("ClientId", 0);
    t.ServerId = httpA.Unsigned("ServerId", 0);
    t.ConnectionId = httpA.Unsigned("ConnectionId", 0);
    t.StreamId = httpA.Unsigned("StreamId", 0);
    const int protocol = httpA.Int("ProtocolVersion", 0);
    t.ProtocolVersion = (protocol == 10 || protocol == 11 || protocol == 20 || protocol == 30) ? protocol : 0;
    t.ProcessId = httpA.Unsigned("ProcessId", 0);
    t.User = httpA.Escaped("User");
    t.App = httpA.Escaped("App");
    t.Comment = httpA.Escaped("Comment");
    t.NegotiatedAlpn = httpA.Escaped("NegotiatedAlpn");
    t.IsGrpc = httpA.Int("IsGrpc", 0);
    t.IsSse = httpA.Int("IsSse", 0);
    t.SseFinalResponseStateReceived = httpA.Int("SseFinalResponseStateReceived", 0);
    t.SseSummaryReceived = httpA.Int("SseSummaryReceived", 0);
    t.SseTotalEvents = httpA.Int("SseTotalEvents", 0);
    t.SseFirstEventNumber = httpA.Int("SseFirstEventNumber", 0);
    t.SseLastEventNumber = httpA.Int("SseLastEventNumber", 0);
    t.SseCapturedBytes = httpA.Int64("SseCapturedBytes", 0);
    t.SseLastEventId = httpA.Escaped("SseLastEventId");
    t.SseCompletionReason = httpA.Unsigned("SseCompletionReason", 0);
    t.SseIssueFlags = httpA.Unsigned("SseIssueFlags", 0);
    t.SseEndedCleanly = httpA.Int("SseEndedCleanly", 0);
    if (httpA.Has("SseIssueFlags"))
        t.SseWasTruncated = t.IsSseTruncated() ? 1 : 0;
    else
        t.SseWasTruncated = httpA.Int("SseWasTruncated", 0);
    t.Is64bit = httpA.Int("Is64bit", 0);
    t.IsClient = httpA.Int("IsClient", 1);
    t.IpAddr = httpA.Escaped("IpAddr");
    t.Url = httpA.Escaped("Url");
    t.IsError = httpA.Int("IsError", 0);
    t.IsModified = httpA.Int("IsModified", 0);
    t.IsWebsocket = httpA.Int("IsWebsocket", 0);
    t.IsBookmarked = httpA.Int("IsBookmarked", 0);

    t.Timings.conStart = timingsA.Int64("conStart", 0);
    t.Timings.conEnd = timingsA.Int64("conEnd", 0);
    t.Timings.sendStart = timingsA.Int64("sendStart", 0);
    t.Timings.sendEnd = timingsA.Int64("sendEnd", 0);
    t.Timings.recvStart = timingsA.Int64("recvStart", 0);
    t.Timings.recvEnd = timingsA.Int64("recvEnd", 0);

    t.Request.ContentSizeRaw = requestA.Int("ContentSizeRaw", 0);
    t.Request.ContentSizeUnzip = requestA.Int("ContentSizeUnzip", 0);
    t.Request.WebSocketBytesOnWire = requestA.Int("WebSocketBytesOnWire", 0);
    t.GrpcService = requestA.Escaped("GrpcService");
    t.GrpcMethod = requestA.Escaped("GrpcMethod");
    t.GrpcEncoding = requestA.Escaped("GrpcEncoding");
    t.GrpcAcceptEncoding = requestA.Escaped("GrpcAcceptEncoding");
    t.RequestGrpcMessageCount = requestA.Int("GrpcMessageCount", 0);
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

    t.StatusCode = responseA.Escaped("StatusCode");
    t.Response.ContentSizeRaw = responseA.Int("ContentSizeRaw", 0);
    t.Response.ContentSizeUnzip = responseA.Int("ContentSizeUnzip", 0);
    t.Response.WebSocketBytesOnWire = responseA.Int("WebSocketBytesOnWire", 0);
    t.GrpcStatus = responseA.Escaped("GrpcStatus");
    t.GrpcStatusMessage = responseA.Escaped("GrpcMessage");
    t.ResponseGrpcMessageCount = responseA.Int("GrpcMessageCount", 0);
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

static std::vector<const HttpTransaction*> Pointers(const TransactionList& transactions) {
    std::vector<const HttpTransaction*> pointers;
    pointers.reserve(transactions.size());
    for (const auto& t : transactions) pointers.push_back(t.get());
    return pointers;
}

bool SaveSessionFile(const TransactionList& transactions, const std::string& path, std::string* error) {
    return SaveSessionFile(Pointers(transactions), path, error);
}

std::string SaveSessionToString(const TransactionList& transactions) {
    return SaveSessionToString(Pointers(transactions));
}

bool SaveSessionFile(std::span<const HttpTransaction* const> transactions, const std::string& path,
                     std::string* error) {
    try {
        std::string text;
        if (!PrintSession(text, transactions, false, error)) return false;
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

std::string SaveSessionToString(std::span<const HttpTransaction* const> transactions) {
    try {
        std::string text;
        if (!PrintSession(text, transactions, true, nullptr)) return {};
        return text;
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
