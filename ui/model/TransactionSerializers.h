#pragma once
// One record as one element of the XML export and one object of the JSON
// export: the session form plus the display values and the values computed
// against the session traffic window.

#include <json/value.h>

#include <string>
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
bool WriteTransactionJson(const TransactionRecord& record, Json::Value& object, const SessionTrafficWindow* window);

bool WriteContentBlocksJson(Json::Value& array, const TransactionMessage& message);
void WriteGrpcMessagesJson(Json::Value& array, const std::vector<GrpcMessage>& messages);
void WriteSseEventsJson(Json::Value& array, const std::vector<SseEvent>& events);
bool GetBlockContentText(const ContentBlock& block, bool isText, std::string& out);

}  // namespace corvane
