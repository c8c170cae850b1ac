#include "service/assembly/WebSocketFrames.h"

#include <cctype>

#include "ipc/HttpTransactionSender.h"
#include "service/assembly/GrpcMessages.h"
#include "service/assembly/HeaderText.h"

namespace corvane {
namespace {

std::string_view TrimBoth(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    return s;
}

std::string FirstBlock(std::string_view raw) {
    auto blocks = SplitHeaderBlocks(raw);
    if (blocks.empty()) return {};
    return std::string(raw.substr(blocks[0].first, blocks[0].second - blocks[0].first));
}

}  // namespace

bool HasUpgradeToken(std::string_view value) {
    size_t pos = 0;
    while (pos <= value.size()) {
        size_t comma = value.find(',', pos);
        std::string_view piece = value.substr(pos, comma == std::string_view::npos ? value.npos : comma - pos);
        if (EqualsNoCase(TrimBoth(piece), "upgrade")) return true;
        if (comma == std::string_view::npos) break;
        pos = comma + 1;
    }
    return false;
}

bool IsGrpcOrWebSocketUpgrade(std::string_view headerText) {
    if (IsGrpcHeaderBlock(headerText)) return true;
    return EqualsNoCase(GetHeaderValue(headerText, "upgrade:"), "websocket") &&
           HasUpgradeToken(GetHeaderValue(headerText, "connection:"));
}

bool IsWebSocketUpgradeResponse(std::string_view statusCode, std::string_view headerText) {
    return statusCode == "101" && EqualsNoCase(GetHeaderValue(headerText, "upgrade:"), "websocket");
}

bool IsWebSocketConnectBlock(std::string_view rawHeaderText) {
    std::string block = FirstBlock(rawHeaderText);
    if (block.empty()) return false;
    return EqualsNoCase(GetBlockHeaderValue(block, ":method"), "CONNECT") &&
           EqualsNoCase(GetBlockHeaderValue(block, ":protocol"), "websocket");
}

bool IsStatus200Block(std::string_view rawHeaderText) {
    std::string block = FirstBlock(rawHeaderText);
    return !block.empty() && GetBlockHeaderValue(block, ":status") == "200";
}

bool IsKnownWebSocketOpcode(uint32_t opcode) {
    return opcode <= 2 || (opcode >= 8 && opcode <= 10);
}

KitFrameHeaderStatus ParseKitFrameHeader(std::string_view lines, KitFrameHeader& header) {
    header = KitFrameHeader{};
    int opcode = 0, mask = 0, compress = 0, final = 0;
    if (!ParseDigits(GetHeaderValueAnyLine(lines, "OPCODE:"), opcode) ||
        !ParseDigits(GetHeaderValueAnyLine(lines, "MASK:"), mask) ||
        !ParseDigits(GetHeaderValueAnyLine(lines, "COMPRESS:"), compress) ||
        !ParseDigits(GetHeaderValueAnyLine(lines, "FINAL:"), final))
        return KitFrameHeaderStatus::InvalidHeader;
    std::string wire = GetHeaderValueAnyLine(lines, "WIRE_SIZE:");
    int wireSize = 0;
    if (wire.empty())
        header.wireSizeMissing = true;
    else if (!ParseDigits(wire, wireSize))
        header.wireSizeInvalid = true;
    header.opcode = static_cast<uint32_t>(opcode);
    header.masked = mask != 0;
    header.compressed = compress != 0;
    header.payloadDecoded = header.compressed && GetHeaderValueAnyLine(lines, "DECODED:") != "0";
    header.final = final != 0;
    header.wireSize = static_cast<uint32_t>(wireSize);
    return IsKnownWebSocketOpcode(header.opcode) ? KitFrameHeaderStatus::Ok : KitFrameHeaderStatus::InvalidOpcode;
}

FrameDecode DecodeWebSocketFrame(const uint8_t* bytes, size_t length, WebSocketFrameInfo& info, size_t& frameEnd,
                                 std::string& error, uint32_t maxPayload) {
    if (length < 2) return FrameDecode::NeedMore;
    info = WebSocketFrameInfo{};
    info.opcode = bytes[0] & 0x0F;
    info.fin = (bytes[0] & 0x80) != 0;
    info.rsv1 = (bytes[0] & 0x40) != 0;
    info.rsv2 = (bytes[0] & 0x20) != 0;
    info.rsv3 = (bytes[0] & 0x10) != 0;
    info.mask = (bytes[1] & 0x80) != 0;
    uint64_t payload = bytes[1] & 0x7F;
    size_t header = 2;
    if (payload == 126) {
        if (length < 4) return FrameDecode::NeedMore;
        payload = (uint64_t{bytes[2]} << 8) | bytes[3];
        header = 4;
        if (payload <= 125) {
            error = "The minimal number of bytes MUST be used to encode the length";
            return FrameDecode::ProtocolError;
        }
    } else if (payload == 127) {
        if (length < 10) return FrameDecode::NeedMore;
        payload = 0;
        for (int i = 0; i < 8; ++i) payload = (payload << 8) | bytes[2 + i];
        header = 10;
        if (payload <= 65535) {
            error = "The minimal number of bytes MUST be used to encode the length";
            return FrameDecode::ProtocolError;
        }
    }
    if ((payload >> 63) != 0 || payload + 4 > UINT32_MAX || payload > maxPayload) {
        error = "WebSocket frame length too large ";
        return FrameDecode::ProtocolError;
    }
    const size_t maskBytes = info.mask ? 4 : 0;
    if (length - header < maskBytes + payload) return FrameDecode::NeedMore;
    info.payloadStart = static_cast<uint32_t>(header + maskBytes);
    info.payloadLength = static_cast<uint32_t>(payload);
    frameEnd = info.payloadStart + static_cast<size_t>(payload);
    return FrameDecode::Frame;
}

bool HttpTransactionWebSocketSink::SendFrame(const WebSocketFrame& frame) {
    uint32_t packetId = packetCounter_.fetch_add(1) + 1;
    return sender_.SendWebSocketFrame(id_, direction_, packetId, frame.info.opcode, frame.info.fin ? 1 : 0,
                                      frame.info.rsv1 ? 1 : 0, frame.info.mask ? 1 : 0, 0,
                                      reinterpret_cast<const uint8_t*>(frame.payload.data()),
                                      static_cast<int64_t>(frame.payload.size()), time_, frame.wireSize);
}

bool WebSocketStreamParser::Parse(const uint8_t* bytes, size_t length, WebSocketFrameSink& sink, std::string* error) {
    if (bytes && length > 0) pending_.append(reinterpret_cast<const char*>(bytes), length);
    size_t pos = 0;
    while (pos < pending_.size()) {
        const uint8_t* start = reinterpret_cast<const uint8_t*>(pending_.data()) + pos;
        WebSocketFrameInfo info;
        size_t frameEnd = 0;
        std::string text;
        FrameDecode result = DecodeWebSocketFrame(start, pending_.size() - pos, info, frameEnd, text, maxPayload_);
        if (result == FrameDecode::NeedMore) break;
        if (result == FrameDecode::ProtocolError || frameEnd == 0) {
            if (error) *error = text;
            pending_.clear();
            return false;
        }
        WebSocketFrame frame;
        frame.info = info;
        frame.wireSize = static_cast<uint32_t>(frameEnd);
        frame.payload.assign(reinterpret_cast<const char*>(start) + info.payloadStart, info.payloadLength);
        if (info.mask) {
            const uint8_t* key = start + info.payloadStart - 4;
            for (size_t i = 0; i < frame.payload.size(); ++i)
                frame.payload[i] = static_cast<char>(static_cast<uint8_t>(frame.payload[i]) ^ key[i % 4]);
        }
        if (!sink.SendFrame(frame)) {
            pending_.erase(0, pos);
            return false;
        }
        if (info.opcode == 8) closeSeen_ = true;
        pos += frameEnd;
    }
    pending_.erase(0, pos);
    return true;
}

}  // namespace corvane
