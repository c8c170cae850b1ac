#include "ui/views/core/JsonPrettyPrint.h"

#include <vector>

#include "ui/model/JsonCodec.h"
#include "ui/views/core/XmlJsonTree.h"

namespace corvane {
namespace {

// The styled writer's right margin: a scalar array whose one-line form
// reaches it is written one item per line.
constexpr size_t kRightMargin = 74;
constexpr char kIndent[] = "   ";

struct Token {
    char Kind;  // one of {}[]:, ; 's' string; 'l' number or literal
    std::string_view Text;
};

// Tokens of text the JSON wrapper already accepted, comments skipped.
std::vector<Token> Tokenize(std::string_view s) {
    std::vector<Token> out;
    size_t i = 0;
    while (i < s.size()) {
        char c = s[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++i;
        } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
            size_t end = s.find('\n', i);
            i = end == std::string_view::npos ? s.size() : end;
        } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            size_t end = s.find("*/", i + 2);
            i = end == std::string_view::npos ? s.size() : end + 2;
        } else if (c == '"') {
            size_t j = i + 1;
            while (j < s.size() && s[j] != '"') j += s[j] == '\\' ? 2 : 1;
            j = std::min(j + 1, s.size());
            out.push_back({'s', s.substr(i, j - i)});
            i = j;
        } else if (c == '{' || c == '}' || c == '[' || c == ']' || c == ':' || c == ',') {
            out.push_back({c, s.substr(i, 1)});
            ++i;
        } else {
            size_t j = i;
            while (j < s.size() && std::string_view(" \t\r\n{}[]:,\"/").find(s[j]) == std::string_view::npos) ++j;
            if (j == i) ++j;
            out.push_back({'l', s.substr(i, j - i)});
            i = j;
        }
    }
    return out;
}

struct Node {
    char Kind = 'l';  // 'o' object, 'a' array, 'l' scalar
    std::string_view Key;
    std::string_view Text;
    std::vector<Node> Children;
};

// Recursion is bounded by the wrapper's depth limit, checked before this runs.
Node ReadNode(const std::vector<Token>& tokens, size_t& pos) {
    Node node;
    if (pos >= tokens.size()) return node;
    const Token& t = tokens[pos++];
    if (t.Kind != '{' && t.Kind != '[') {
        node.Text = t.Text;
        return node;
    }
    const char close = t.Kind == '{' ? '}' : ']';
    node.Kind = t.Kind == '{' ? 'o' : 'a';
    while (pos < tokens.size() && tokens[pos].Kind != close) {
        if (tokens[pos].Kind == ',') {
            ++pos;
            continue;
        }
        std::string_view key;
        if (node.Kind == 'o') {
            key = tokens[pos++].Text;
            if (pos < tokens.size() && tokens[pos].Kind == ':') ++pos;
        }
        Node child = ReadNode(tokens, pos);
        child.Key = key;
        node.Children.push_back(std::move(child));
    }
    ++pos;
    return node;
}

class StyledLayout {
public:
    std::string Take(const Node& root) {
        WriteValue(root);
        out_ += '\n';
        return std::move(out_);
    }

private:
    static std::string_view ScalarText(const Node& n) {
        if (n.Kind == 'o') return "{}";
        if (n.Kind == 'a') return "[]";
        return n.Text;
    }

    void WriteIndent() {
        if (!out_.empty()) {
            char last = out_.back();
            if (last == ' ') return;
            if (last != '\n') out_ += '\n';
        }
        out_ += indent_;
    }

    void WriteWithIndent(std::string_view text) {
        WriteIndent();
        out_ += text;
    }

    bool IsMultiline(const Node& array) const {
        const size_t size = array.Children.size();
        if (size * 3 >= kRightMargin) return true;
        size_t length = 4 + (size - 1) * 2;
        for (const Node& child : array.Children) {
            if (child.Kind != 'l' && !child.Children.empty()) return true;
            length += ScalarText(child).size();
        }
        return length >= kRightMargin;
    }

    void WriteValue(const Node& n) {
        if (n.Kind == 'l' || n.Children.empty()) {
            out_ += ScalarText(n);
        } else if (n.Kind == 'o') {
            WriteWithIndent("{");
            indent_ += kIndent;
            for (size_t i = 0; i < n.Children.size(); ++i) {
                WriteWithIndent(n.Children[i].Key);
                out_ += " : ";
                WriteValue(n.Children[i]);
                if (i + 1 < n.Children.size()) out_ += ',';
            }
            indent_.resize(indent_.size() - (sizeof kIndent - 1));
            WriteWithIndent("}");
        } else if (IsMultiline(n)) {
            WriteWithIndent("[");
            indent_ += kIndent;
            for (size_t i = 0; i < n.Children.size(); ++i) {
                WriteIndent();
                WriteValue(n.Children[i]);
                if (i + 1 < n.Children.size()) out_ += ',';
            }
            indent_.resize(indent_.size() - (sizeof kIndent - 1));
            WriteWithIndent("]");
        } else {
            out_ += "[ ";
            for (size_t i = 0; i < n.Children.size(); ++i) {
                if (i > 0) out_ += ", ";
                out_ += ScalarText(n.Children[i]);
            }
            out_ += " ]";
        }
    }

    std::string out_;
    std::string indent_;
};

}  // namespace

PrettyJson PrettyPrintJson(std::string_view text) {
    if (text.empty()) return {};
    Result<Json::Value> parsed = JsonCodec::Parse(text, JsonLimits{size_t{64} << 20, kMaxJsonTreeDepth});
    if (!parsed || !(parsed.value().isObject() || parsed.value().isArray())) return {};
    std::vector<Token> tokens = Tokenize(text);
    size_t pos = 0;
    Node root = ReadNode(tokens, pos);
    return {true, StyledLayout().Take(root)};
}

}  // namespace corvane
