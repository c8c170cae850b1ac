#include "ui/transfer/ImportPreChecks.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/text/CodePage.h"
#include "ui/transfer/Utf8Strict.h"

namespace corvane {
namespace {

using Kind = ImportDiagnosticKind;

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool EqualsAsciiNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The bytes a tag scan stops at: quotes, the tag's end and the bytes that end
// a name run.
constexpr auto kTagStop = [] {
    std::array<bool, 256> stop{};
    for (unsigned char c : std::string_view("\"'>=!/? \t\r\n")) stop[c] = true;
    return stop;
}();

enum NamespaceClass : uint8_t { kOther = 0, kXslt = 1, kSchema = 2, kSchemaInstance = 3 };

struct Binding {
    std::string_view Prefix;
    uint32_t Depth;
    NamespaceClass Class;
};

class XmlScanner {
public:
    XmlScanner(std::string_view doc, const ImportLimits& limits) : doc_(doc), limits_(limits) {}

    Kind Run(bool& security) {
        size_t i = 0;
        const size_t n = doc_.size();
        while (i < n) {
            if (doc_[i] != '<') {
                size_t end = doc_.find('<', i);
                if (end == std::string_view::npos) end = n;
                std::string_view text = doc_.substr(i, end - i);
                if (text.size() > limits_.MaxXmlTextBytes) return Kind::XmlLimitExceeded;
                if (!CheckXmlCharReferences(text)) return Kind::InvalidXml;
                i = end;
                continue;
            }
            if (doc_.compare(i, 4, "<!--") == 0) {
                size_t end = doc_.find("-->", i + 4);
                if (end == std::string_view::npos) return Kind::InvalidXml;
                i = end + 3;
                continue;
            }
            if (doc_.compare(i, 9, "<![CDATA[") == 0) {
                size_t end = doc_.find("]]>", i + 9);
                if (end == std::string_view::npos) return Kind::InvalidXml;
                if (end - (i + 9) > limits_.MaxXmlTextBytes) return Kind::XmlLimitExceeded;
                i = end + 3;
                continue;
            }
            size_t end;
            if (Kind k = ScanTag(i, end); k != Kind::None) return k;
            if (Kind k = CheckTag(doc_.substr(i + 1, end - i - 1), security); k != Kind::None) return k;
            i = end + 1;
        }
        return depth_ == 0 ? Kind::None : Kind::InvalidXml;
    }

private:
    // Finds the ">" that ends the tag at `start`, outside quotes, and checks
    // the per-tag limits on the way.
    Kind ScanTag(size_t start, size_t& end) {
        uint64_t attributes = 0;
        uint64_t nameRun = 0;
        for (size_t i = start + 1; i < doc_.size(); ++i) {
            const char c = doc_[i];
            if (!kTagStop[static_cast<unsigned char>(c)]) {
                // A byte of a name: the common case, with nothing else to do.
                if (++nameRun > limits_.MaxXmlNameBytes) return Kind::XmlLimitExceeded;
                continue;
            }
            if (c == '"' || c == '\'') {
                const size_t close = doc_.find(c, i + 1);
                if (close == std::string_view::npos) return Kind::InvalidXml;
                std::string_view value = doc_.substr(i + 1, close - i - 1);
                if (value.size() > limits_.MaxXmlTextBytes) return Kind::XmlLimitExceeded;
                if (!CheckXmlCharReferences(value)) return Kind::InvalidXml;
                nameRun = 0;
                i = close;
                continue;
            }
            if (c == '>') {
                end = i;
                return Kind::None;
            }
            // The rest of the stops end a name run.
            if (c == '=' && ++attributes > limits_.MaxXmlAttributes) return Kind::XmlLimitExceeded;
            nameRun = 0;
        }
        return Kind::InvalidXml;
    }

    Kind CheckTag(std::string_view tag, bool& security) {
        size_t p = 0;
        while (p < tag.size() && IsXmlSpace(tag[p])) ++p;
        if (p == tag.size()) return Kind::InvalidXml;
        if (tag[p] == '!') {
            security = true;
            return Kind::InvalidXml;
        }
        if (tag[p] == '/') {
            if (depth_ == 0) return Kind::InvalidXml;
            PopFrom(depth_);
            --depth_;
            return Kind::None;
        }
        if (tag[p] == '?') {
            size_t q = p + 1;
            while (q < tag.size() && !IsXmlSpace(tag[q]) && tag[q] != '?') ++q;
            if (EqualsAsciiNoCase(tag.substr(p + 1, q - p - 1), "xml-stylesheet")) {
                security = true;
                return Kind::InvalidXml;
            }
            return Kind::None;
        }
        const bool selfClosing = tag.back() == '/';
        if (selfClosing) tag.remove_suffix(1);
        const uint32_t elementDepth = depth_ + 1;
        auto isNameEnd = [](char c) { return IsXmlSpace(c) || c == '/' || c == '=' || c == '?'; };
        size_t q = p;
        while (q < tag.size() && !isNameEnd(tag[q])) ++q;
        const std::string_view name = tag.substr(p, q - p);
        if (name.empty()) return Kind::InvalidXml;

        std::vector<std::string_view> prefixedAttributes;
        while (true) {
            while (q < tag.size() && IsXmlSpace(tag[q])) ++q;
            if (q == tag.size()) break;
            const size_t nameStart = q;
            while (q < tag.size() && !IsXmlSpace(tag[q]) && tag[q] != '=' && tag[q] != '/' && tag[q] != '"' &&
                   tag[q] != '\'')
                ++q;
            const std::string_view attrName = tag.substr(nameStart, q - nameStart);
            if (attrName.empty()) return Kind::InvalidXml;
            while (q < tag.size() && IsXmlSpace(tag[q])) ++q;
            if (q == tag.size() || tag[q] != '=') return Kind::InvalidXml;
            ++q;
            while (q < tag.size() && IsXmlSpace(tag[q])) ++q;
            if (q == tag.size() || (tag[q] != '"' && tag[q] != '\'')) return Kind::InvalidXml;
            const size_t close = tag.find(tag[q], q + 1);
            if (close == std::string_view::npos) return Kind::InvalidXml;
            const std::string_view value = tag.substr(q + 1, close - q - 1);
            q = close + 1;
            if (q < tag.size() && !IsXmlSpace(tag[q])) return Kind::InvalidXml;
            if (attrName == "xmlns" || attrName.starts_with("xmlns:")) {
                std::string decoded;
                if (!DecodeAttributeValue(value, decoded)) return Kind::InvalidXml;
                std::string_view prefix = attrName == "xmlns" ? std::string_view{} : attrName.substr(6);
                bindings_.push_back({prefix, elementDepth, Classify(decoded)});
            } else if (attrName.find(':') != std::string_view::npos) {
                prefixedAttributes.push_back(attrName);
            }
        }
        const size_t colon = name.find(':');
        NamespaceClass elementClass;
        if (!Lookup(colon == std::string_view::npos ? std::string_view{} : name.substr(0, colon), elementClass))
            return Kind::XmlLimitExceeded;
        if (elementClass == kXslt || elementClass == kSchema) {
            security = true;
            return Kind::InvalidXml;
        }
        for (std::string_view attr : prefixedAttributes) {
            const size_t c = attr.find(':');
            NamespaceClass attrClass;
            if (!Lookup(attr.substr(0, c), attrClass)) return Kind::XmlLimitExceeded;
            const std::string_view local = attr.substr(c + 1);
            if (attrClass == kXslt || attrClass == kSchema ||
                (attrClass == kSchemaInstance &&
                 (local == "schemaLocation" || local == "noNamespaceSchemaLocation"))) {
                security = true;
                return Kind::InvalidXml;
            }
        }
        if (++elements_ > limits_.MaxXmlElements) return Kind::XmlLimitExceeded;
        if (selfClosing) {
            PopFrom(elementDepth);
        } else if (++depth_ > limits_.MaxXmlDepth) {
            return Kind::XmlLimitExceeded;
        }
        return Kind::None;
    }

    void PopFrom(uint32_t depth) {
        while (!bindings_.empty() && bindings_.back().Depth >= depth) bindings_.pop_back();
    }

    // False when the look-up budget is spent.
    bool Lookup(std::string_view prefix, NamespaceClass& result) {
        result = kOther;
        for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it) {
            if (++steps_ > limits_.MaxXmlNamespaceSteps) return false;
            if (it->Prefix == prefix) {
                result = it->Class;
                return true;
            }
        }
        return true;
    }

    static NamespaceClass Classify(std::string_view uri) {
        if (uri == "http://www.w3.org/1999/XSL/Transform") return kXslt;
        if (uri == "http://www.w3.org/2001/XMLSchema") return kSchema;
        if (uri == "http://www.w3.org/2001/XMLSchema-instance") return kSchemaInstance;
        return kOther;
    }

    // A namespace name is compared after its references are resolved, so a
    // spelled-out "&#x58;SL" cannot hide the XSLT namespace.
    static bool DecodeAttributeValue(std::string_view value, std::string& out) {
        for (size_t i = 0; i < value.size(); ++i) {
            if (value[i] != '&') {
                out += value[i];
                continue;
            }
            const size_t semi = value.find(';', i + 1);
            if (semi == std::string_view::npos) return false;
            const std::string_view ref = value.substr(i + 1, semi - i - 1);
            if (ref == "amp") out += '&';
            else if (ref == "lt") out += '<';
            else if (ref == "gt") out += '>';
            else if (ref == "quot") out += '"';
            else if (ref == "apos") out += '\'';
            else if (ref.starts_with('#') && IsValidXmlCharReference(ref.substr(1))) {
                uint32_t cp = 0;
                const bool hex = ref.size() > 1 && (ref[1] == 'x' || ref[1] == 'X');
                for (char c : ref.substr(hex ? 2 : 1)) {
                    const uint32_t digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
                    cp = cp * (hex ? 16 : 10) + digit;
                }
                AppendUtf8(out, cp);
            } else {
                return false;
            }
            i = semi;
        }
        return true;
    }

    std::string_view doc_;
    const ImportLimits& limits_;
    uint32_t depth_ = 0;
    uint64_t elements_ = 0;
    uint64_t steps_ = 0;
    std::vector<Binding> bindings_;
};

bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsAsciiDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }

int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

bool IsXmlWhitespaceText(std::string_view text) {
    for (char c : text)
        if (!IsXmlSpace(c)) return false;
    return true;
}

bool IsValidXmlCharReference(std::string_view reference) {
    const bool hex = !reference.empty() && (reference[0] == 'x' || reference[0] == 'X');
    std::string_view digits = hex ? reference.substr(1) : reference;
    if (digits.empty()) return false;
    uint32_t value = 0;
    for (char c : digits) {
        if (hex ? !IsHexDigit(c) : !IsAsciiDigit(c)) return false;
        const uint32_t digit = IsAsciiDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
        value = value * (hex ? 16 : 10) + digit;
        if (value > 0x10FFFF) return false;
    }
    return value == 0x9 || value == 0xA || value == 0xD || (value >= 0x20 && value <= 0xD7FF) ||
           (value >= 0xE000 && value <= 0xFFFD) || (value >= 0x10000 && value <= 0x10FFFF);
}

bool CheckXmlCharReferences(std::string_view range) {
    for (size_t i = range.find("&#"); i != std::string_view::npos; i = range.find("&#", i + 2)) {
        const size_t semi = range.find(';', i + 2);
        if (semi == std::string_view::npos) return false;
        if (!IsValidXmlCharReference(range.substr(i + 2, semi - i - 2))) return false;
    }
    return true;
}

bool XmlPreCheck(std::string_view document, const ImportLimits& limits, ImportDiagnosticKind& kind,
                 bool& securityFinding) {
    securityFinding = false;
    if (document.size() > limits.MaxTextSourceBytes) {
        kind = Kind::XmlLimitExceeded;
        return false;
    }
    // Eight bytes at a time while none of them is a control byte.
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    for (size_t i = 0; i < document.size();) {
        if (document.size() - i >= 8) {
            uint64_t word;
            std::memcpy(&word, document.data() + i, sizeof word);
            if (((word - kOnes * 0x20) & ~word & kHigh) == 0) {
                i += 8;
                continue;
            }
        }
        const size_t end = std::min(document.size(), i + 8);
        for (; i < end; ++i) {
            const unsigned char b = static_cast<unsigned char>(document[i]);
            if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') {
                kind = Kind::InvalidXml;
                return false;
            }
        }
    }
    if (!IsValidUtf8Strict(document)) {
        kind = Kind::InvalidXml;
        return false;
    }
    try {
        XmlScanner scanner(document, limits);
        kind = scanner.Run(securityFinding);
    } catch (const std::bad_alloc&) {
        kind = Kind::AllocationFailed;
    }
    return kind == Kind::None;
}

bool JsonPreCheck(std::string_view document, const ImportLimits& limits, ImportDiagnosticKind& kind,
                  std::string* limitText) {
    // Refused for a limit: the kind, and for the user which limit it is.
    auto limit = [&](auto describe) {
        kind = Kind::JsonLimitExceeded;
        if (limitText) {
            try {
                *limitText = describe();
            } catch (const std::bad_alloc&) {
                limitText->clear();
            }
        }
        return false;
    };
    if (document.size() > limits.MaxTextSourceBytes)
        return limit([&] { return "is larger than " + ImportLimitBytes(limits.MaxTextSourceBytes); });
    if (!IsValidUtf8Strict(document)) {
        kind = Kind::InvalidJson;
        return false;
    }
    std::vector<uint32_t> separators;
    try {
        separators.reserve(limits.MaxJsonDepth);
    } catch (const std::bad_alloc&) {
        kind = Kind::AllocationFailed;
        return false;
    }
    uint64_t values = 0;
    auto countValue = [&] { return ++values <= limits.MaxJsonValues; };
    auto tooManyValues = [&] { return "holds more than " + ImportLimitCount(limits.MaxJsonValues) + " values"; };
    const size_t n = document.size();
    kind = Kind::None;
    for (size_t i = 0; i < n;) {
        const char c = document[i];
        if (c == '\0') {
            kind = Kind::InvalidJson;
            return false;
        }
        if (c == '"') {
            size_t j = i + 1;
            bool closed = false;
            for (; j < n; ++j) {
                // Eight bytes at a time while none of them ends the run.
                while (n - j >= 8) {
                    uint64_t word;
                    std::memcpy(&word, document.data() + j, sizeof word);
                    if (HasJsonStringStop(word)) break;
                    j += 8;
                }
                if (j >= n) break;
                const unsigned char b = static_cast<unsigned char>(document[j]);
                if (b < 0x20) break;
                if (b == '\\') {
                    ++j;
                    continue;
                }
                if (b == '"') {
                    closed = true;
                    break;
                }
            }
            if (!closed) {
                kind = Kind::InvalidJson;
                return false;
            }
            const uint64_t length = j - i - 1;
            size_t k = j + 1;
            while (k < n && (document[k] == ' ' || document[k] == '\t' || document[k] == '\r' || document[k] == '\n'))
                ++k;
            const bool isKey = k < n && document[k] == ':';
            if (length > (isKey ? limits.MaxJsonKeyBytes : limits.MaxJsonStringBytes))
                return limit([&] {
                    return isKey ? "has a member name longer than " + ImportLimitBytes(limits.MaxJsonKeyBytes)
                                 : "has a string longer than " + ImportLimitBytes(limits.MaxJsonStringBytes);
                });
            if (!countValue()) return limit(tooManyValues);
            i = j + 1;
            continue;
        }
        if (c == '-' || IsAsciiDigit(c)) {
            size_t j = i;
            while (j < n && (IsAsciiDigit(document[j]) || document[j] == '+' || document[j] == '-' ||
                             document[j] == '.' || document[j] == 'E' || document[j] == 'e'))
                ++j;
            if (j - i > limits.MaxJsonNumberChars)
                return limit([&] {
                    return "has a number longer than " + ImportLimitCount(limits.MaxJsonNumberChars) + " characters";
                });
            if (!countValue()) return limit(tooManyValues);
            i = j;
            continue;
        }
        if (c == 't' || c == 'f' || c == 'n') {
            size_t j = i;
            while (j < n && ((document[j] >= 'a' && document[j] <= 'z') || (document[j] >= 'A' && document[j] <= 'Z')))
                ++j;
            if (!countValue()) return limit(tooManyValues);
            i = j;
            continue;
        }
        if (c == '[' || c == '{') {
            if (separators.size() >= limits.MaxJsonDepth)
                return limit([&] { return "nests deeper than " + ImportLimitCount(limits.MaxJsonDepth) + " levels"; });
            if (!countValue()) return limit(tooManyValues);
            separators.push_back(0);  // within the reserved capacity: no allocation
        } else if (c == ',') {
            if (!separators.empty() && ++separators.back() >= limits.MaxJsonMembers)
                return limit([&] {
                    return "has an array or object of more than " + ImportLimitCount(limits.MaxJsonMembers) +
                           " elements";
                });
        } else if (c == ']' || c == '}') {
            if (separators.empty()) {
                kind = Kind::InvalidJson;
                return false;
            }
            separators.pop_back();
        }
        ++i;
    }
    if (!separators.empty()) {
        kind = Kind::InvalidJson;
        return false;
    }
    return true;
}

bool DecodeBase64(std::string_view text, uint64_t maxDecodedBytes, bool noLimit, std::string& out,
                  ImportDiagnosticKind& kind, ImporterContext* context) {
    out.clear();
    kind = Kind::None;
    if (text.empty()) return true;
    if (text.size() % 4 != 0) {
        kind = Kind::InvalidBase64;
        return false;
    }
    const size_t padding = (text.back() == '=') + (text[text.size() - 2] == '=');
    const uint64_t decodedSize = text.size() / 4 * 3 - padding;
    if (!noLimit && decodedSize > maxDecodedBytes) {
        kind = Kind::DecodedDataTooLarge;
        return false;
    }
    try {
        if (context) context->GuardAllocation();
        out.reserve(decodedSize);
    } catch (const std::bad_alloc&) {
        out.clear();
        kind = Kind::AllocationFailed;
        return false;
    }
    const size_t groups = text.size() / 4;
    for (size_t g = 0; g < groups; ++g) {
        const char* p = text.data() + g * 4;
        const bool last = g + 1 == groups;
        int v[4];
        bool bad = false;
        for (int k = 0; k < 4; ++k) v[k] = Base64Value(p[k]);
        // "=" only as the last one or two characters of the last group.
        if (v[0] < 0 || v[1] < 0) bad = true;
        else if (p[2] == '=') bad = !last || p[3] != '=' || (v[1] & 0x0F) != 0;
        else if (v[2] < 0) bad = true;
        else if (p[3] == '=') bad = !last || (v[2] & 0x03) != 0;
        else if (v[3] < 0) bad = true;
        if (bad) {
            out.clear();
            kind = Kind::InvalidBase64;
            return false;
        }
        out += static_cast<char>((v[0] << 2) | (v[1] >> 4));
        if (p[2] != '=') out += static_cast<char>(((v[1] & 0x0F) << 4) | (v[2] >> 2));
        if (p[3] != '=') out += static_cast<char>(((v[2] & 0x03) << 6) | v[3]);
    }
    return true;
}

}  // namespace corvane
