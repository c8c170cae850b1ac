#include "ui/model/SessionFile.h"

#include <tinyxml2.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "platform/base/AtomicFile.h"
#include "platform/base/MappedFile.h"
#include "platform/text/CodePage.h"
#include "rules/SettingsXmlFormat.h"
#include "ui/model/Base64.h"
#include "ui/model/XmlText.h"

namespace corvane {
namespace {

// How much of a mapped session file the load reads past before it drops
// what it has read.
constexpr size_t kDroppedFileStepBytes = size_t{2} << 20;

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;
using tinyxml2::XMLNode;
using tinyxml2::XMLText;

constexpr std::string_view kCdataOpen = "<![CDATA";
constexpr std::string_view kCdataOpenEscaped = "\\<\\!\\[\\CDATA";
constexpr std::string_view kCdataCloseEscaped = "\\]\\]";

bool Fail(std::string* error, std::string message) {
    if (error) *error = std::move(message);
    return false;
}

// ---------------------------------------------------------------------------
// Writing

// Where printed XML goes: a string, or a file written in pieces, so a save
// needs one piece of memory whatever the size of the session.
class XmlOutput {
public:
    XmlOutput() = default;
    explicit XmlOutput(int fd) : fd_(fd) { buf_.reserve(kFlushBytes * 2); }

    void Put(char c) { buf_.push_back(c); }
    void Write(const char* p, size_t n) {
        if (fd_ >= 0 && buf_.size() + n >= kFlushBytes) {
            Flush();
            if (n >= kFlushBytes) {
                // Large runs go from where they are straight to the file.
                if (!failed_ && !WriteAll(fd_, p, n)) Failed();
                return;
            }
        }
        buf_.append(p, n);
    }
    void Write(std::string_view s) { Write(s.data(), s.size()); }
    // Room for `n` characters at the end, filled by the caller.
    char* Extend(size_t n) {
        if (fd_ >= 0 && buf_.size() + n >= kFlushBytes) Flush();
        const size_t old = buf_.size();
        buf_.resize(old + n);
        return buf_.data() + old;
    }
    bool Flush() {
        if (fd_ >= 0) {
            if (!failed_ && !WriteAll(fd_, buf_.data(), buf_.size())) Failed();
            buf_.clear();
        }
        return !failed_;
    }
    bool failed() const { return failed_; }
    int error() const { return errno_; }
    std::string& Text() { return buf_; }

private:
    static constexpr size_t kFlushBytes = size_t{1} << 20;
    void Failed() {
        failed_ = true;
        errno_ = errno;
    }

    std::string buf_;
    int fd_ = -1;
    bool failed_ = false;
    int errno_ = 0;
};

// The format's CDATA escaping, in two stages fed as the text comes, so a
// text can be fed in pieces of any size.
//
// The first stage writes "<![CDATA" as "\<\!\[\CDATA" and each "]]" as
// "\]\]", holding back only what it cannot decide yet (a partial "<![CDATA",
// a run of "]"). A run of "]" is escaped in pairs counted from its end, so
// an odd run keeps its single bracket in front ("]]]>" becomes "]\]\]>"): no
// "]]>" can end the section early.
//
// The second stage doubles every backslash and writes CR as "\r". A
// backslash of the text itself that the reader would take for the start of
// one of the two escapes above (the text holds "\]\]" or "\<\!\[\CDATA", or
// a backslash stands right before what the first stage made of a bracket
// run) is written "\b" instead: read as a plain backslash that starts no
// escape. Without it such a text and its unescaped twin ("]]") were written
// alike and read back as the twin. No writer before wrote "\b" (every
// backslash was doubled), so earlier files read as they always did.
class CdataEscaper {
public:
    explicit CdataEscaper(XmlOutput& out) : out_(out) {}

    void Feed(std::string_view text) {
        const char* p = text.data();
        const char* const end = p + text.size();
        while (p < end) {
            const char c = *p;
            if (open_ > 0) {
                if (c == kCdataOpen[open_]) {
                    ++p;
                    if (++open_ == kCdataOpen.size()) {
                        Escape(kCdataOpenEscaped);
                        open_ = 0;
                    }
                    continue;
                }
                Run(kCdataOpen.data(), open_);
                open_ = 0;
            }
            if (brackets_ > 0 && c != ']') FlushBrackets();
            switch (c) {
                case '<':
                    open_ = 1;
                    ++p;
                    break;
                case ']':
                    ++brackets_;
                    ++p;
                    break;
                case '\\':
                    TextBackslash();
                    ++p;
                    break;
                case '\r':
                    Run("\r", 1);
                    ++p;
                    break;
                default: {
                    const char* q = p + 1;
                    while (q < end && *q != '<' && *q != ']' && *q != '\\' && *q != '\r') ++q;
                    Run(p, static_cast<size_t>(q - p));
                    p = q;
                }
            }
        }
    }

    void Finish() {
        if (open_ > 0) Run(kCdataOpen.data(), open_);
        open_ = 0;
        if (brackets_ > 0) FlushBrackets();
        while (pending_) Decide(true);
    }

private:
    void FlushBrackets() {
        if (brackets_ % 2 != 0) Run("]", 1);
        for (size_t i = 0; i < brackets_ / 2; ++i) Escape(kCdataCloseEscaped);
        brackets_ = 0;
    }

    // Second stage. Characters the first stage made, none of them a
    // backslash of the text.
    void Run(const char* p, size_t n) {
        for (; n > 0 && pending_; --n) Next(*p++, false);
        if (n == 0) return;
        if (!std::memchr(p, '\r', n)) {
            out_.Write(p, n);
            return;
        }
        for (; n > 0; --n, ++p) Emit(*p, false);
    }
    // An escape of the first stage: its backslashes start escapes.
    void Escape(std::string_view escape) {
        for (char c : escape) Next(c, false);
    }
    void TextBackslash() { Next('\\', true); }

    void Next(char c, bool fromText) {
        if (!pending_) {
            Emit(c, fromText);
            return;
        }
        ahead_.push_back(c);
        aheadFromText_.push_back(fromText);
        Decide(false);
    }
    void Emit(char c, bool fromText) {
        if (c == '\\') {
            if (fromText) {
                pending_ = true;  // written once what follows it is known
                return;
            }
            out_.Write("\\\\", 2);
        } else if (c == '\r') {
            out_.Write("\\r", 2);
        } else {
            out_.Put(c);
        }
    }
    // A held backslash of the text with what followed it so far: "\b" once
    // the reader would take them for an escape, "\\" once it cannot (or at
    // the end); until then it waits.
    void Decide(bool atEnd) {
        const std::string_view ahead(ahead_);
        const std::string_view close = kCdataCloseEscaped.substr(1);
        const std::string_view open = kCdataOpenEscaped.substr(1);
        const bool escapeLike = ahead == close || ahead == open;
        if (!escapeLike && !atEnd && (close.starts_with(ahead) || open.starts_with(ahead))) return;
        pending_ = false;
        out_.Write(escapeLike ? "\\b" : "\\\\", 2);
        std::string held;
        std::vector<bool> heldFromText;
        held.swap(ahead_);
        heldFromText.swap(aheadFromText_);
        for (size_t i = 0; i < held.size(); ++i) Next(held[i], heldFromText[i]);
    }

    XmlOutput& out_;
    size_t open_ = 0;
    size_t brackets_ = 0;
    bool pending_ = false;
    std::string ahead_;
    std::vector<bool> aheadFromText_;
};

// Text blocks go into CDATA as they are: only when every byte is text XML
// can carry (valid UTF-8, no control byte but TAB, LF and CR). Anything else
// (a NUL, Latin-1, a character cut at a block's edge) is stored in Base64
// like binary data, which every reader of the format already accepts.
bool StoredAsText(const ContentBlock& block) {
    return !block.IsWebSocket && block.IsText() && IsXmlText(block.View());
}

// The element beside a free text that holds its bytes in Base64 when XML
// cannot carry them (see XmlSink::CdataElement).
constexpr struct {
    std::string_view text;
    const char* bytes;
} kBytesElements[] = {{"Header", "HeaderBase64"},
                      {"MetadataRaw", "MetadataRawBase64"},
                      {"TrailersRaw", "TrailersRawBase64"},
                      {"Data", "DataBase64"}};

const char* BytesElementName(std::string_view name) {
    for (const auto& e : kBytesElements)
        if (e.text == name) return e.bytes;
    // Only a gRPC payload's Base64 is left, and that is always text.
    return "PayloadBytes";
}

// The writer speaks to a sink, so one piece of code fills an element of a
// document (the exports) and streams the session file without building a
// document first.
class XmlSink {
public:
    virtual ~XmlSink() = default;
    virtual void Open(const char* name) = 0;
    virtual void Attribute(const char* name, std::string_view value) = 0;
    // Free text that XML can carry, escaped here.
    virtual void CdataText(std::string_view text) = 0;
    // Bytes of any kind, written as Base64.
    virtual void CdataBase64(std::string_view bytes) = 0;
    virtual void Close() = 0;

    template <class Integer>
    void Number(const char* name, Integer value) {
        char buf[24];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
        (void)ec;
        Attribute(name, std::string_view(buf, static_cast<size_t>(end - buf)));
    }
    // An escaped text attribute. The escaping's "%00" reads back as those
    // three characters, so a value holding a NUL also gets its bytes in
    // Base64, in an attribute of the same name ending in "Base64" that
    // readers of earlier files ignore and this one reads instead.
    void Escaped(const char* name, std::string_view value) {
        Attribute(name, UrlEscape(value));
        if (value.find('\0') != std::string_view::npos)
            Attribute((std::string(name) + "Base64").c_str(), EncodeBase64(value));
    }
    // A header, metadata, trailer or event text. One that XML cannot carry
    // as it is (Latin-1 and other bytes that are not UTF-8, a NUL) is written
    // twice: as text with U+FFFD for each such byte, which is what readers of
    // earlier files read, and after it as an element of the same name ending
    // in "Base64" holding the bytes themselves, which they skip and this
    // reader takes instead.
    void CdataElement(const char* name, std::string_view text) {
        Open(name);
        const bool carried = IsXmlText(text);
        CdataText(carried ? text : std::string_view(ToXmlText(text)));
        Close();
        if (carried) return;
        Open(BytesElementName(name));
        CdataBase64(text);
        Close();
    }
};

class DomSink final : public XmlSink {
public:
    explicit DomSink(XMLElement* element) { stack_.push_back(element); }
    void Open(const char* name) override { stack_.push_back(stack_.back()->InsertNewChildElement(name)); }
    void Attribute(const char* name, std::string_view value) override {
        stack_.back()->SetAttribute(name, std::string(value).c_str());
    }
    void CdataText(std::string_view text) override {
        std::string escaped(text);
        EscapeCdataText(escaped);
        AddCdata(escaped);
    }
    void CdataBase64(std::string_view bytes) override { AddCdata(EncodeBase64(bytes)); }
    void Close() override { stack_.pop_back(); }

private:
    void AddCdata(const std::string& text) {
        XMLText* node = stack_.back()->GetDocument()->NewText(text.c_str());
        node->SetCData(true);
        stack_.back()->InsertEndChild(node);
    }

    std::vector<XMLElement*> stack_;
};

// Prints exactly what tinyxml2's printer prints in its non-compact form for
// the same elements (one element per line, four spaces a level, CDATA kept
// on its element's line), into an XmlOutput.
class StreamSink final : public XmlSink {
public:
    // Compact: what the printer prints in its compact form, no line breaks
    // and no indentation.
    explicit StreamSink(XmlOutput& out, bool compact = false) : out_(out), compact_(compact) {}

    void Open(const char* name) override {
        SealElement();
        stack_.push_back(name);
        if (!compact_ && textDepth_ < 0 && !firstElement_) {
            out_.Put('\n');
            Indent(depth_);
        }
        out_.Put('<');
        out_.Write(name);
        elementJustOpened_ = true;
        firstElement_ = false;
        ++depth_;
    }
    void Attribute(const char* name, std::string_view value) override {
        out_.Put(' ');
        out_.Write(name);
        out_.Write("=\"", 2);
        for (char c : value) {
            switch (c) {
                case '"': out_.Write("&quot;", 6); break;
                case '&': out_.Write("&amp;", 5); break;
                case '\'': out_.Write("&apos;", 6); break;
                case '<': out_.Write("&lt;", 4); break;
                case '>': out_.Write("&gt;", 4); break;
                default: out_.Put(c);
            }
        }
        out_.Put('"');
    }
    void CdataText(std::string_view text) override {
        BeginCdata();
        CdataEscaper escaper(out_);
        escaper.Feed(text);
        escaper.Finish();
        out_.Write("]]>", 3);
    }
    void CdataBase64(std::string_view bytes) override {
        BeginCdata();
        constexpr size_t kPiece = 3 * 16384;  // whole groups, so the pieces join up
        const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
        for (size_t done = 0; done < bytes.size();) {
            const size_t n = std::min(kPiece, bytes.size() - done);
            EncodeBase64To(data + done, n, out_.Extend(EncodedBase64Size(n)));
            done += n;
        }
        out_.Write("]]>", 3);
    }
    void Close() override {
        --depth_;
        const char* name = stack_.back();
        stack_.pop_back();
        if (elementJustOpened_) {
            out_.Write("/>", 2);
        } else {
            if (!compact_ && textDepth_ < 0) {
                out_.Put('\n');
                Indent(depth_);
            }
            out_.Write("</", 2);
            out_.Write(name);
            out_.Put('>');
        }
        if (textDepth_ == depth_) textDepth_ = -1;
        if (depth_ == 0 && !compact_) out_.Put('\n');
        elementJustOpened_ = false;
    }

private:
    void SealElement() {
        if (!elementJustOpened_) return;
        elementJustOpened_ = false;
        out_.Put('>');
    }
    void Indent(int depth) {
        for (int i = 0; i < depth; ++i) out_.Write("    ", 4);
    }
    void BeginCdata() {
        textDepth_ = depth_ - 1;
        SealElement();
        out_.Write("<![CDATA[", 9);
    }

    XmlOutput& out_;
    const bool compact_;
    std::vector<const char*> stack_;
    int depth_ = 0;
    int textDepth_ = -1;
    bool elementJustOpened_ = false;
    bool firstElement_ = true;
};

struct SseGroupPresence {
    static bool Present(const HttpTransaction& t) {
        return t.IsSse != 0 || t.SseFinalResponseStateReceived != 0 || t.SseSummaryReceived != 0 ||
               t.SseTotalEvents > 0 || t.SseFirstEventNumber > 0 || t.SseLastEventNumber > 0 ||
               t.SseCapturedBytes > 0 || !t.SseLastEventId.empty() || t.SseCompletionReason != 0 ||
               t.SseIssueFlags != 0 || t.SseEndedCleanly != 0 || t.IsSseTruncated() || !t.SseEvents.empty() ||
               t.SseEventsNotKept() > 0;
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
            // A frame kept in part says how long it was, so a reloaded
            // session does not show its first bytes as the whole message.
            if (block.CutFromLength > block.Length) sink.Number("CutFromLength", block.CutFromLength);
            // Only when set: a reader that does not know it reads the frame
            // as it always did.
            if (block.AfterGap) sink.Number("AfterGap", 1);
            if (const std::string* window = block.AfterGap ? message.GapWindowOf(block.PacketId) : nullptr)
                sink.Attribute("GapWindowBase64", EncodeBase64(*window));
            sink.Attribute("PayloadBase64", "1");
        }
        try {
            if (asText)
                sink.CdataText(block.View());
            else
                sink.CdataBase64(block.View());
        } catch (const std::bad_alloc&) {
            return false;
        }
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

void WriteExtraAttributes(XmlSink& sink, const std::vector<ExtraXmlAttributes::Attribute>* attributes) {
    if (!attributes) return;
    for (const ExtraXmlAttributes::Attribute& a : *attributes) sink.Attribute(a.name, a.value);
}

// Fills the current element (an "Http") with the transaction's attributes
// and its Timings, Request and Response children; an export's own
// attributes follow each element's.
bool WriteTransactionTo(XmlSink& sink, const HttpTransaction& t, bool headersOnly,
                        const ExtraXmlAttributes* extra = nullptr) {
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
        // Events not kept, by why; written only when some were not.
        if (t.SseEventsTooLarge > 0) sink.Number("SseEventsTooLarge", t.SseEventsTooLarge);
        if (t.SseEventsUnfinished > 0) sink.Number("SseEventsUnfinished", t.SseEventsUnfinished);
        if (t.SseEventsGivenUpByService > 0) sink.Number("SseEventsGivenUpByService", t.SseEventsGivenUpByService);
        if (t.SseEventsWhilePaused > 0) sink.Number("SseEventsWhilePaused", t.SseEventsWhilePaused);
    }
    sink.Number("Is64bit", t.Is64bit);
    sink.Number("IsClient", t.IsClient);
    sink.Escaped("IpAddr", t.IpAddr);
    sink.Escaped("Url", t.Url);
    sink.Number("IsError", t.IsError);
    sink.Number("IsModified", t.IsModified);
    sink.Number("IsWebsocket", t.IsWebsocket);
    sink.Number("IsBookmarked", t.IsBookmarked);
    // What capture dropped while paused; written only when something was.
    if (t.WebSocketMessagesWhilePaused > 0) sink.Number("WebSocketMessagesWhilePaused", t.WebSocketMessagesWhilePaused);
    if (t.ResponseWhilePaused > 0) sink.Number("ResponseWhilePaused", t.ResponseWhilePaused);
    WriteExtraAttributes(sink, extra ? &extra->http : nullptr);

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
    // Only on a body kept as received: a file without it reads as decoded.
    if (t.RequestDecodingFailed != 0) sink.Number("NotDecoded", 1);
    if (!t.GrpcService.empty()) sink.Escaped("GrpcService", t.GrpcService);
    if (!t.GrpcMethod.empty()) sink.Escaped("GrpcMethod", t.GrpcMethod);
    if (!t.GrpcEncoding.empty()) sink.Escaped("GrpcEncoding", t.GrpcEncoding);
    if (!t.GrpcAcceptEncoding.empty()) sink.Escaped("GrpcAcceptEncoding", t.GrpcAcceptEncoding);
    if (t.RequestGrpcMessageCount > 0) sink.Number("GrpcMessageCount", t.RequestGrpcMessageCount);
    WriteExtraAttributes(sink, extra ? &extra->request : nullptr);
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
    // Only on a body kept as received: a file without it reads as decoded.
    if (t.ResponseDecodingFailed != 0) sink.Number("NotDecoded", 1);
    if (!t.GrpcStatus.empty()) sink.Escaped("GrpcStatus", t.GrpcStatus);
    if (!t.GrpcStatusMessage.empty()) sink.Escaped("GrpcMessage", t.GrpcStatusMessage);
    if (t.ResponseGrpcMessageCount > 0) sink.Number("GrpcMessageCount", t.ResponseGrpcMessageCount);
    WriteExtraAttributes(sink, extra ? &extra->response : nullptr);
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

bool PrintSession(XmlOutput& out, std::span<const HttpTransaction* const> transactions, bool headersOnly,
                  std::string* error, const std::function<bool()>& stopped = {}) {
    StreamSink sink(out);
    sink.Open(kSessionRootName);
    sink.Attribute("Version", "3");
    for (size_t i = 0; i < transactions.size() && !out.failed(); ++i) {
        // Between two transactions: what was written is whole, and a file
        // cut short is never taken for the session.
        if (stopped && stopped())
            return Fail(error, "cut short after " + std::to_string(i) + " of " +
                                   std::to_string(transactions.size()) + " transactions");
        sink.Open("Http");
        if (!transactions[i] || !WriteTransactionTo(sink, *transactions[i], headersOnly)) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "Failed to serialize item %u.", static_cast<unsigned>(i));
            return Fail(error, buf);
        }
        sink.Close();
    }
    sink.Close();
    return true;
}

// ---------------------------------------------------------------------------
// Reading

// Attributes are read the way sscanf reads numbers: leading white space, an
// optional sign, then digits up to the first other byte; a missing attribute,
// or one that does not start with a number, gives the default. Values past
// the 64-bit range saturate; narrower fields keep the low bits, as the C
// library's conversion does.
bool ScanInteger(std::string_view v, int64_t& out) {
    size_t i = 0;
    while (i < v.size() && (v[i] == ' ' || (v[i] >= '\t' && v[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < v.size() && (v[i] == '+' || v[i] == '-')) negative = v[i++] == '-';
    if (i >= v.size() || v[i] < '0' || v[i] > '9') return false;
    uint64_t value = 0;
    bool overflow = false;
    for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) {
        if (value > (UINT64_MAX - 9) / 10) overflow = true;
        value = value * 10 + static_cast<uint64_t>(v[i] - '0');
    }
    if (negative)
        out = overflow || value > uint64_t{INT64_MAX} + 1 ? INT64_MIN : static_cast<int64_t>(0 - value);
    else
        out = overflow || value > uint64_t{INT64_MAX} ? INT64_MAX : static_cast<int64_t>(value);
    return true;
}

bool ScanInteger(const char* v, int64_t& out) { return v && ScanInteger(std::string_view(v), out); }

// Line ends inside text and attribute values are read as XML parsers read
// them: CR LF, LF CR and a lone CR each become one LF. In place; gives the
// new length.
size_t NormalizeLineEnds(char* s, size_t n) {
    if (!std::memchr(s, '\r', n)) return n;
    size_t w = 0;
    for (size_t r = 0; r < n;) {
        if (s[r] == '\r') {
            r += (r + 1 < n && s[r + 1] == '\n') ? 2 : 1;
            s[w++] = '\n';
        } else if (s[r] == '\n') {
            r += (r + 1 < n && s[r + 1] == '\r') ? 2 : 1;
            s[w++] = '\n';
        } else {
            s[w++] = s[r++];
        }
    }
    return w;
}

// One character of a CDATA text as written: what it stands for, how many
// bytes it takes, and whether it is a backslash written to start no escape.
struct CdataUnit {
    char c;
    uint8_t length;
    bool plain;
};

CdataUnit CdataUnitAt(const char* s, size_t n, size_t r, bool full) {
    if (full && s[r] == '\\' && r + 1 < n) {
        switch (s[r + 1]) {
            case '\\': return {'\\', 2, false};
            case 'r': return {'\r', 2, false};
            case 'b': return {'\\', 2, true};
            default: break;
        }
    }
    return {s[r], 1, false};
}

// Whether `escape` (as the first stage writes it) starts at `r`; `end` is
// where it ends.
bool CdataEscapeAt(const char* s, size_t n, size_t r, bool full, std::string_view escape, size_t& end) {
    for (char want : escape) {
        if (r >= n) return false;
        const CdataUnit u = CdataUnitAt(s, n, r, full);
        if (u.c != want || u.plain) return false;
        r += u.length;
    }
    end = r;
    return true;
}

// UnescapeCdataText in place, in one scan, undoing both stages of the
// writer at once (full: the backslash doubling of version 3 files); gives
// the new length. Read this way a text is undone once: a backslash that the
// doubling gave back is never taken again for the start of an escape.
size_t UnescapeCdata(char* s, size_t n, bool full) {
    const char* first = static_cast<const char*>(std::memchr(s, '\\', n));
    if (!first) return n;
    size_t r = static_cast<size_t>(first - s);
    size_t w = r;
    while (r < n) {
        if (s[r] != '\\') {
            const void* next = std::memchr(s + r, '\\', n - r);
            const size_t stop = next ? static_cast<size_t>(static_cast<const char*>(next) - s) : n;
            std::memmove(s + w, s + r, stop - r);
            w += stop - r;
            r = stop;
            continue;
        }
        size_t end = 0;
        if (CdataEscapeAt(s, n, r, full, kCdataCloseEscaped, end)) {
            s[w++] = ']';
            s[w++] = ']';
            r = end;
        } else if (CdataEscapeAt(s, n, r, full, kCdataOpenEscaped, end)) {
            std::memcpy(s + w, kCdataOpen.data(), kCdataOpen.size());
            w += kCdataOpen.size();
            r = end;
        } else {
            const CdataUnit u = CdataUnitAt(s, n, r, full);
            s[w++] = u.c;
            r += u.length;
        }
    }
    return w;
}

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
// Names as tinyxml2 reads them in the C locale: ASCII letters, ':', '_' and
// any byte past ASCII first, then digits, '.' and '-' too.
bool IsNameStart(unsigned char c) {
    return c >= 0x80 || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == ':' || c == '_';
}
bool IsNameChar(unsigned char c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '.' || c == '-'; }

// An attribute value as the document spells it, and as read: the five named
// entities and numeric references decoded, line ends normalized. A reference
// that cannot be read stays as it is written, and one to U+0000 ends the
// value, as in tinyxml2.
std::string DecodeAttributeValue(std::string_view raw) {
    static constexpr struct {
        std::string_view name;
        char value;
    } kEntities[] = {{"quot;", '"'}, {"amp;", '&'}, {"apos;", '\''}, {"lt;", '<'}, {"gt;", '>'}};
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size();) {
        if (raw[i] != '&') {
            out.push_back(raw[i++]);
            continue;
        }
        std::string_view rest = raw.substr(i + 1);
        bool done = false;
        if (!rest.empty() && rest[0] == '#') {
            const size_t semi = rest.find(';');
            const bool hex = rest.size() > 1 && rest[1] == 'x';
            std::string_view digits = semi == std::string_view::npos ? std::string_view()
                                                                       : rest.substr(hex ? 2 : 1, semi - (hex ? 2 : 1));
            uint64_t ucs = 0;
            bool valid = semi != std::string_view::npos;
            for (char d : digits) {
                int v = d >= '0' && d <= '9'   ? d - '0'
                        : hex && d >= 'a' && d <= 'f' ? d - 'a' + 10
                        : hex && d >= 'A' && d <= 'F' ? d - 'A' + 10
                                                      : -1;
                if (v < 0) valid = false;
                ucs = std::min<uint64_t>(ucs * (hex ? 16 : 10) + static_cast<uint64_t>(std::max(v, 0)), 1u << 30);
            }
            if (valid) {
                if (ucs == 0) return out;
                // As tinyxml2: what UTF-8 cannot encode at all is dropped.
                if (ucs < 0x200000) AppendUtf8(out, static_cast<uint32_t>(ucs));
                i += 1 + semi + 1;
                done = true;
            }
        } else {
            for (const auto& e : kEntities) {
                if (rest.substr(0, e.name.size()) == e.name) {
                    out.push_back(e.value);
                    i += 1 + e.name.size();
                    done = true;
                    break;
                }
            }
        }
        if (!done) out.push_back(raw[i++]);
    }
    out.resize(NormalizeLineEnds(out.data(), out.size()));
    return out;
}

enum class XmlNode { Element, EndTag, Cdata, Text, Declaration, Other, End, Error };

struct XmlAttribute {
    std::string_view name;
    std::string_view raw;
};

// One pass over a document without building a tree: each call gives the next
// node. It reads what tinyxml2 reads in its default settings (white space
// before a tag is no node, an attribute may repeat no name, an end tag must
// match its element) and points into the text instead of copying it.
class XmlScanner {
public:
    explicit XmlScanner(std::string_view text) : begin_(text.data()), p_(text.data()), end_(p_ + text.size()) {}

    // How far into the text the scanner has read.
    size_t Offset() const { return static_cast<size_t>(p_ - begin_); }

    XmlNode Next() {
        const char* start = p_;
        SkipSpace();
        if (p_ == end_) return XmlNode::End;
        if (*p_ != '<') {
            const char* lt = static_cast<const char*>(std::memchr(p_, '<', static_cast<size_t>(end_ - p_)));
            if (!lt) return Error("text that no tag follows");
            text_ = {start, static_cast<size_t>(lt - start)};
            p_ = lt;
            return XmlNode::Text;
        }
        std::string_view rest(p_, static_cast<size_t>(end_ - p_));
        if (rest.starts_with("<?")) return SkipPast(2, "?>") ? XmlNode::Declaration : Error("unterminated declaration");
        if (rest.starts_with("<!--")) return SkipPast(4, "-->") ? XmlNode::Other : Error("unterminated comment");
        if (rest.starts_with("<![CDATA[")) {
            const char* body = p_ + 9;
            const char* close = FindCdataEnd(body);
            if (!close) return Error("unterminated CDATA section");
            text_ = {body, static_cast<size_t>(close - body)};
            p_ = close + 3;
            return XmlNode::Cdata;
        }
        if (rest.starts_with("<!")) return SkipPast(2, ">") ? XmlNode::Other : Error("unterminated markup");
        ++p_;
        SkipSpace();
        const bool closing = p_ < end_ && *p_ == '/';
        if (closing) ++p_;
        if (!ReadName(name_)) return Error("a tag without a name");
        if (closing) {
            SkipSpace();
            if (p_ == end_ || *p_ != '>') return Error("malformed end tag");
            ++p_;
            return XmlNode::EndTag;
        }
        attributes_.clear();
        selfClosed_ = false;
        for (;;) {
            SkipSpace();
            if (p_ == end_) return Error("unterminated tag");
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '>') {
                ++p_;
                return XmlNode::Element;
            }
            if (c == '/' && p_ + 1 < end_ && p_[1] == '>') {
                p_ += 2;
                selfClosed_ = true;
                return XmlNode::Element;
            }
            XmlAttribute a;
            if (!ReadName(a.name)) return Error("malformed attribute");
            SkipSpace();
            if (p_ == end_ || *p_ != '=') return Error("malformed attribute");
            ++p_;
            SkipSpace();
            if (p_ == end_ || (*p_ != '"' && *p_ != '\'')) return Error("malformed attribute");
            const char quote = *p_++;
            const char* close = static_cast<const char*>(std::memchr(p_, quote, static_cast<size_t>(end_ - p_)));
            if (!close) return Error("unterminated attribute value");
            a.raw = {p_, static_cast<size_t>(close - p_)};
            p_ = close + 1;
            for (const XmlAttribute& b : attributes_)
                if (b.name == a.name) return Error("repeated attribute");
            attributes_.push_back(a);
        }
    }

    void SkipBom() {
        SkipSpace();
        if (std::string_view(p_, static_cast<size_t>(end_ - p_)).starts_with("\xEF\xBB\xBF")) p_ += 3;
    }
    bool AtEnd() {
        SkipSpace();
        return p_ == end_;
    }

    std::string_view name() const { return name_; }
    bool selfClosed() const { return selfClosed_; }
    const std::vector<XmlAttribute>& attributes() const { return attributes_; }
    std::string_view text() const { return text_; }  // of a Cdata or Text node
    std::string ErrorText() const { return error_ + " at byte " + std::to_string(p_ - begin_); }

private:
    XmlNode Error(const char* what) {
        error_ = what;
        return XmlNode::Error;
    }
    void SkipSpace() {
        while (p_ < end_ && IsXmlSpace(*p_)) ++p_;
    }
    bool ReadName(std::string_view& name) {
        if (p_ == end_ || !IsNameStart(static_cast<unsigned char>(*p_))) return false;
        const char* start = p_++;
        while (p_ < end_ && IsNameChar(static_cast<unsigned char>(*p_))) ++p_;
        name = {start, static_cast<size_t>(p_ - start)};
        return true;
    }
    bool SkipPast(size_t skip, std::string_view terminator) {
        std::string_view rest(p_ + skip, static_cast<size_t>(end_ - p_) - skip);
        const size_t at = rest.find(terminator);
        if (at == std::string_view::npos) return false;
        p_ = rest.data() + at + terminator.size();
        return true;
    }
    const char* FindCdataEnd(const char* from) const {
        for (const char* p = from; p < end_;) {
            const char* b = static_cast<const char*>(std::memchr(p, ']', static_cast<size_t>(end_ - p)));
            if (!b || end_ - b < 3) return nullptr;
            if (b[1] == ']' && b[2] == '>') return b;
            p = b + 1;
        }
        return nullptr;
    }

    const char* begin_;
    const char* p_;
    const char* end_;
    std::string_view name_;
    std::string_view text_;
    bool selfClosed_ = false;
    std::vector<XmlAttribute> attributes_;
    std::string error_;
};

// Looks an element's attributes up by name, starting after the last one
// found: readers ask in the order writers put them, so each look-up is
// usually one comparison instead of a walk over thirty attributes.
class AttributeCursor {
public:
    explicit AttributeCursor(const std::vector<XmlAttribute>& attributes) : attributes_(attributes) {}

    const XmlAttribute* Find(std::string_view name) {
        const size_t n = attributes_.size();
        for (size_t k = 0; k < n; ++k) {
            const size_t i = (next_ + k) % n;
            if (attributes_[i].name == name) {
                next_ = i + 1;
                return &attributes_[i];
            }
        }
        return nullptr;
    }
    bool Has(std::string_view name) { return Find(name) != nullptr; }
    // The value as read, or null when the attribute is missing.
    std::optional<std::string> Value(std::string_view name) {
        const XmlAttribute* a = Find(name);
        if (!a) return std::nullopt;
        return NeedsDecoding(a->raw) ? DecodeAttributeValue(a->raw) : std::string(a->raw);
    }
    int Int(std::string_view name, int def) {
        int64_t value;
        return Scan(name, value) ? static_cast<int>(static_cast<uint32_t>(value)) : def;
    }
    uint32_t Unsigned(std::string_view name, uint32_t def) {
        int64_t value;
        return Scan(name, value) ? static_cast<uint32_t>(value) : def;
    }
    int64_t Int64(std::string_view name, int64_t def) {
        int64_t value;
        return Scan(name, value) ? value : def;
    }
    std::string Escaped(std::string_view name) {
        const XmlAttribute* a = Find(name);
        if (!a) return {};
        // Only a value written with a NUL has its bytes beside it.
        if (a->raw.find("%00") != std::string_view::npos)
            if (std::optional<std::string> base64 = Value(std::string(name) + "Base64"))
                if (std::optional<std::string> bytes = DecodeBase64(*base64)) return std::move(*bytes);
        return NeedsDecoding(a->raw) ? UrlUnescape(DecodeAttributeValue(a->raw)) : UrlUnescape(a->raw);
    }

private:
    static bool NeedsDecoding(std::string_view raw) {
        return raw.find_first_of("&\r") != std::string_view::npos;
    }
    bool Scan(std::string_view name, int64_t& value) {
        const XmlAttribute* a = Find(name);
        if (!a) return false;
        if (NeedsDecoding(a->raw)) return ScanInteger(DecodeAttributeValue(a->raw), value);
        return ScanInteger(a->raw, value);
    }

    const std::vector<XmlAttribute>& attributes_;
    size_t next_ = 0;
};

// Free text of a CDATA section as the format reads it back.
std::string CdataString(std::string_view raw, int version) {
    std::string value(raw);
    size_t n = NormalizeLineEnds(value.data(), value.size());
    n = UnescapeCdata(value.data(), n, version >= 3);
    value.resize(n);
    return value;
}

// Deeper than any element of the format; a document nested beyond it is
// refused instead of walked.
constexpr size_t kMaxSkippedDepth = 256;

// Reads the session format straight from the scanner, element by element, in
// document order: the same answers as looking each element up in a tree
// (first child of a name wins, others are skipped), without the tree.
class SessionReader {
public:
    SessionReader(std::string_view text, bool headersOnly, int version = 1)
        : x_(text), headersOnly_(headersOnly), version_(version) {}

    // On failure the list is left empty.
    bool ReadDocument(TransactionList& transactions, std::string* error) {
        if (ReadAll(transactions, error)) return true;
        ClearTransactionList(transactions);
        return false;
    }

    // Told how far the text has been read after each transaction, so a
    // caller can let go of what lies behind.
    void OnProgress(std::function<void(size_t)> progress) { progress_ = std::move(progress); }
    // Asked before each transaction: once it answers true the read ends,
    // failed, with nothing of the list kept.
    void StopWhen(std::function<bool()> stopped) { stopped_ = std::move(stopped); }

    // The element just opened by the scanner, for the tree readers.
    bool Start() { return x_.Next() == XmlNode::Element; }

private:
    bool ReadAll(TransactionList& transactions, std::string* error) {
        x_.SkipBom();
        if (x_.AtEnd()) return Fail(error, "XML parse error: the document is empty");
        bool root = false;
        bool onlyDeclarations = true;
        for (bool done = false; !done;) {
            switch (x_.Next()) {
                case XmlNode::End:
                case XmlNode::EndTag:  // tinyxml2 stops at a stray end tag
                    done = true;
                    break;
                case XmlNode::Error:
                    return ParseError(error);
                case XmlNode::Declaration:
                    if (!onlyDeclarations) return Fail(error, "XML parse error: a declaration after the start");
                    break;
                case XmlNode::Element:
                    onlyDeclarations = false;
                    if (!root && x_.name() == kSessionRootName) {
                        root = true;
                        if (!ReadRoot(transactions, error)) return false;
                    } else if (!SkipElement()) {
                        return ParseError(error);
                    }
                    break;
                default:
                    onlyDeclarations = false;
            }
        }
        if (!root) return Fail(error, "The file has no CorvaneSession element.");
        return true;
    }

public:
    bool ReadHttp(HttpTransaction& t) {
        const std::string_view self = x_.name();
        AttributeCursor httpA(x_.attributes());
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
        t.SseEventsTooLarge = std::max(httpA.Int("SseEventsTooLarge", 0), 0);
        t.SseEventsUnfinished = std::max(httpA.Int("SseEventsUnfinished", 0), 0);
        t.SseEventsGivenUpByService = std::max(httpA.Int("SseEventsGivenUpByService", 0), 0);
        t.SseEventsWhilePaused = std::max(httpA.Int("SseEventsWhilePaused", 0), 0);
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
        t.WebSocketMessagesWhilePaused = std::max(httpA.Int("WebSocketMessagesWhilePaused", 0), 0);
        // 1 or 2; anything else read as nothing dropped.
        t.ResponseWhilePaused = std::clamp(httpA.Int("ResponseWhilePaused", 0), 0, 2);

        bool timings = false, request = false, response = false;
        if (!x_.selfClosed()) {
            const bool read = ReadChildren(self, [&](XmlNode node) {
                if (node != XmlNode::Element) return true;
                const std::string_view name = x_.name();
                if (name == "Timings" && !timings) {
                    timings = true;
                    AttributeCursor timingsA(x_.attributes());
                    t.Timings.conStart = timingsA.Int64("conStart", 0);
                    t.Timings.conEnd = timingsA.Int64("conEnd", 0);
                    t.Timings.sendStart = timingsA.Int64("sendStart", 0);
                    t.Timings.sendEnd = timingsA.Int64("sendEnd", 0);
                    t.Timings.recvStart = timingsA.Int64("recvStart", 0);
                    t.Timings.recvEnd = timingsA.Int64("recvEnd", 0);
                    return SkipElement();
                }
                if (name == "Request" && !request) {
                    request = true;
                    return ReadSide(t, true);
                }
                if (name == "Response" && !response) {
                    response = true;
                    return ReadSide(t, false);
                }
                return SkipElement();
            });
            if (!read) return false;
        }
        if (!timings) return ItemFail("no Timings element");
        if (!request) return ItemFail("no Request element");
        if (!response) return ItemFail("no Response element");

        if (headersOnly_) {
            t.RequestGrpcMessages.clear();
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
            t.SseEventsTooLarge = 0;
            t.SseEventsUnfinished = 0;
            t.SseEventsGivenUpByService = 0;
            t.SseEventsWhilePaused = 0;
            t.SseLastEventId.clear();
        }
        t.InferProtocolVersion();
        return true;
    }

    bool ReadContent(TransactionMessage& message) {
        if (x_.selfClosed()) return true;
        int index = 0;
        return ReadChildren(x_.name(), [&](XmlNode node) {
            return node != XmlNode::Element || ReadBlock(message, index++);
        });
    }

    bool ReadGrpcMessages(std::vector<GrpcMessage>& messages) {
        return ReadList<GrpcMessage>(
            "Message", "PayloadBase64", messages,
            [](GrpcMessage& m, AttributeCursor& a) {
                m.Direction = a.Int("Direction", 0);
                m.Number = a.Int("Number", 0);
                m.Size = a.Int("Size", 0);
                m.Compressed = a.Int("Compressed", 0);
                m.ParseSucceeded = a.Int("ParseSucceeded", 0);
                m.Encoding = a.Escaped("Encoding");
            },
            [](GrpcMessage& m, std::string text) {
                if (std::optional<std::string> bytes = DecodeBase64(text)) m.Payload = std::move(*bytes);
            });
    }

    bool ReadSseEvents(std::vector<SseEvent>& events) {
        std::vector<SseEvent> read;
        if (!x_.selfClosed()) {
            const bool ok = ReadChildren(x_.name(), [&](XmlNode node) {
                if (node != XmlNode::Element) return true;
                if (x_.name() != "Event") return SkipElement();
                SseEvent& ev = read.emplace_back();
                AttributeCursor a(x_.attributes());
                ev.Number = a.Int("Number", 0);
                ev.StreamId = a.Unsigned("StreamId", 0);
                ev.HasEventId = a.Int("HasEventId", 0);
                ev.HasEventType = a.Int("HasEventType", 0);
                ev.Timing = a.Int64("Timing", 0);
                if (ev.HasEventId) ev.EventId = a.Escaped("EventId");
                if (ev.HasEventType) ev.EventType = a.Escaped("EventType");
                if (x_.selfClosed()) return true;
                bool data = false, bytes = false;
                return ReadChildren(x_.name(), [&](XmlNode child) {
                    if (child != XmlNode::Element) return true;
                    if (x_.name() == "Data" && !data) {
                        data = true;
                        std::optional<std::string_view> cdata;
                        if (!ReadFirstCdata(cdata)) return false;
                        // The bytes, when the file holds them, are what the text stood for.
                        if (cdata && !bytes) ev.Data = CdataString(*cdata, version_);
                        return true;
                    }
                    if (x_.name() == "DataBase64" && !bytes) return ReadTextBytes(ev.Data, bytes);
                    return SkipElement();
                });
            });
            if (!ok) return false;
        }
        events.swap(read);
        return true;
    }

    // Why the last read failed, in the words the load reports.
    std::string FailureText() const {
        if (!xmlError_) return why_;
        return "XML parse error: " + (scannerError_.empty() ? x_.ErrorText() : scannerError_);
    }

private:
    bool ParseError(std::string* error) {
        xmlError_ = true;
        return Fail(error, FailureText());
    }
    bool XmlFail() {
        xmlError_ = true;
        return false;
    }
    bool ItemFail(std::string why) {
        why_ = std::move(why);
        return false;
    }

    // Hands every node inside the element just opened (`self`) to `child`,
    // which consumes any element it is given, and checks the end tag.
    template <class F>
    bool ReadChildren(std::string_view self, F&& child) {
        for (;;) {
            const XmlNode node = x_.Next();
            switch (node) {
                case XmlNode::Error:
                    return XmlFail();
                case XmlNode::End:
                case XmlNode::Declaration:
                    return XmlFailWith("element " + std::string(self) + " is not closed where it should be");
                case XmlNode::EndTag:
                    if (x_.name() != self) return XmlFailWith("end tag " + std::string(x_.name()) + " closes " +
                                                              std::string(self));
                    return true;
                default:
                    if (!child(node)) return false;
            }
        }
    }
    bool XmlFailWith(std::string what) {
        scannerError_ = std::move(what);
        xmlError_ = true;
        return false;
    }

    // Consumes the element just opened, checking that it is well formed.
    bool SkipElement() {
        if (x_.selfClosed()) return true;
        std::vector<std::string_view> open{x_.name()};
        while (!open.empty()) {
            switch (x_.Next()) {
                case XmlNode::Error:
                    return XmlFail();
                case XmlNode::End:
                case XmlNode::Declaration:
                    return XmlFailWith("element " + std::string(open.back()) + " is not closed");
                case XmlNode::Element:
                    if (!x_.selfClosed()) open.push_back(x_.name());
                    if (open.size() > kMaxSkippedDepth) return XmlFailWith("elements nested too deeply");
                    break;
                case XmlNode::EndTag:
                    if (x_.name() != open.back()) return XmlFailWith("mismatched end tag");
                    open.pop_back();
                    break;
                default:
                    break;
            }
        }
        return true;
    }

    // Consumes the element just opened; `cdata` is its first child when that
    // is a CDATA section (the format's free text).
    bool ReadFirstCdata(std::optional<std::string_view>& cdata) {
        cdata.reset();
        if (x_.selfClosed()) return true;
        bool first = true;
        return ReadChildren(x_.name(), [&](XmlNode node) {
            if (first && node == XmlNode::Cdata) cdata = x_.text();
            first = false;
            return node != XmlNode::Element || SkipElement();
        });
    }

    // Consumes the "...Base64" element just opened beside a free text: its
    // bytes replace the text that stood for them. One that does not decode
    // leaves the text as it was read.
    bool ReadTextBytes(std::string& text, bool& taken) {
        std::optional<std::string_view> cdata;
        if (!ReadFirstCdata(cdata)) return false;
        if (!cdata) return true;
        std::optional<std::string> bytes = DecodeBase64(CdataString(*cdata, version_));
        if (!bytes) return true;
        text = std::move(*bytes);
        taken = true;
        return true;
    }

    // Consumes the element just opened; `cdata` is the free text of its first
    // child element named `name`.
    bool ReadNamedChildCdata(std::string_view name, std::optional<std::string_view>& cdata) {
        cdata.reset();
        if (x_.selfClosed()) return true;
        bool seen = false;
        return ReadChildren(x_.name(), [&](XmlNode node) {
            if (node != XmlNode::Element) return true;
            if (seen || x_.name() != name) return SkipElement();
            seen = true;
            return ReadFirstCdata(cdata);
        });
    }

    // Reads the list element just opened into `list`: one entry per child
    // named `item`, filled from its attributes and from the free text of its
    // first child named `textName` when it has one.
    template <class T, class FromAttributes, class FromText>
    bool ReadList(std::string_view item, std::string_view textName, std::vector<T>& list,
                  FromAttributes&& fromAttributes, FromText&& fromText) {
        std::vector<T> read;
        if (!x_.selfClosed()) {
            const bool ok = ReadChildren(x_.name(), [&](XmlNode node) {
                if (node != XmlNode::Element) return true;
                if (x_.name() != item) return SkipElement();
                T entry;
                AttributeCursor attributes(x_.attributes());
                fromAttributes(entry, attributes);
                std::optional<std::string_view> text;
                if (!ReadNamedChildCdata(textName, text)) return false;
                if (text) fromText(entry, CdataString(*text, version_));
                read.push_back(std::move(entry));
                return true;
            });
            if (!ok) return false;
        }
        list.swap(read);
        return true;
    }

    bool ReadSide(HttpTransaction& t, bool isRequest) {
        const char* side = isRequest ? "Request" : "Response";
        TransactionMessage& m = isRequest ? t.Request : t.Response;
        AttributeCursor a(x_.attributes());
        if (isRequest) {
            m.ContentSizeRaw = a.Int("ContentSizeRaw", 0);
            m.ContentSizeUnzip = a.Int("ContentSizeUnzip", 0);
            m.WebSocketBytesOnWire = a.Int("WebSocketBytesOnWire", 0);
            t.GrpcService = a.Escaped("GrpcService");
            t.GrpcMethod = a.Escaped("GrpcMethod");
            t.GrpcEncoding = a.Escaped("GrpcEncoding");
            t.GrpcAcceptEncoding = a.Escaped("GrpcAcceptEncoding");
            t.RequestGrpcMessageCount = a.Int("GrpcMessageCount", 0);
            t.RequestDecodingFailed = a.Int("NotDecoded", 0) != 0 ? 1 : 0;
        } else {
            t.StatusCode = a.Escaped("StatusCode");
            m.ContentSizeRaw = a.Int("ContentSizeRaw", 0);
            m.ContentSizeUnzip = a.Int("ContentSizeUnzip", 0);
            m.WebSocketBytesOnWire = a.Int("WebSocketBytesOnWire", 0);
            t.GrpcStatus = a.Escaped("GrpcStatus");
            t.GrpcStatusMessage = a.Escaped("GrpcMessage");
            t.ResponseGrpcMessageCount = a.Int("GrpcMessageCount", 0);
            t.ResponseDecodingFailed = a.Int("NotDecoded", 0) != 0 ? 1 : 0;
        }
        bool header = false, headerText = false, metadata = false, trailers = false;
        bool grpc = false, content = false, events = false;
        // A text's bytes, when the file holds them beside it, win over the text.
        bool headerBytes = false, metadataBytes = false, trailersBytes = false;
        std::string& metadataText = isRequest ? t.RequestMetadataRaw : t.ResponseMetadataRaw;
        if (!x_.selfClosed()) {
            const bool read = ReadChildren(x_.name(), [&](XmlNode node) {
                if (node != XmlNode::Element) return true;
                const std::string_view name = x_.name();
                std::optional<std::string_view> cdata;
                if (name == "Header" && !header) {
                    header = true;
                    if (!ReadFirstCdata(cdata)) return false;
                    if (cdata && !headerBytes) m.HeaderText = CdataString(*cdata, version_);
                    headerText = cdata.has_value();
                    return true;
                }
                if (name == "HeaderBase64" && !headerBytes) return ReadTextBytes(m.HeaderText, headerBytes);
                if (name == "MetadataRaw" && !metadata) {
                    metadata = true;
                    if (!ReadFirstCdata(cdata)) return false;
                    if (cdata && !metadataBytes) metadataText = CdataString(*cdata, version_);
                    return true;
                }
                if (name == "MetadataRawBase64" && !metadataBytes) return ReadTextBytes(metadataText, metadataBytes);
                if (!isRequest && name == "TrailersRaw" && !trailers) {
                    trailers = true;
                    if (!ReadFirstCdata(cdata)) return false;
                    if (cdata && !trailersBytes) t.TrailersRaw = CdataString(*cdata, version_);
                    return true;
                }
                if (!isRequest && name == "TrailersRawBase64" && !trailersBytes)
                    return ReadTextBytes(t.TrailersRaw, trailersBytes);
                if (!headersOnly_ && name == "GrpcMessages" && !grpc) {
                    grpc = true;
                    return ReadGrpcMessages(isRequest ? t.RequestGrpcMessages : t.ResponseGrpcMessages);
                }
                if (!headersOnly_ && name == "Content" && !content) {
                    content = true;
                    m.ClearBlocks();
                    return ReadContent(m);
                }
                if (!headersOnly_ && !isRequest && name == "SseEvents" && !events) {
                    events = true;
                    return ReadSseEvents(t.SseEvents);
                }
                return SkipElement();
            });
            if (!read) return false;
        }
        if (!headerText) return ItemFail(std::string("the ") + side + " has no CDATA Header");
        if (!headersOnly_ && !content) return ItemFail(std::string(side) + " has no Content element");
        return true;
    }

    bool ReadBlock(TransactionMessage& message, int index) {
        AttributeCursor eA(x_.attributes());
        const int isText = eA.Int("IsText", 0);
        const int packetId = eA.Int("PacketId", 0);
        const bool isWebSocket = eA.Int("IsWebSocket", 0) != 0;
        bool base64 = isText == 0;
        int64_t flag;
        if (isWebSocket)
            if (std::optional<std::string> v = eA.Value("PayloadBase64"); v && ScanInteger(*v, flag)) base64 = flag != 0;
        const int opCode = eA.Int("OpCode", kBodyChunkOpCode);
        const bool final = eA.Int("Final", 0) != 0;
        const bool compress = eA.Int("Compress", 0) != 0;
        const bool masked = eA.Int("Masked", 0) != 0;
        const bool decoded = eA.Int("PayloadDecoded", 0) != 0;
        const int64_t timing = eA.Int64("Timing", 0);
        const int64_t cutFrom = isWebSocket ? eA.Int64("CutFromLength", 0) : 0;
        const bool afterGap = isWebSocket && eA.Int("AfterGap", 0) != 0;

        std::optional<std::string_view> cdata;
        if (!ReadFirstCdata(cdata)) return false;
        const std::string name = "block " + std::to_string(index);
        if (!cdata) return ItemFail(name + " holds no CDATA section");

        // The payload is decoded straight into the buffer the block keeps.
        std::unique_ptr<uint8_t[]> bytes;
        size_t length = 0;
        std::string_view raw = *cdata;
        std::string unescaped;
        if (base64) {
            if (raw.find('\\') != std::string_view::npos) {
                unescaped = CdataString(raw, version_);
                raw = unescaped;
            }
            if (raw.size() / 4 * 3 > static_cast<size_t>(kMaxPayloadAllocation) + 3)
                return ItemFail(name + " is too large");
            bytes = std::make_unique_for_overwrite<uint8_t[]>(DecodedBase64MaxSize(raw.size()));
            std::optional<size_t> n = DecodeBase64To(raw, bytes.get());
            if (!n) return ItemFail(name + " holds invalid Base64");
            length = *n;
        } else if (!raw.empty()) {
            if (raw.size() > static_cast<size_t>(kMaxPayloadAllocation) * 2) return ItemFail(name + " is too large");
            bytes = std::make_unique_for_overwrite<uint8_t[]>(raw.size());
            auto* s = reinterpret_cast<char*>(bytes.get());
            std::memcpy(s, raw.data(), raw.size());
            length = UnescapeCdata(s, NormalizeLineEnds(s, raw.size()), version_ >= 3);
        }
        if (length > static_cast<size_t>(kMaxPayloadAllocation)) return ItemFail(name + " is too large");
        const int size = static_cast<int>(length);
        const int added = isWebSocket ? message.AddWebSocketFrame(packetId, opCode, final, compress, masked, decoded,
                                                                  bytes.get(), size, timing, 0)
                                      : message.AddDataBlock(packetId, std::move(bytes), size, timing);
        if (added < 0) return ItemFail(name + " cannot be stored");
        if (afterGap && opCode < 8) {
            message.Blocks[static_cast<size_t>(added)].AfterGap = true;
            // A window that does not read as one is left out: the frame is
            // then shown not decoded, never decoded from a wrong window.
            std::optional<std::string> text = eA.Value("GapWindowBase64");
            if (text && !message.GapWindowOf(packetId)) {
                std::optional<std::string> window =
                    text->size() <= kMaxWebSocketGapWindowBytes / 3 * 4 + 4 ? DecodeBase64(*text) : std::nullopt;
                if (window && window->size() <= kMaxWebSocketGapWindowBytes)
                    message.GapWindows.push_back({packetId, std::move(*window)});
            }
        }
        // Only a length past what is kept and within what a frame can be.
        if (cutFrom > size && cutFrom <= kMaxPayloadAllocation)
            message.Blocks[static_cast<size_t>(added)].CutFromLength = static_cast<int>(cutFrom);
        return true;
    }

    bool ReadRoot(TransactionList& transactions, std::string* error) {
        AttributeCursor rootA(x_.attributes());
        const std::optional<std::string> version = rootA.Value("Version");
        int64_t value;
        version_ = 1;
        if (version && ScanInteger(*version, value)) {
            if (value < 1 || value > kSessionFileVersion)
                return Fail(error, "Unsupported session file version " + *version + ".");
            version_ = static_cast<int>(value);
        }
        if (x_.selfClosed()) return true;
        unsigned index = 0;
        bool cutShort = false;
        const bool read = ReadChildren(kSessionRootName, [&](XmlNode node) {
            if (node != XmlNode::Element) return true;
            if (x_.name() != "Http") return SkipElement();
            if (stopped_ && stopped_()) {
                cutShort = true;
                return false;
            }
            auto t = std::make_unique<HttpTransaction>();
            if (!ReadHttp(*t)) return false;
            transactions.push_back(std::move(t));
            ++index;
            if (progress_) progress_(x_.Offset());
            return true;
        });
        if (read) return true;
        if (cutShort) return Fail(error, "cut short after " + std::to_string(index) + " transactions");
        return Fail(error, xmlError_ ? FailureText() : "Item " + std::to_string(index) + " cannot be read: " + why_);
    }

    XmlScanner x_;
    std::function<void(size_t)> progress_;
    std::function<bool()> stopped_;
    bool headersOnly_;
    int version_;
    bool xmlError_ = false;
    std::string scannerError_;
    std::string why_;
};

bool LoadDocument(TransactionList& transactions, std::string_view text, bool headersOnly, std::string* error,
                  const MappedFile* mapped = nullptr, const std::function<bool()>& stopped = {}) {
    // The text ends at its first NUL, as a C string would.
    text = text.substr(0, text.find('\0'));
    SessionReader reader(text, headersOnly);
    reader.StopWhen(stopped);
    if (mapped) {
        // A mapped file is read once, front to back: the pages the search
        // brought in and those the reader has passed are dropped as it goes,
        // so the load holds the parsed session plus a window of the file
        // rather than the whole file beside it.
        mapped->DropPages(0, text.size());
        // Each step drops from the page it last stopped in, so the walk
        // over the file stays linear. Pages go a few MiB at a time, not per
        // transaction: each drop flushes the address translations of every
        // processor the program ran on, which on a machine whose other
        // processors are busy took half of a load's time.
        const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
        reader.OnProgress([mapped, page, from = size_t{0}](size_t offset) mutable {
            if (offset - from < kDroppedFileStepBytes) return;
            mapped->DropPages(from, offset);
            from = offset / page * page;
        });
    }
    return reader.ReadDocument(transactions, error);
}

// The tree readers print the element and read it with the stream reader, so
// both forms are read by one piece of code.
std::string PrintElement(const XMLElement* element) {
    tinyxml2::XMLPrinter printer(nullptr, true);
    element->Accept(&printer);
    return std::string(printer.CStr(), static_cast<size_t>(std::max(printer.CStrSize() - 1, 0)));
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
    XmlOutput out;
    CdataEscaper escaper(out);
    escaper.Feed(text);
    escaper.Finish();
    text.swap(out.Text());
}

void UnescapeCdataText(std::string& text, bool full) { text.resize(UnescapeCdata(text.data(), text.size(), full)); }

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
    version = static_cast<int>(value);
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
    const std::string text = PrintElement(content);
    SessionReader reader(text, false, version);
    if (reader.Start() && reader.ReadContent(message)) return true;
    message.ClearBlocks();
    return Fail(error, reader.FailureText());
}

void WriteGrpcMessages(XMLElement* side, const std::vector<GrpcMessage>& messages) {
    DomSink sink(side);
    WriteGrpcMessagesTo(sink, messages);
}

void ReadGrpcMessages(const XMLElement* side, std::vector<GrpcMessage>& messages, int version) {
    messages.clear();
    const XMLElement* list = side->FirstChildElement("GrpcMessages");
    if (!list) return;
    const std::string text = PrintElement(list);
    SessionReader reader(text, false, version);
    if (reader.Start()) (void)reader.ReadGrpcMessages(messages);
}

void WriteSseEvents(XMLElement* response, const std::vector<SseEvent>& events) {
    DomSink sink(response);
    WriteSseEventsTo(sink, events);
}

void ReadSseEvents(const XMLElement* response, std::vector<SseEvent>& events, int version) {
    const XMLElement* list = response->FirstChildElement("SseEvents");
    if (!list) return;
    const std::string text = PrintElement(list);
    SessionReader reader(text, false, version);
    if (reader.Start()) (void)reader.ReadSseEvents(events);
}

bool WriteTransactionElement(const HttpTransaction& t, XMLElement* http, bool headersOnly,
                             const ExtraXmlAttributes* extra) {
    DomSink sink(http);
    return WriteTransactionTo(sink, t, headersOnly, extra);
}

bool AppendCompactTransactionElement(const HttpTransaction& t, const ExtraXmlAttributes* extra, std::string& text) {
    const size_t before = text.size();
    XmlOutput out;
    out.Text().swap(text);
    bool written = false;
    try {
        StreamSink sink(out, true);
        sink.Open("Http");
        written = WriteTransactionTo(sink, t, false, extra);
        if (written) sink.Close();
    } catch (const std::bad_alloc&) {
        written = false;
    }
    text.swap(out.Text());
    if (!written) text.resize(before);
    return written;
}

bool ReadTransactionElement(HttpTransaction& t, const XMLElement* http, bool headersOnly, int version,
                            std::string* error) {
    const std::string text = PrintElement(http);
    SessionReader reader(text, headersOnly, version);
    if (reader.Start() && reader.ReadHttp(t)) return true;
    return Fail(error, reader.FailureText());
}

static std::vector<const HttpTransaction*> Pointers(const TransactionList& transactions) {
    std::vector<const HttpTransaction*> pointers;
    pointers.reserve(transactions.size());
    for (const auto& t : transactions) pointers.push_back(t.get());
    return pointers;
}

bool SaveSessionFile(const TransactionList& transactions, const std::string& path, std::string* error,
                     const std::function<bool()>& stopped) {
    return SaveSessionFile(Pointers(transactions), path, error, stopped);
}

std::string SaveSessionToString(const TransactionList& transactions) {
    return SaveSessionToString(Pointers(transactions));
}

bool SaveSessionFile(std::span<const HttpTransaction* const> transactions, const std::string& path,
                     std::string* error, const std::function<bool()>& stopped) {
    // A failure inside the writer is kept here; what the replace itself
    // reports (no temporary file, a failed write or flush) is worded below.
    std::optional<std::string> writerFailure;
    try {
        Status written = ReplaceFileAtomicallyWith(path, [&](int fd) -> Status {
            try {
                XmlOutput out(fd);
                std::string why;
                if (!PrintSession(out, transactions, false, &why, stopped)) {
                    writerFailure = why;
                    return corvane::Fail(why);
                }
                if (!out.Flush())
                    return corvane::Fail(std::string("cannot write temporary file: ") + std::strerror(out.error()));
                return {};
            } catch (...) {
                writerFailure = "Unexpected exception during save.";
                return corvane::Fail(*writerFailure);
            }
        });
        if (written.ok()) return true;
        if (writerFailure) return Fail(error, *writerFailure);
        const std::string& why = written.error();
        return Fail(error, (why.rfind("cannot create temporary file", 0) == 0 ? "Cannot open file for writing: "
                                                                                : "XML write failed: ") +
                               why);
    } catch (...) {
        return Fail(error, "Unexpected exception during save.");
    }
}

std::string SaveSessionToString(std::span<const HttpTransaction* const> transactions) {
    try {
        XmlOutput out;
        if (!PrintSession(out, transactions, true, nullptr)) return {};
        return std::move(out.Text());
    } catch (...) {
        return {};
    }
}

bool LoadSessionFile(TransactionList& transactions, const std::string& path, std::string* error,
                     const std::function<bool()>& stopped) {
    ClearTransactionList(transactions);
    try {
        ReadFileOptions options;
        options.maxBytes = kMaxSessionFileBytes;
        // Mapped, not copied: the loader reads the text once, in order.
        Result<MappedFile> file = MappedFile::Open(path, options);
        if (!file.ok()) return Fail(error, "Cannot read file: " + file.error());
        return LoadDocument(transactions, file.value().view(), false, error, &file.value(), stopped);
    } catch (...) {
        ClearTransactionList(transactions);
        return Fail(error, "Unexpected exception during load.");
    }
}

bool LoadSessionFromString(TransactionList& transactions, std::string_view text, std::string* error) {
    ClearTransactionList(transactions);
    try {
        return LoadDocument(transactions, text, true, error);
    } catch (...) {
        ClearTransactionList(transactions);
        return Fail(error, "Unexpected exception during load.");
    }
}

}  // namespace corvane
