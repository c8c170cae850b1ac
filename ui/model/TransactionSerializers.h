#pragma once
// One record as one element of the XML export and one object of the JSON
// export: the session form plus the display values and the values computed
// against the session traffic window.

#include <json/value.h>

#include <string>
#include <string_view>
#include <vector>

#include "ui/model/HttpTransaction.h"

namespace tinyxml2 {
class XMLElement;
}

namespace corvane {

struct SessionTrafficWindow;
struct TransactionRecord;

bool WriteTransactionXml(const TransactionRecord& record, tinyxml2::XMLElement* http,
                         const SessionTrafficWindow* window);
// The "Http" element WriteTransactionXml fills, in the bytes the compact
// printer gives for it, appended to `text` without a document. False, with
// `text` as it was, where WriteTransactionXml fails.
bool AppendTransactionXml(const TransactionRecord& record, const SessionTrafficWindow* window, std::string& text);
bool WriteTransactionJson(const TransactionRecord& record, Json::Value& object, const SessionTrafficWindow* window);
// The styled text of the object WriteTransactionJson fills, written straight
// from the record and appended to `text`, every line after the first starting
// with `baseIndent`; the same bytes JsonCodec::WriteStyled gives for that
// object. False, with `text` as it was, where WriteTransactionJson fails.
bool AppendTransactionJson(const TransactionRecord& record, const SessionTrafficWindow* window,
                           std::string_view baseIndent, std::string& text);

bool WriteContentBlocksJson(Json::Value& array, const TransactionMessage& message);
void WriteGrpcMessagesJson(Json::Value& array, const std::vector<GrpcMessage>& messages);
void WriteSseEventsJson(Json::Value& array, const std::vector<SseEvent>& events);
bool GetBlockContentText(const ContentBlock& block, bool isText, std::string& out);

}  // namespace corvane
