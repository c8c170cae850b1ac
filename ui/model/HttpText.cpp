#include "ui/model/HttpText.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <cstdio>
#include <vector>

#include "platform/capturekit/ContentDecoding.h"
#include "platform/capturekit/InflatedKeepAllowance.h"
#include "platform/text/ChunkedBase64.h"
#include "platform/text/WindowText.h"
#include "rules/RequestText.h"
#include "ui/model/TextUtil.h"
#include "ui/model/TransactionProblem.h"
#include "ui/model/TransactionRecord.h"
#include "ui/model/UrlParts.h"

namespace corvane {
namespace {

using modeltext::Lower;
using ruletext::GetHeaderValue;
using modeltext::LowerChar;
using modeltext::Trim;
using modeltext::TrimView;

constexpr char kHexTooLargeNotice[] =
    "\r\n\r\nThe data is too large to show in the hex viewer; save the HTTP content to a file and "
    "open it in an external viewer.\r\n";

bool WriteBytes(std::FILE* file, std::string_view bytes) {
    return bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

bool WriteBlocks(std::FILE* file, const TransactionMessage& message) {
    for (const ContentBlock& block : message.Blocks)
        if (!WriteBytes(file, block.View())) return false;
    return true;
}

}  // namespace

std::string FindHeaderValue(std::string_view block, std::string_view name) {
    std::string lowerName = Lower(name);
    if (!lowerName.empty() && lowerName.back() != ':') lowerName.push_back(':');
    size_t pos = std::string_view::npos;
    for (size_t i = 0; i + lowerName.size() <= block.size(); ++i) {
        if (modeltext::EqualsNoCase(block.substr(i, lowerName.size()), lowerName)) {
            pos = i;
            break;
        }
    }
    if (pos == std::string_view::npos) return {};
    size_t start = pos + lowerName.size();
    size_t lf = block.find('\n', start);
    if (lf == std::string_view::npos) return {};
    size_t end = lf;
    if (end > start && block[end - 1] == '\r') --end;
    return Trim(block.substr(start, end - start));
}

std::string GetLowerHeaderValue(std::string_view block, std::string_view name) {
    return Lower(FindHeaderValue(block, name));
}

std::string GetRequestMethod(std::string_view text) {
    std::string_view t = TrimView(text);
    size_t space = t.find(' ');
    if (t.empty() || space == std::string_view::npos) return {};
    return std::string(t.substr(0, space));
}

std::string GetStatusLineVersion(std::string_view text) {
    std::string_view t = TrimView(text);
    size_t space = t.find(' ');
    if (space == std::string_view::npos) return {};
    std::string_view first = t.substr(0, space);
    if (first.find('/') == std::string_view::npos) return {};
    return std::string(first);
}

bool SplitFirstLine(std::string& block, std::string& line) {
    size_t p = block.find("\r\n");
    if (p == std::string::npos) p = block.find('\n');
    if (p != std::string::npos) {
        line = Trim(std::string_view(block).substr(0, p));
        size_t rest = p;
        while (rest < block.size() && (block[rest] == '\r' || block[rest] == '\n')) ++rest;
        block.erase(0, rest);
        return true;
    }
    line = Trim(block);
    block.clear();
    return !line.empty();
}

bool SplitHeaderLine(std::string_view line, std::string& name, std::string& value) {
    if (line.empty()) return false;
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    name = Trim(line.substr(0, colon));
    value = Trim(line.substr(colon + 1));
    return true;
}

std::string NormalizeHeaderBlocks(std::string_view text) {
    if (TrimView(text).empty()) return {};
    std::vector<std::vector<std::string_view>> blocks;
    std::vector<std::string_view> current;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t lf = text.find('\n', pos);
        std::string_view line = text.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) {
            if (!current.empty()) blocks.push_back(std::move(current));
            current.clear();
        } else {
            size_t first = 0;
            while (first < line.size() && modeltext::IsSpace(line[first])) ++first;
            if (!(first < line.size() && line[first] == ':')) current.push_back(line);
        }
        if (lf == std::string_view::npos) break;
        pos = lf + 1;
    }
    if (!current.empty()) blocks.push_back(std::move(current));
    std::string out;
    for (size_t b = 0; b < blocks.size(); ++b) {
        if (b) out += "\r\n\r\n";
        for (size_t l = 0; l < blocks[b].size(); ++l) {
            if (l) out += "\r\n";
            out += blocks[b][l];
        }
    }
    return out;
}

bool HasRequestMetadata(const HttpTransaction* t) {
    return t && !TrimView(NormalizeHeaderBlocks(t->RequestMetadataRaw)).empty();
}

bool HasResponseMetadata(const HttpTransaction* t) {
    return t && !TrimView(NormalizeHeaderBlocks(t->ResponseMetadataRaw)).empty();
}

std::string GetUrlSchemeHost(const HttpTransaction* t) {
    if (!t) return {};
    std::optional<UrlParts> parts = SplitUrl(t->Url);
    if (!parts) return t->Url;
    return parts->Scheme + "://" + parts->Host;
}

std::string GetUrlPath(const HttpTransaction* t) {
    if (!t) return {};
    std::optional<UrlParts> parts = SplitUrl(t->Url);
    if (!parts) return GetUrlSchemeHost(t);
    // A prefix that names a path keeps the port as the URL writes it: without
    // it the prefix would never start the URL it was taken from.
    std::string base = parts->Scheme + "://" + parts->Host;
    if (parts->PortGiven) {
        std::string_view authority = std::string_view(t->Url).substr(t->Url.find("://") + 3);
        authority = authority.substr(0, authority.find_first_of("/?#"));
        base += authority.substr(authority.rfind(':'));
    }
    std::string path = parts->Path.empty() ? "/" : parts->Path;
    size_t slash = path.rfind('/');
    if (slash != std::string::npos) {
        std::string_view after = std::string_view(path).substr(slash + 1);
        if (!after.empty() && after.find('.') != std::string_view::npos) path.resize(slash + 1);
    }
    return base + path;
}

std::string GetMessageText(const TransactionMessage& m) {
    if (!m.IsTextBody()) return {};
    std::string out;
    out.reserve(static_cast<size_t>(m.PayloadBytes));
    for (const ContentBlock& block : m.Blocks) out += block.View();
    return out;
}

std::string GetMessageHexDump(const TransactionMessage& m, bool hexMode) {
    std::string out;
    if (m.PayloadBytes == 0) return out;
    for (const ContentBlock& block : m.Blocks) {
        out += block.HexDump(hexMode);
        if (out.size() > kMaxHexViewChars) {
            out += kHexTooLargeNotice;
            break;
        }
    }
    return out;
}

std::string GetMessageBody(const TransactionMessage& m, bool* truncated) {
    if (truncated) *truncated = false;
    std::string out;
    out.reserve(std::min<size_t>(static_cast<size_t>(std::max(m.PayloadBytes, 0)), kMaxBodyTextBytes));
    for (const ContentBlock& block : m.Blocks) {
        if (!block.Payload || block.Length <= 0) continue;
        size_t room = kMaxBodyTextBytes > out.size() ? kMaxBodyTextBytes - out.size() : 0;
        if (static_cast<size_t>(block.Length) > room) {
            if (room > 0) {
                // The cap may fall inside a character; that piece goes with
                // the rest instead of making the kept text unreadable as UTF-8.
                const std::string_view kept = block.View().substr(0, room);
                out.append(kept.substr(0, WithoutCutUtf8Tail(kept)));
            }
            out += kTextTooLargeNotice;
            if (truncated) *truncated = true;
            break;
        }
        out += block.View();
    }
    return out;
}

bool WriteMessageToFile(std::FILE* file, std::string_view headerText, const TransactionMessage& m,
                        bool withHeaders) {
    if (!file) return false;
    if (withHeaders) {
        size_t nul = headerText.find('\0');
        if (!WriteBytes(file, headerText.substr(0, nul))) return false;
    }
    if (m.PayloadBytes != 0 && !WriteBlocks(file, m)) return false;
    return std::ferror(file) == 0;
}

bool WriteTransactionHeaders(std::FILE* file, const HttpTransaction* t, bool withHeaders, bool withBodies) {
    if (!t || !file) return false;
    auto side = [&](bool response) {
        const TransactionMessage& m = response ? t->Response : t->Request;
        if (withHeaders && !WriteBytes(file, m.HeaderText)) return false;
        return !withBodies || WriteBlocks(file, ReadableBody(*t, response).Message());
    };
    return side(false) && WriteBytes(file, "\r\n") && side(true) && std::ferror(file) == 0;
}

bool SaveMessageBody(const HttpTransaction* t, const std::string& path, int side, bool* cut) {
    if (cut) *cut = false;
    if (!t || (side != 0 && side != 1)) return false;
    if ((side == 0 ? t->Request : t->Response).PayloadBytes == 0) return false;
    const ReadableBody body(*t, side == 1);
    if (cut) *cut = body.Kept().Cut;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    bool ok = WriteBlocks(file, body.Message());
    ok = std::fflush(file) == 0 && ok;
    ok = std::fclose(file) == 0 && ok;
    if (!ok) std::remove(path.c_str());
    return ok;
}

double GetTransactionDuration(const HttpTransaction* t) {
    if (!t || t->Timings.recvEnd == 0 || t->Timings.sendStart == 0) return 0;
    return static_cast<double>(t->Timings.recvEnd - t->Timings.sendStart) / 1000.0;
}

double GetTransactionSpeed(const HttpTransaction* t) {
    double duration = GetTransactionDuration(t);
    if (!t || duration == 0) return 0;
    // Summed in 64 bits: six 32-bit counts can pass INT_MAX together.
    int64_t bytes = static_cast<int64_t>(t->Request.HeaderText.size()) + t->Request.ContentSizeRaw +
                    t->Request.WebSocketBytesOnWire + static_cast<int64_t>(t->Response.HeaderText.size()) +
                    t->Response.ContentSizeRaw + t->Response.WebSocketBytesOnWire;
    return static_cast<double>(bytes) / duration;
}

StreamState GetStreamState(const TransactionRecord* r, const TransactionMessage& side, bool isResponseSide) {
    StreamState s;
    if (!r) return s;
    s.IsResponseSide = isResponseSide;
    s.IsSse = r->IsSse != 0;
    s.SseFinalResponseStateReceived = r->SseFinalResponseStateReceived != 0;
    s.SseSummaryReceived = r->SseSummaryReceived != 0;
    s.IsWebsocket = r->IsWebsocket != 0;
    auto hasClose = [](const TransactionMessage& m) {
        for (const ContentBlock& b : m.Blocks)
            if (b.IsWebSocket && b.OpCode == 8) return true;
        return false;
    };
    s.WebSocketCloseSeen = s.IsWebsocket && (hasClose(r->Request) || hasClose(r->Response));
    s.IsLoaded = r->ProblemKind == kProblemLoaded;
    s.PayloadBytes = side.PayloadBytes;
    s.ContentSizeRaw = side.ContentSizeRaw;
    s.ContentSizeUnzip = side.ContentSizeUnzip;
    return s;
}

bool IsResponseStillArriving(const TransactionRecord& r) {
    if (r.ProblemKind != kProblemNone || r.IsError || r.ResponseWhilePaused != kResponseKept) return false;
    const StreamState s = GetStreamState(&r, r.Response, true);
    if (s.IsWebsocket) return !s.WebSocketCloseSeen;
    if (s.IsSse) return !(s.SseFinalResponseStateReceived || s.SseSummaryReceived);
    if (r.Response.HeaderText.empty()) return true;
    return s.ContentSizeUnzip > 0 && s.PayloadBytes < s.ContentSizeUnzip;
}

namespace {

// The response's Content-Length, parsed like a C library decimal conversion:
// leading blanks, an optional sign, digits up to the first other byte;
// nothing is 0. None without the header.
std::optional<int64_t> DeclaredResponseLength(const TransactionRecord& r) {
    std::string declared = GetHeaderValue(r.Response.HeaderText, "content-length:");
    if (declared.empty()) return std::nullopt;
    std::string_view v = TrimView(declared);
    bool negative = false;
    if (!v.empty() && (v.front() == '-' || v.front() == '+')) {
        negative = v.front() == '-';
        v.remove_prefix(1);
    }
    int64_t n = 0;
    std::from_chars(v.data(), v.data() + v.size(), n);
    return negative ? -n : n;
}

// A declared coding worth naming: short, printable text.
bool IsNameableCoding(std::string_view coding) {
    if (coding.empty() || coding.size() > 64) return false;
    for (char c : coding)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    return true;
}

// The first sentence of every note on a side kept as received: which side,
// its coding and size as received, and why capture keeps such a body.
std::string KeptAsReceivedOpening(const HttpTransaction& r, bool responseSide) {
    const TransactionMessage& m = responseSide ? r.Response : r.Request;
    const std::string coding(TrimView(GetHeaderValue(m.HeaderText, "content-encoding:")));
    std::string note = std::string("The ") + (responseSide ? "response" : "request") +
                       " body was not decoded when captured: it is kept as received";
    std::string what;
    if (IsNameableCoding(coding)) what = coding;
    if (m.PayloadBytes > 0) what += (what.empty() ? "" : ", ") + std::to_string(m.PayloadBytes) + " bytes";
    if (!what.empty()) note += " (" + what + ")";
    if (kit::IsDecodableCoding(coding))
        note += ", as capture keeps a body that inflates more than " + std::to_string(kit::kInflatedKeptRatio) +
                " times its size as received, past what it decodes as it goes" + kKeptForTheBudget;
    else
        note += ".";
    return note;
}

std::string UndecodableCodingText(const std::string& coding) {
    if (!IsNameableCoding(coding)) return " Corvane cannot decode it: no content coding it knows is named.";
    return " Corvane cannot decode it: \"" + coding + "\" is not a content coding it decodes (gzip, deflate, br, zstd).";
}

// The row's and the tooltip's note: the reason, and whether the body opens
// decoded, without decoding it.
std::string KeptAsReceivedNote(const TransactionRecord& r, bool responseSide) {
    const TransactionMessage& m = responseSide ? r.Response : r.Request;
    const std::string coding(TrimView(GetHeaderValue(m.HeaderText, "content-encoding:")));
    std::string note = KeptAsReceivedOpening(r, responseSide);
    if (!kit::IsDecodableCoding(coding)) return note + UndecodableCodingText(coding);
    // The views decode no more than their most of it: a body that inflates
    // past that opens with its first bytes only, and the row says so before.
    return note + " It opens decoded when you look, up to its first " +
           std::to_string(kMaxKeptBodyDecodedBytes >> 20) + " MiB decoded.";
}

}  // namespace

int CountKeptGrpcMessages(const std::vector<GrpcMessage>& messages) {
    return static_cast<int>(
        std::count_if(messages.begin(), messages.end(), [](const GrpcMessage& m) { return m.Compressed && !m.ParseSucceeded; }));
}

bool HasBodyKeptAsReceived(const HttpTransaction& t) {
    return t.RequestDecodingFailed || t.ResponseDecodingFailed || t.Request.KeptCompressedMessages > 0 ||
           t.Response.KeptCompressedMessages > 0 || CountKeptGrpcMessages(t.RequestGrpcMessages) > 0 ||
           CountKeptGrpcMessages(t.ResponseGrpcMessages) > 0;
}

std::string KeptGrpcMessagesNote(const HttpTransaction& t, bool responseSide) {
    const int n = CountKeptGrpcMessages(responseSide ? t.ResponseGrpcMessages : t.RequestGrpcMessages);
    if (n <= 0) return {};
    return std::to_string(n) + " gRPC " + (n == 1 ? "message" : "messages") + " sent by the " +
           (responseSide ? "server" : "client") + (n == 1 ? " was" : " were") +
           " not decoded when captured: kept compressed as received, as capture keeps a message that inflates more "
           "than " + std::to_string(kit::kInflatedKeptRatio) + " times its size as received" + kKeptForTheBudget +
           " The messages pane decodes " + (n == 1 ? "it" : "them") + " when you look.";
}

std::string KeptCompressedMessagesNote(const TransactionMessage& m, bool responseSide) {
    const int n = m.KeptCompressedMessages;
    if (n <= 0) return {};
    return std::to_string(n) + (n == 1 ? " message" : " messages") + " sent by the " +
           (responseSide ? "server" : "client") + (n == 1 ? " was" : " were") +
           " not decoded when captured: kept compressed as received, as capture keeps a message that inflates more "
           "than " + std::to_string(kit::kInflatedKeptRatio) +
           " times its size as received, past what it decodes as it goes. The messages view decodes " + (n == 1 ? "it" : "them") + " when you look.";
}

namespace {

std::string BodyCaptureNote(const TransactionRecord& r, bool responseSide) {
    if (responseSide && r.ResponseWhilePaused != kResponseKept) return ResponseNotKeptText(r);
    if (responseSide && r.ProblemKind == kProblemTruncated) {
        const int64_t captured = std::max(r.Response.ContentSizeRaw, 0);
        const std::optional<int64_t> declared = DeclaredResponseLength(r);
        std::string note = "The response body was not captured whole: ";
        if (declared && *declared > captured)
            note += std::to_string(captured) + " of its " + std::to_string(*declared) + " bytes were captured.";
        else
            note += "only its first " + std::to_string(captured) + " bytes were captured.";
        return note;
    }
    if (responseSide ? r.ResponseDecodingFailed : r.RequestDecodingFailed) return KeptAsReceivedNote(r, responseSide);
    return {};
}

}  // namespace

std::string GetBodyCaptureNote(const TransactionRecord& r, bool responseSide) {
    if (r.IsWebsocket) return KeptCompressedMessagesNote(responseSide ? r.Response : r.Request, responseSide);
    std::string note = BodyCaptureNote(r, responseSide);
    const std::string messages = KeptGrpcMessagesNote(r, responseSide);
    if (note.empty()) return messages;
    return messages.empty() ? note : note + " " + messages;
}

bool IsGrpcWebTextSide(const TransactionMessage& side) {
    return GetLowerHeaderValue(side.HeaderText, "content-type:").rfind("application/grpc-web-text", 0) == 0;
}

std::optional<uint64_t> UndoGrpcWebText(const TransactionMessage& side, std::string* out) {
    ChunkedBase64Decoder decoder;
    std::string piece;
    uint64_t size = 0;
    for (const ContentBlock& b : side.Blocks) {
        if (b.IsWebSocket || b.Length <= 0 || !b.Payload) continue;
        std::string& into = out ? *out : piece;
        const size_t before = into.size();
        if (!decoder.Feed(b.View(), into)) return std::nullopt;
        size += into.size() - before;
        piece.clear();
    }
    std::string& into = out ? *out : piece;
    const size_t before = into.size();
    if (!decoder.Finish(into)) return std::nullopt;
    return size + (into.size() - before);
}

std::optional<uint64_t> UndoGrpcWebTextInPieces(const TransactionMessage& side,
                                                const std::function<bool(std::string_view)>& put) {
    ChunkedBase64Decoder decoder;
    std::string piece;
    uint64_t size = 0;
    for (const ContentBlock& b : side.Blocks) {
        if (b.IsWebSocket || b.Length <= 0 || !b.Payload) continue;
        piece.clear();
        if (!decoder.Feed(b.View(), piece)) return std::nullopt;
        if (!piece.empty() && !put(piece)) return std::nullopt;
        size += piece.size();
    }
    piece.clear();
    if (!decoder.Finish(piece)) return std::nullopt;
    if (!piece.empty() && !put(piece)) return std::nullopt;
    return size + piece.size();
}

bool ReadGrpcWebTextAsBinary(const TransactionMessage& side, TransactionMessage& out) {
    if (!IsGrpcWebTextSide(side)) return false;
    std::string frames;
    if (!UndoGrpcWebText(side, &frames) || frames.empty() || frames.size() > static_cast<size_t>(kMaxPayloadAllocation))
        return false;
    TransactionMessage undone;
    undone.HeaderText = side.HeaderText;
    if (undone.AddBlockCopy(0, frames.data(), static_cast<int>(frames.size()), 0) < 0) return false;
    undone.ContentSizeRaw = side.ContentSizeRaw;
    undone.ContentSizeUnzip = static_cast<int>(frames.size());
    out = std::move(undone);
    return true;
}

namespace {

// The flags and note of a kept body's reading once its decoding's outcome is
// known; true when it decoded (whole or its first bytes).
bool FinishKeptReading(KeptBodyReading& reading, std::string note, kit::DecodedPrefix::Outcome outcome,
                       uint64_t decodedBytes, size_t wireBytes, const std::string& coding, size_t maxDecodedBytes) {
    using Outcome = kit::DecodedPrefix::Outcome;
    switch (outcome) {
        case Outcome::Whole: {
            note += " It inflates to " + std::to_string(decodedBytes) + " bytes";
            if (wireBytes > 0 && decodedBytes >= 2 * wireBytes)
                note += ", " + std::to_string(decodedBytes / wireBytes) + " times its size as received";
            note += ", and is shown decoded.";
            break;
        }
        case Outcome::Cut:
            note += " It inflates past " + std::to_string(maxDecodedBytes) + " bytes, the most Corvane decodes to show a body: only its first " +
                    std::to_string(decodedBytes) + " bytes are shown decoded.";
            reading.Cut = true;
            break;
        default:
            reading.Note = note + " It could not be decoded either: its " + coding +
                           " data is damaged or cut short, so it is shown as received.";
            return false;
    }
    reading.Decoded = true;
    reading.Note = std::move(note);
    return true;
}

}  // namespace

KeptBodyReading ReadKeptBody(const HttpTransaction& r, bool responseSide, size_t maxDecodedBytes) {
    KeptBodyReading reading;
    if (r.IsWebsocket || !(responseSide ? r.ResponseDecodingFailed : r.RequestDecodingFailed)) return reading;
    reading.Kept = true;
    const TransactionMessage& m = responseSide ? r.Response : r.Request;
    std::vector<std::string_view> pieces;
    size_t wireBytes = 0;
    for (const ContentBlock& block : m.Blocks) {
        if (block.IsWebSocket || block.Length <= 0) continue;
        pieces.push_back(block.View());
        wireBytes += static_cast<size_t>(block.Length);
    }
    const std::string coding(TrimView(GetHeaderValue(m.HeaderText, "content-encoding:")));
    std::string note = KeptAsReceivedOpening(r, responseSide);
    if (!kit::IsDecodableCoding(coding)) {
        reading.Note = note + UndecodableCodingText(coding);
        return reading;
    }
    kit::DecodedPrefix decoded = kit::DecodeBodyPrefix(pieces, coding, maxDecodedBytes);
    if (FinishKeptReading(reading, std::move(note), decoded.Result, decoded.Bytes.size(), wireBytes, coding,
                          maxDecodedBytes))
        reading.Body = std::move(decoded.Bytes);
    return reading;
}

TakenKeptBody TakeKeptBody(const HttpTransaction& r, bool responseSide) {
    TakenKeptBody taken;
    if (r.IsWebsocket || !(responseSide ? r.ResponseDecodingFailed : r.RequestDecodingFailed)) return taken;
    taken.Kept = true;
    const TransactionMessage& m = responseSide ? r.Response : r.Request;
    size_t wireBytes = 0;
    for (const ContentBlock& block : m.Blocks)
        if (!block.IsWebSocket && block.Length > 0) wireBytes += static_cast<size_t>(block.Length);
    taken.Wire.reserve(wireBytes);
    for (const ContentBlock& block : m.Blocks)
        if (!block.IsWebSocket && block.Length > 0) taken.Wire.append(block.View());
    taken.Coding = std::string(TrimView(GetHeaderValue(m.HeaderText, "content-encoding:")));
    taken.Opening = KeptAsReceivedOpening(r, responseSide);
    return taken;
}

KeptBodyReading StreamKeptBody(const TakenKeptBody& taken, const std::function<bool(std::string_view)>& put,
                               bool& refused, size_t maxDecodedBytes) {
    KeptBodyReading reading;
    refused = false;
    if (!taken.Kept) return reading;
    reading.Kept = true;
    if (!kit::IsDecodableCoding(taken.Coding)) {
        reading.Note = taken.Opening + UndecodableCodingText(taken.Coding);
        return reading;
    }
    const std::vector<std::string_view> pieces{taken.Wire};
    // Once without handing anything on: a body damaged part way is given as
    // received, so none of its decoded bytes may have gone before.
    const kit::DecodedPieces counted =
        kit::DecodeBodyPieces(pieces, taken.Coding, maxDecodedBytes, [](std::string_view) { return true; });
    using Outcome = kit::DecodedPrefix::Outcome;
    if (counted.Result == Outcome::Whole || counted.Result == Outcome::Cut) {
        const kit::DecodedPieces given = kit::DecodeBodyPieces(pieces, taken.Coding, maxDecodedBytes, put);
        // The same bytes decode the same way twice; were they not to, what
        // was handed on is no body, and the reading fails as a refused one.
        if (given.Refused || given.Result != counted.Result || given.Size != counted.Size) {
            refused = true;
            return reading;
        }
    }
    FinishKeptReading(reading, taken.Opening, counted.Result, counted.Size, taken.Wire.size(), taken.Coding,
                      maxDecodedBytes);
    return reading;
}

ReadableBody::ReadableBody(const HttpTransaction& t, bool responseSide, size_t maxDecodedBytes)
    : side_(responseSide ? t.Response : t.Request), kept_(ReadKeptBody(t, responseSide, maxDecodedBytes)) {
    if (!kept_.Decoded) return;
    decoded_.HeaderText = side_.HeaderText;
    // The limit keeps the decoded bytes far below what one block may hold.
    const int length = static_cast<int>(std::min(kept_.Body.size(), static_cast<size_t>(kMaxPayloadAllocation)));
    if (length > 0 && decoded_.AddBlockCopy(0, kept_.Body.data(), length, 0) < 0) {
        kept_.Decoded = false;
        return;
    }
    decoded_.ContentSizeRaw = side_.ContentSizeRaw;
    decoded_.ContentSizeUnzip = length;
    std::string().swap(kept_.Body);
}

std::string GetRowCaptureNote(const TransactionRecord& r) {
    std::string response = GetBodyCaptureNote(r, true), request = GetBodyCaptureNote(r, false);
    if (response.empty()) return request;
    if (request.empty()) return response;
    return response + "\n" + request;
}

std::string GetTransactionProblemText(const TransactionRecord* r) {
    if (!r) return {};
    if (r->ProblemKind != kProblemNoResponse && r->ProblemKind != kProblemTruncated) {
        // A body kept as received is no failure of the exchange: the cell
        // says why it was kept and that it opens decoded.
        if (HasBodyKeptAsReceived(*r)) return GetRowCaptureNote(*r);
        return {};
    }
    TransactionProblem p;
    p.ProblemKind = r->ProblemKind;
    if (std::optional<int64_t> declared = DeclaredResponseLength(*r)) {
        p.HasDeclaredLength = true;
        p.DeclaredLength = *declared;
    }
    p.ReceivedBytes = r->Response.ContentSizeRaw;
    p.RequestDecodingFailed = r->RequestDecodingFailed != 0;
    p.ResponseDecodingFailed = r->ResponseDecodingFailed != 0;
    p.RequestContentEncoding = GetHeaderValue(r->Request.HeaderText, "content-encoding:");
    p.ResponseContentEncoding = GetHeaderValue(r->Response.HeaderText, "content-encoding:");
    return DescribeTransactionProblem(p);
}

}  // namespace corvane
