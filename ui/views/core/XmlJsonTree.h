#pragma once
// The XML and JSON tree viewer's model: a parsed body as a tree of nodes
// (name, value, kind, attributes, children in document order) and the rows
// that tree flattens into. Nesting is bounded by the parsers' depth limits,
// and nothing here recurses deeper than they allow.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <json/value.h>

#include "ui/model/HttpTransaction.h"

namespace tinyxml2 {
class XMLNode;
}

namespace corvane {

// Deepest nesting shown as a tree; deeper bodies show an error row. The XML
// one is where tinyxml2's own element depth limit refuses a document.
inline constexpr unsigned kMaxJsonTreeDepth = 64;
inline constexpr size_t kMaxXmlTreeDepth = 98;

struct XmlJsonAttribute {
    std::string Name;
    std::string Value;
};

struct XmlJsonTreeNode {
    std::string Name;
    std::string Value;
    std::string Kind;
    std::vector<XmlJsonAttribute> Attributes;
    std::vector<std::unique_ptr<XmlJsonTreeNode>> Children;

    XmlJsonTreeNode& AddChild();
};

// One row of the viewer's report. Texts are valid UTF-8 (invalid bytes of
// the body show as U+FFFD); Depth 0 is a top-level row.
struct XmlJsonRow {
    std::string Name;
    std::string Value;
    std::string Kind;
    int Depth = 0;
};

bool IsXmlContent(std::string_view headerText);
bool IsJsonContent(std::string_view headerText);

// Fills the root (an object or array root takes its kind and children, any
// other value becomes one unnamed child); false with the reader's messages.
bool ParseJsonTree(std::string_view text, XmlJsonTreeNode& root, std::string& error);
void AddJsonNode(XmlJsonTreeNode& parent, const Json::Value& value, const std::string& name, bool fillParent);
void AddXmlNode(const tinyxml2::XMLNode* node, XmlJsonTreeNode& parent);
// "%.16g" with the exponent's leading zeros dropped, independent of locale.
std::string FormatJsonReal(double value);

// The viewers' loads: an empty root unless the content type matches and the
// message is complete; error nodes for a body too large, or one that fails
// to parse.
XmlJsonTreeNode BuildXmlTree(std::string_view headerText, const TransactionMessage& message, bool stillStreaming);
XmlJsonTreeNode BuildJsonTree(std::string_view headerText, const TransactionMessage& message, bool stillStreaming);

// The root's children as rows: each node, then its attributes, then its
// child nodes, depth first.
std::vector<XmlJsonRow> FlattenTree(const XmlJsonTreeNode& root);

// The viewer's filter box: a row stays when its name, value or kind holds
// the text (ASCII case ignored) or when one of the rows below it stays, so a
// match is always shown with its parents. An empty text keeps every row.
std::vector<bool> FilterTreeRows(const std::vector<XmlJsonRow>& rows, std::string_view text);

}  // namespace corvane
