#include "ui/views/core/XmlJsonTree.h"

#include <tinyxml2.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <utility>

#include "ui/model/ContentClassification.h"
#include "ui/model/HttpText.h"
#include "ui/model/JsonCodec.h"
#include "ui/model/TextUtil.h"
#include "ui/views/core/HttpViewTables.h"

namespace corvane {
namespace {

bool HasNonBlank(std::string_view text) { return text.find_first_not_of(" \t\r\n") != std::string_view::npos; }

void AddErrorNode(XmlJsonTreeNode& root, std::string name, std::string reason) {
    XmlJsonTreeNode& node = root.AddChild();
    node.Name = std::move(name);
    node.Value = std::move(reason);
    node.Kind = "Error";
}

// The body to show, or nothing with an error node already added.
bool TakeBody(const TransactionMessage& message, XmlJsonTreeNode& root, std::string& body) {
    bool truncated = false;
    body = GetMessageBody(message, &truncated);
    if (truncated) {
        AddErrorNode(root, "Content too large", kContentTooLargeToFormat);
        return false;
    }
    return true;
}

}  // namespace

XmlJsonTreeNode& XmlJsonTreeNode::AddChild() {
    Children.push_back(std::make_unique<XmlJsonTreeNode>());
    return *Children.back();
}

bool IsXmlContent(std::string_view headerText) { return ClassifyHeaderContentType(headerText, "") == "xml"; }

bool IsJsonContent(std::string_view headerText) { return ClassifyHeaderContentType(headerText, "") == "json"; }

std::string FormatJsonReal(double value) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 16);
    std::string text(buf, res.ptr);
    size_t e = text.find_first_of("eE");
    if (e == std::string::npos) return text;
    size_t digits = e + 1;
    if (digits < text.size() && (text[digits] == '+' || text[digits] == '-')) ++digits;
    size_t nonZero = text.find_first_not_of('0', digits);
    std::string exponent = nonZero == std::string::npos ? std::string("0") : text.substr(nonZero);
    return text.substr(0, digits) + exponent;
}

void AddJsonNode(XmlJsonTreeNode& parent, const Json::Value& value, const std::string& name, bool fillParent) {
    XmlJsonTreeNode& node = fillParent ? parent : parent.AddChild();
    node.Name = name;
    switch (value.type()) {
        case Json::nullValue:
            node.Kind = "Null";
            break;
        case Json::intValue:
            node.Value = std::to_string(value.asLargestInt());
            node.Kind = "Int";
            break;
        case Json::uintValue:
            node.Value = std::to_string(value.asLargestUInt());
            node.Kind = "Uint";
            break;
        case Json::realValue:
            node.Value = FormatJsonReal(value.asDouble());
            node.Kind = "Real";
            break;
        case Json::stringValue: {
            const char* begin = nullptr;
            const char* end = nullptr;
            if (value.getString(&begin, &end)) node.Value.assign(begin, end);
            node.Kind = "String";
            break;
        }
        case Json::booleanValue:
            node.Value = value.asBool() ? "true" : "false";
            node.Kind = "Boolean";
            break;
        case Json::arrayValue:
            node.Kind = "Array";
            for (Json::ArrayIndex i = 0; i < value.size(); ++i)
                AddJsonNode(node, value[i], "[" + std::to_string(i) + "]", false);
            break;
        case Json::objectValue:
            node.Kind = "Object";
            for (auto it = value.begin(); it != value.end(); ++it) AddJsonNode(node, *it, it.name(), false);
            break;
    }
}

bool ParseJsonTree(std::string_view text, XmlJsonTreeNode& root, std::string& error) {
    // The wrapper's depth limit bounds the recursion of the reader and of
    // AddJsonNode alike.
    Result<Json::Value> parsed = JsonCodec::Parse(text, JsonLimits{size_t{64} << 20, kMaxJsonTreeDepth});
    if (!parsed) {
        error = parsed.error();
        return false;
    }
    const Json::Value& value = parsed.value();
    if (value.isObject() || value.isArray())
        AddJsonNode(root, value, root.Name, true);
    else
        AddJsonNode(root, value, std::string(), false);
    return true;
}

void AddXmlNode(const tinyxml2::XMLNode* xml, XmlJsonTreeNode& parent) {
    if (!xml || xml->ToComment()) return;
    XmlJsonTreeNode& node = parent.AddChild();
    if (xml->ToDocument()) {
        node.Name = "Document";
        node.Kind = "Document";
    } else if (const tinyxml2::XMLElement* element = xml->ToElement()) {
        node.Name = element->Name();
        node.Kind = "Element";
        const tinyxml2::XMLNode* first = element->FirstChild();
        if (!element->FirstChildElement() && first && first->ToText()) node.Value = first->Value();
        for (const tinyxml2::XMLAttribute* a = element->FirstAttribute(); a; a = a->Next())
            node.Attributes.push_back({a->Name(), a->Value()});
    } else if (xml->ToText()) {
        node.Name = xml->Value();
        node.Kind = "Text";
    } else if (xml->ToDeclaration()) {
        node.Name = "Declaration";
        node.Kind = "Declaration";
    } else {
        node.Name = "Unknown";
        node.Kind = "Unknown";
    }
    // tinyxml2 refuses documents nested past its element depth limit, which
    // bounds this recursion.
    for (const tinyxml2::XMLNode* child = xml->FirstChildElement(); child; child = child->NextSibling())
        AddXmlNode(child, node);
}

XmlJsonTreeNode BuildXmlTree(std::string_view headerText, const TransactionMessage& message, bool stillStreaming) {
    XmlJsonTreeNode root;
    if (!IsXmlContent(headerText) || stillStreaming) return root;
    std::string body;
    if (!TakeBody(message, root, body) || !HasNonBlank(body)) return root;
    tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
    if (doc.Parse(body.data(), body.size()) != tinyxml2::XML_SUCCESS) {
        AddErrorNode(root, "Invalid XML", doc.ErrorName());
        return root;
    }
    AddXmlNode(doc.RootElement(), root);
    return root;
}

XmlJsonTreeNode BuildJsonTree(std::string_view headerText, const TransactionMessage& message, bool stillStreaming) {
    XmlJsonTreeNode root;
    if (!IsJsonContent(headerText) || stillStreaming) return root;
    std::string body;
    if (!TakeBody(message, root, body) || !HasNonBlank(body)) return root;
    std::string error;
    XmlJsonTreeNode parsed;
    if (!ParseJsonTree(body, parsed, error)) {
        AddErrorNode(root, "Invalid JSON", error);
        return root;
    }
    return parsed;
}

std::vector<XmlJsonRow> FlattenTree(const XmlJsonTreeNode& root) {
    std::vector<XmlJsonRow> rows;
    // An explicit stack: the row order is depth first, without recursion.
    std::vector<std::pair<const XmlJsonTreeNode*, int>> stack;
    for (auto it = root.Children.rbegin(); it != root.Children.rend(); ++it) stack.emplace_back(it->get(), 0);
    while (!stack.empty()) {
        auto [node, depth] = stack.back();
        stack.pop_back();
        rows.push_back({JsonCodec::ToValidUtf8(node->Name), JsonCodec::ToValidUtf8(node->Value), node->Kind, depth});
        for (const XmlJsonAttribute& a : node->Attributes)
            rows.push_back({JsonCodec::ToValidUtf8(a.Name), JsonCodec::ToValidUtf8(a.Value), "Attribute", depth + 1});
        for (auto it = node->Children.rbegin(); it != node->Children.rend(); ++it) stack.emplace_back(it->get(), depth + 1);
    }
    return rows;
}

std::vector<bool> FilterTreeRows(const std::vector<XmlJsonRow>& rows, std::string_view text) {
    const std::string needle = modeltext::Lower(modeltext::TrimView(text));
    if (needle.empty()) return std::vector<bool>(rows.size(), true);
    auto holds = [&](const std::string& cell) { return modeltext::Lower(cell).find(needle) != std::string::npos; };
    std::vector<bool> keep(rows.size(), false);
    // Walking back, below[d] says whether a kept row of depth d is still
    // waiting for its parent (the next row of depth d - 1 met).
    std::vector<bool> below;
    for (size_t i = rows.size(); i-- > 0;) {
        const size_t depth = static_cast<size_t>(std::max(rows[i].Depth, 0));
        if (below.size() < depth + 2) below.resize(depth + 2, false);
        keep[i] = below[depth + 1] || holds(rows[i].Name) || holds(rows[i].Value) || holds(rows[i].Kind);
        below[depth + 1] = false;
        if (keep[i]) below[depth] = true;
    }
    return keep;
}

}  // namespace corvane
