#include "service/streams/Http2StreamText.h"

#include <string_view>
#include <vector>

#include "platform/capturekit/KitObject.h"
#include "service/assembly/GrpcMessages.h"
#include "service/assembly/HeaderText.h"
#include "service/assembly/WebSocketFrames.h"
#include "service/streams/StreamSessionState.h"

namespace corvane {

namespace {

bool TakePseudo(std::string_view line, std::string_view lowerPrefix, std::string& value) {
    if (line.size() < lowerPrefix.size() || !MatchNoCaseAt(line, 0, lowerPrefix)) return false;
    value.assign(line.substr(lowerPrefix.size()));
    return true;
}

}  // namespace

std::string BuildHttp2StreamText(const kit::KitObject* object, Http2TextForm form) {
    if (object == nullptr) return {};
    const std::string raw = ReadHeaderStreamText(object);
    std::string method, path, authority, status;
    std::vector<std::string_view> kept;
    std::string_view rest = raw;
    while (!rest.empty()) {
        size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        if (TakePseudo(line, ":method: ", method) || TakePseudo(line, ":path: ", path) ||
            TakePseudo(line, ":authority: ", authority) || TakePseudo(line, ":status: ", status))
            continue;
        if (line.front() == ':') continue;
        kept.push_back(line);
    }
    std::string text;
    if (form == Http2TextForm::Request) {
        text = method + " " + path + " HTTP/2\r\n";
        if (!authority.empty()) text += "host: " + authority + "\r\n";
    } else {
        text = "HTTP/2 " + status + "\r\n";
    }
    for (std::string_view line : kept) {
        text.append(line);
        text += "\r\n";
    }
    return NormalizeKitHeaderText(text);
}

bool IsGrpcOrWebSocketHttp2Request(const kit::KitObject* object, const Http2StreamState* record) {
    if (record != nullptr) {
        if (record->request.IsGrpc != 0 || record->request.IsWebsocket != 0) return true;
        if (!record->request.HeaderText.empty() || !record->request.RequestMetadataRaw.empty())
            return IsGrpcHeaderBlock(record->request.HeaderText) ||
                   IsWebSocketConnectBlock(record->request.RequestMetadataRaw);
    }
    if (object == nullptr || object->type() != kit::kObjectHttp2Request) return true;
    return IsGrpcHeaderBlock(BuildHttp2StreamText(object, Http2TextForm::Request)) ||
           IsWebSocketConnectBlock(ReadHeaderStreamText(object));
}

bool IsGrpcHttp2Response(const kit::KitObject* object, const Http2StreamState* record) {
    if (record != nullptr && (record->request.IsGrpc != 0 || record->request.IsWebsocket != 0)) return true;
    if (object == nullptr || object->type() != kit::kObjectHttp2Response) return true;
    return IsGrpcHeaderBlock(BuildHttp2StreamText(object, Http2TextForm::Response));
}

}  // namespace corvane
