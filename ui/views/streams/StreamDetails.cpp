#include "ui/views/streams/StreamDetails.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/capturekit/ContentDecoding.h"
#include "platform/capturekit/InflatedKeepAllowance.h"
#include "ui/model/ContentClassification.h"
#include "ui/model/HttpText.h"
#include "ui/model/TransactionRecord.h"
#include "ui/views/core/JsonPrettyPrint.h"
#include "ui/views/streams/StreamText.h"
#include "ui/views/streams/WebSocketDecoding.h"

namespace corvane {
namespace {

const char* YesNo(bool b) { return b ? "Yes" : "No"; }

// A payload is binary when its head holds a zero or a control byte other
// than TAB, LF, VT, FF and CR; bytes of 128 and above count as text.
bool IsBinaryPayload(std::string_view payload) {
    const size_t n = std::min(payload.size(), kBinaryProbeBytes);
    for (size_t i = 0; i < n; ++i) {
        const auto b = static_cast<uint8_t>(payload[i]);
        if (b == 0 || (b >= 1 && b <= 8) || (b >= 14 && b <= 31) || b == 127) return true;
    }
    return false;
}

bool IsControlFrame(int opCode) { return opCode == 8 || opCode == 9 || opCode == 10; }

void AddRowHeadLines(std::vector<PropertyLine>& lines, const StreamRow& row, int directionCategory,
                     int bytesCategory) {
    lines.push_back(MakeLine("Direction", row.DirectionText, directionCategory));
    lines.push_back(MakeLine("Type", row.TypeText, kCategoryGeneral));
    if (!row.OffsetText.empty()) lines.push_back(MakeLine("Offset", row.OffsetText, kCategoryGeneral));
    lines.push_back(MakeLine("Bytes", row.BytesText, bytesCategory));
}

}  // namespace

std::vector<PropertyLine> BuildGrpcCallLines(const TransactionRecord& r) {
    std::vector<PropertyLine> lines;
    AddTextLine(lines, "Protocol", GetVersionText(&r), kCategoryGeneral);
    if (r.ConnectionId != 0) lines.push_back(MakeLine("Connection ID", std::to_string(r.ConnectionId), kCategoryGeneral));
    if (r.StreamId != 0) lines.push_back(MakeLine("Stream ID", std::to_string(r.StreamId), kCategoryGeneral));
    AddTextLine(lines, "RPC", GetGrpcRpcName(&r), kCategoryGeneral);
    const int64_t requestCaptured = static_cast<int64_t>(r.RequestGrpcMessages.size());
    AddCountLine(lines, "Request Messages", std::max<int64_t>(r.RequestGrpcMessageCount, requestCaptured),
                 kCategoryClient);
    AddCountLine(lines, "Request Captured Payloads", requestCaptured, kCategoryClient);
    if (HasRequestMetadata(&r)) {
        AddMetadataLines(lines, r.RequestMetadataRaw, kCategoryClient, false, false);
    } else {
        AddTextLine(lines, "Encoding", r.GrpcEncoding, kCategoryClient);
        AddTextLine(lines, "Accept-Encoding", r.GrpcAcceptEncoding, kCategoryClient);
    }
    const std::string status = FormatGrpcStatus(r);
    AddTextLine(lines, "gRPC Status", status.empty() ? std::string_view(r.GrpcStatus) : std::string_view(status),
                kCategoryServer);
    AddTextLine(lines, "gRPC Message", r.GrpcStatusMessage, kCategoryServer);
    const int64_t responseCaptured = static_cast<int64_t>(r.ResponseGrpcMessages.size());
    AddCountLine(lines, "Response Messages", std::max<int64_t>(r.ResponseGrpcMessageCount, responseCaptured),
                 kCategoryServer);
    AddCountLine(lines, "Response Captured Payloads", responseCaptured, kCategoryServer);
    AddMetadataLines(lines, r.ResponseMetadataRaw, kCategoryServer, true, true);
    AddMetadataLines(lines, r.TrailersRaw, kCategoryTrailers, true, false);
    return lines;
}

std::string GrpcPayloadPreview(const GrpcMessage& m) {
    if (m.Compressed && !m.ParseSucceeded) return "(compressed " + FormatByteSize(m.Size) + ")";
    if (m.Payload.empty()) return "(empty)";
    if (IsBinaryPayload(m.Payload)) return "(protobuf " + FormatByteSize(m.Size) + ")";
    return MakeOneLinePreview(m.Payload);
}

KeptGrpcMessage ReadKeptGrpcMessage(const GrpcMessage& m, size_t maxDecodedBytes) {
    KeptGrpcMessage kept;
    if (!m.Compressed || m.ParseSucceeded) return kept;
    kept.Kept = true;
    const std::string wire = FormatByteSize(static_cast<int64_t>(m.Payload.size()));
    std::string lower = m.Encoding;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::string note = "Not decoded when captured: kept compressed as received (" + wire + ")";
    if (m.Payload.empty() || (lower != "gzip" && lower != "x-gzip" && lower != "deflate")) {
        kept.Note = note + ". Corvane cannot decode it: the message names no encoding it decodes (gzip, deflate).";
        return kept;
    }
    kit::DecodedPrefix decoded = kit::DecodeBodyPrefix({std::string_view(m.Payload)}, lower, maxDecodedBytes);
    using Outcome = kit::DecodedPrefix::Outcome;
    if (decoded.Result != Outcome::Whole && decoded.Result != Outcome::Cut) {
        kept.Note = note + ". It could not be decoded either: its " + lower + " data is damaged or cut short.";
        return kept;
    }
    note += ", as capture keeps a message that inflates more than " + std::to_string(kit::kInflatedKeptRatio) +
            " times its size as received, past what it decodes as it goes" + kKeptForTheBudget;
    if (decoded.Result == Outcome::Whole)
        note += " It inflates to " + FormatByteSize(static_cast<int64_t>(decoded.Bytes.size())) +
                " and is shown decoded.";
    else
        note += " It inflates past " + FormatByteSize(static_cast<int64_t>(maxDecodedBytes)) +
                ", the most Corvane decodes to show a message: only its first " +
                FormatByteSize(static_cast<int64_t>(decoded.Bytes.size())) + " are shown decoded.";
    kept.Decoded = true;
    kept.Payload = std::move(decoded.Bytes);
    kept.Note = std::move(note);
    return kept;
}

RowDetails BuildGrpcMessageDetails(const TransactionRecord& r, const GrpcMessage& m, const StreamRow& row) {
    RowDetails d;
    const int side = row.ClientSide ? kCategoryClient : kCategoryServer;
    // A message capture kept compressed opens decoded, with why it was kept.
    KeptGrpcMessage kept = ReadKeptGrpcMessage(m);
    const std::string& payload = kept.Decoded ? kept.Payload : m.Payload;
    if (kept.Kept && !kept.Decoded) {
        d.Texts.Formatted = GrpcPayloadPreview(m);
        d.Texts.Hex = HexDumpText(m.Payload);
        d.PreferredTab = kTabHex;
    } else if (payload.empty()) {
        d.Texts.Formatted = "(empty)";
        d.PreferredTab = kTabPretty;
    } else {
        d.Texts.Hex = HexDumpText(payload);
        if (IsBinaryPayload(payload)) {
            d.Texts.Formatted = kept.Decoded ? "(protobuf " + FormatByteSize(static_cast<int64_t>(payload.size())) + ")"
                                             : GrpcPayloadPreview(m);
            d.PreferredTab = kTabHex;
        } else {
            d.Texts.Raw = payload;
            PrettyJson json = PrettyPrintJson(payload);
            d.Texts.Formatted = json.Valid ? std::move(json.Text) : payload;
            d.Texts.Json = json.Valid ? 1 : 0;
            d.PreferredTab = kTabPretty;
        }
    }
    AddRowHeadLines(d.Lines, row, row.Direction, side);
    d.Lines.push_back(MakeLine("Compressed", YesNo(m.Compressed != 0), side));
    const bool sideHasMetadata = row.ClientSide ? HasRequestMetadata(&r) : HasResponseMetadata(&r);
    if (!m.Encoding.empty() && !sideHasMetadata) d.Lines.push_back(MakeLine("Encoding", m.Encoding, side));
    d.Lines.push_back(MakeLine("Message index", std::to_string(m.Number), side));
    if (kept.Kept) d.Lines.push_back(MakeLine("Capture", kept.Note, side));
    return d;
}

RowDetails BuildSseEventDetails(const SseEvent& e, const StreamRow& row) {
    RowDetails d;
    d.Texts.Raw = e.Data;
    d.Texts.Hex = SseHexDumpText(e.Data);
    PrettyJson json = PrettyPrintJson(e.Data);
    if (json.Valid) {
        d.Texts.Formatted = std::move(json.Text);
        d.Texts.Json = 1;
        d.PreferredTab = kTabPretty;
    } else if (!e.Data.empty()) {
        d.Texts.Formatted = e.Data;
        d.PreferredTab = kTabPretty;
    } else {
        d.Texts.Formatted = "(no data)";
        d.PreferredTab = kTabRawText;
    }
    AddRowHeadLines(d.Lines, row, kCategoryServer, kCategoryServer);
    if (e.HasEventType && !e.EventType.empty()) d.Lines.push_back(MakeLine("Event", e.EventType, kCategoryServer));
    if (e.HasEventId && !e.EventId.empty()) d.Lines.push_back(MakeLine("ID", e.EventId, kCategoryServer));
    return d;
}

WebSocketFrameDetails BuildWebSocketFrameDetails(const StreamRow& row, const ContentBlock& frame,
                                                 const DecodedWebSocketPayload& decoded) {
    WebSocketFrameDetails d;
    // A message decoded here reads decoded in every view, the hex one too,
    // as one capture decoded does; the lines below say it came compressed.
    const bool decodedHere = decoded.Applicable && decoded.Decoded;
    d.Texts.Hex = decodedHere ? WebSocketPayloadHexText(decoded.Payload, std::max<uint64_t>(decoded.DecodedLength, decoded.Payload.size()))
                              : WebSocketFrameHexText(frame);
    const bool hasBytes = frame.Length > 0;

    std::string_view source = frame.View();
    bool compressedNotDecoded = frame.Compress && !frame.PayloadDecoded;
    std::string extensionName;
    WebSocketPayloadText payload;
    bool examined = true;
    if (decoded.Applicable) {
        extensionName = decoded.ExtensionName;
        if (decoded.Decoded) {
            source = decoded.Payload;
            compressedNotDecoded = false;
        } else {
            payload.Note = decoded.Note;
            examined = false;
        }
    }
    if (examined) payload = GetWebSocketPayloadText(frame.OpCode, source, compressedNotDecoded);
    // A text inflated here says so, not merely that it is available: the
    // user sees that the captured bytes were compressed.
    const bool textOpCode = frame.OpCode == 0 || frame.OpCode == 1 || frame.OpCode == 8;
    // A binary message has no text, but decoded here it says so as a text does.
    if (decodedHere && (payload.Available || !textOpCode) && !decoded.Note.empty()) payload.Note = decoded.Note;
    if (payload.Available) {
        d.Texts.Raw = payload.Text;
        d.Preview = MakeOneLinePreview(payload.Text);
        PrettyJson json;
        // Symbols stand for control characters JSON text cannot hold bare:
        // such a text is shown as it came, not reformatted.
        if (!IsControlFrame(frame.OpCode) && !payload.ControlsShown) json = PrettyPrintJson(payload.Text);
        d.Texts.Formatted = json.Valid ? std::move(json.Text) : payload.Text;
        d.Texts.Json = json.Valid ? 1 : 0;
        d.PreferredTab = kTabPretty;
    } else if (textOpCode) {
        d.Texts.Formatted = payload.Note.empty() ? "No text payload" : payload.Note;
        d.Texts.Raw = hasBytes ? "No text payload" : "";
        d.PreferredTab = hasBytes ? kTabHex : kTabPretty;
    } else {
        d.PreferredTab = hasBytes ? kTabHex : kTabPretty;
    }

    const int dir = row.Direction == kDirectionSent || row.Direction == kDirectionReceived ? row.Direction : 0;
    std::vector<PropertyLine>& lines = d.Lines;
    lines.push_back(MakeLine("Direction", row.DirectionText, dir));
    lines.push_back(MakeLine("Type", GetWebSocketOpcodeName(frame.OpCode), kCategoryGeneral));
    if (!row.OffsetText.empty()) lines.push_back(MakeLine("Offset", row.OffsetText, kCategoryGeneral));
    lines.push_back(MakeLine("Bytes", row.BytesText, dir));
    lines.push_back(MakeLine("Opcode", FormatWebSocketOpcode(frame.OpCode), kCategoryGeneral));
    lines.push_back(MakeLine("Final", YesNo(frame.Final), kCategoryGeneral));
    lines.push_back(MakeLine("Masked", YesNo(frame.Masked), dir));
    lines.push_back(MakeLine("Compressed", YesNo(frame.Compress), dir));
    lines.push_back(MakeLine("Payload decoded", YesNo(frame.PayloadDecoded), dir));
    if (!extensionName.empty()) lines.push_back(MakeLine("Compression", extensionName, dir));
    lines.push_back(MakeLine("Fragmented", YesNo(!frame.Final || frame.OpCode == 0), kCategoryGeneral));
    lines.push_back(MakeLine("Decoded", YesNo(payload.Available || (decodedHere && !textOpCode)), dir));
    if (!payload.Note.empty()) lines.push_back(MakeLine("Payload text", payload.Note, dir));
    if (frame.OpCode == 8 && frame.Length >= 2) {
        const unsigned code = (static_cast<unsigned>(frame.Payload[0]) << 8) | frame.Payload[1];
        lines.push_back(MakeLine("Close code", std::to_string(code), dir));
        WebSocketPayloadText reason = GetWebSocketPayloadText(8, frame.View(), frame.Compress);
        if (reason.Available && !reason.Text.empty()) lines.push_back(MakeLine("Close reason", reason.Text, dir));
    }
    return d;
}

}  // namespace corvane
