#pragma once
// The session file: a list of transactions as XML (root "CorvaneSession",
// version 3 written, 1 to 3 read), and its headers-only string form. Every
// string attribute is URL-escaped and every free text is a CDATA section with
// an escaping of its own. The file is always well-formed XML: body blocks
// XML cannot carry as text go in as Base64 and survive the trip byte for
// byte. The other free texts (headers, metadata, trailers, event data) are
// written as text, with U+FFFD for what XML cannot carry; such a text is
// followed by its bytes in Base64 ("HeaderBase64", "DataBase64", ...), which
// readers of earlier files skip and this one reads back byte for byte. A
// string attribute holding a NUL (which its escaping cannot carry) likewise
// gets its bytes in an attribute of the same name ending in "Base64".

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/model/HttpTransaction.h"

namespace tinyxml2 {
class XMLElement;
}

namespace corvane {

inline constexpr char kSessionRootName[] = "CorvaneSession";
inline constexpr char kDefaultSessionFileName[] = "CorvaneSession.xml";
inline constexpr int kSessionFileVersion = 3;
// Files beyond this are refused before they are read.
inline constexpr size_t kMaxSessionFileBytes = size_t{4} << 30;

// Streams the document into a temporary file that replaces the target only
// once complete, so a save needs no memory for the whole text: a failure
// (full disk, no rights, a transaction that cannot be written) leaves the
// old file as it was and says why in `error`. `stopped` is asked before each
// transaction; once it answers true the save fails the same way, its error
// saying it was cut short and after how many.
bool SaveSessionFile(std::span<const HttpTransaction* const> transactions, const std::string& path,
                     std::string* error = nullptr, const std::function<bool()>& stopped = {});
bool SaveSessionFile(const TransactionList& transactions, const std::string& path, std::string* error = nullptr,
                     const std::function<bool()>& stopped = {});
// Headers-only form; empty on failure.
std::string SaveSessionToString(std::span<const HttpTransaction* const> transactions);
std::string SaveSessionToString(const TransactionList& transactions);

// The list is emptied first; on failure it stays empty and `error` says why.
// The file is read in one pass, mapped rather than copied, without a tree.
// `stopped` is asked before each transaction: once it answers true the read
// fails, its error saying it was cut short.
bool LoadSessionFile(TransactionList& transactions, const std::string& path, std::string* error = nullptr,
                     const std::function<bool()>& stopped = {});
bool LoadSessionFromString(TransactionList& transactions, std::string_view text, std::string* error = nullptr);

// Attributes an export adds to the session form's elements, each list
// written after the element's own attributes: on "Http", on its "Request" and
// on its "Response". Values are the attribute text, escaped for XML when
// written.
struct ExtraXmlAttributes {
    struct Attribute {
        const char* name;
        std::string value;
    };
    std::vector<Attribute> http;
    std::vector<Attribute> request;
    std::vector<Attribute> response;
};

bool WriteTransactionElement(const HttpTransaction& transaction, tinyxml2::XMLElement* element, bool headersOnly,
                             const ExtraXmlAttributes* extra = nullptr);
// The "Http" element WriteTransactionElement fills (bodies included), in the
// bytes the compact printer gives for it, appended to `text` without a
// document. False, with `text` as it was, where that fails.
bool AppendCompactTransactionElement(const HttpTransaction& transaction, const ExtraXmlAttributes* extra,
                                     std::string& text);
bool ReadTransactionElement(HttpTransaction& transaction, const tinyxml2::XMLElement* element, bool headersOnly,
                            int version, std::string* error = nullptr);

// Field helpers shared with the exports.
std::string UrlEscape(std::string_view value);
// Undecodable text ("%" without two hex digits, or "%00") is returned as is.
std::string UrlUnescape(std::string_view value);
void SetEscapedAttribute(tinyxml2::XMLElement* element, const char* name, std::string_view value);
std::string GetEscapedAttribute(const tinyxml2::XMLElement* element, const char* name,
                                std::string_view defaultValue = {});
int GetIntAttribute(const tinyxml2::XMLElement* element, const char* name, int defaultValue);
void AddHeaderElement(tinyxml2::XMLElement* parent, std::string_view text);
void AddCdataElement(tinyxml2::XMLElement* parent, const char* name, std::string_view text);
void EscapeCdataText(std::string& text);
void UnescapeCdataText(std::string& text, bool full);
void ReplaceAll(std::string& text, std::string_view from, std::string_view to);
bool ReadSessionVersion(const tinyxml2::XMLElement* root, int& version);

bool WriteContentBlocks(tinyxml2::XMLElement* side, const TransactionMessage& message);
bool ReadContentBlocks(const tinyxml2::XMLElement* side, TransactionMessage& message, int version,
                       std::string* error = nullptr);
void WriteGrpcMessages(tinyxml2::XMLElement* side, const std::vector<GrpcMessage>& messages);
void ReadGrpcMessages(const tinyxml2::XMLElement* side, std::vector<GrpcMessage>& messages, int version);
void WriteSseEvents(tinyxml2::XMLElement* response, const std::vector<SseEvent>& events);
void ReadSseEvents(const tinyxml2::XMLElement* response, std::vector<SseEvent>& events, int version);

}  // namespace corvane
