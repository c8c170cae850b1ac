#include "rules/HeaderEdits.h"

#include "rules/HttpFilter.h"
#include "rules/RequestText.h"
#include "rules/RuleIdentity.h"
#include "rules/RuleSetSnapshot.h"

#include <utility>

namespace corvane {

namespace {

constexpr std::string_view kAppend = "APPEND";
constexpr std::string_view kReplace = "REPLACE";
constexpr std::string_view kRemove = "REMOVE";

bool HasLineBreakOrNul(std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos; }

// [begin, end) of the first line at or after `from` that starts with `name`
// followed by ':' (ASCII case ignored); a last line without LF counts too.
bool FindFieldLine(std::string_view fields, std::string_view name, size_t& begin, size_t& end) {
    if (name.empty()) return false;
    size_t line = 0;
    while (line < fields.size()) {
        size_t lf = fields.find('\n', line);
        size_t next = lf == std::string_view::npos ? fields.size() : lf + 1;
        if (fields.size() - line > name.size() && fields[line + name.size()] == ':' &&
            EqualsNoCase(fields.substr(line, name.size()), name)) {
            begin = line;
            end = next;
            return true;
        }
        line = next;
    }
    return false;
}

std::string FieldLine(const HeaderEditEntry& e) { return e.Regex + ": " + e.Value + "\r\n"; }

struct Field {
    std::string name;
    std::string value;
};

// Parses the header block at the front of `block`; `end` is where what
// follows it begins (just past the empty line that closes it). On a response
// the kit keeps the trailer block there, which the edits must carry over.
bool ParseHttp2Block(std::string_view block, std::vector<Field>& out, size_t& end) {
    size_t pos = 0;
    while (pos < block.size()) {
        size_t lf = block.find('\n', pos);
        std::string_view line = block.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos);
        pos = lf == std::string_view::npos ? block.size() : lf + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) break;  // end of the header block
        // A pseudo-header name starts with ':', so its own colon comes later.
        const size_t colon = line.find(':', 1);
        if (colon == std::string_view::npos || colon == 0) return false;
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        out.push_back({std::string(line.substr(0, colon)), std::string(value)});
    }
    end = pos;
    return true;
}

Field* FindField(std::vector<Field>& fields, std::string_view name) {
    for (auto& f : fields)
        if (EqualsNoCase(f.name, name)) return &f;
    return nullptr;
}

}  // namespace

bool IsHttpTokenName(std::string_view name) {
    if (name.empty()) return false;
    for (unsigned char c : name) {
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!alnum && std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) == std::string_view::npos)
            return false;
    }
    return true;
}

bool IsHeaderEditName(std::string_view name) {
    if (!name.empty() && name.front() == ':') name.remove_prefix(1);
    return IsHttpTokenName(name);
}

bool IsSafeHeaderEdit(const HeaderEditEntry& entry) {
    return IsHeaderEditName(entry.Regex) && !HasLineBreakOrNul(entry.Value);
}

std::string TakeFirstLine(std::string_view text) {
    const size_t lf = text.find('\n');
    if (lf == std::string_view::npos || lf == 0) return std::string(text);
    return std::string(text.substr(0, lf + 1));
}

std::string DropFirstLine(std::string_view text) {
    const size_t lf = text.find('\n');
    if (lf == std::string_view::npos || lf == 0) return std::string(text);
    return std::string(text.substr(lf + 1));
}

bool ApplyHeaderEditsToText(KitHeaderTexts& texts, const std::vector<HeaderEditEntry>& entries) {
    if (entries.empty()) return false;
    std::string fields = texts.fields;
    bool changed = false;
    for (const auto& entry : entries) {
        if (!IsSafeHeaderEdit(entry)) continue;
        size_t begin = 0, end = 0;
        if (entry.Action == kAppend) {
            fields.insert(0, FieldLine(entry));
            changed = true;
        } else if (entry.Action == kReplace) {
            if (FindFieldLine(fields, entry.Regex, begin, end)) {
                fields.erase(begin, end - begin);
                fields.insert(0, FieldLine(entry));
                changed = true;
            }
        } else if (entry.Action == kRemove) {
            while (FindFieldLine(fields, entry.Regex, begin, end)) {
                fields.erase(begin, end - begin);
                changed = true;
            }
        }
    }
    if (!changed) return false;
    const std::string joined = texts.startLine + fields;
    texts.startLine = TakeFirstLine(joined);
    texts.fields = DropFirstLine(joined);
    return true;
}

bool ApplyHeaderEditsToHttp2(std::string& block, const std::vector<HeaderEditEntry>& entries, bool isRequest) {
    if (entries.empty() || block.empty()) return false;
    std::vector<Field> fields;
    size_t headerEnd = 0;
    if (!ParseHttp2Block(block, fields, headerEnd)) return false;
    bool changed = false;
    for (const auto& entry : entries) {
        if (!IsSafeHeaderEdit(entry)) continue;
        const std::string name = (isRequest && EqualsNoCase(entry.Regex, "Host")) ? ":authority" : entry.Regex;
        const bool pseudo = !name.empty() && name.front() == ':';
        if (entry.Action == kAppend) {
            if (pseudo) {
                if (Field* f = FindField(fields, name))
                    f->value = entry.Value;
                else
                    fields.insert(fields.begin(), {name, entry.Value});
            } else {
                fields.push_back({name, entry.Value});
            }
            changed = true;
        } else if (entry.Action == kReplace) {
            if (pseudo && entry.Value.empty()) continue;
            if (Field* f = FindField(fields, name)) {
                f->value = entry.Value;
                changed = true;
            }
        } else if (entry.Action == kRemove) {
            if (pseudo) continue;
            const size_t before = fields.size();
            std::erase_if(fields, [&](const Field& f) { return EqualsNoCase(f.name, name); });
            changed = changed || fields.size() != before;
        }
    }
    if (!changed) return false;
    std::string text;
    for (const auto& f : fields) text += f.name + ": " + f.value + "\r\n";
    text += "\r\n";
    text.append(block, headerEnd);
    block = std::move(text);
    return true;
}

bool ApplyHeaderEditEntries(KitHeaderTexts& texts, const std::vector<HeaderEditEntry>& entries, int32_t objectType) {
    if (objectType == kKitHttp2Request || objectType == kKitHttp2Response)
        return ApplyHeaderEditsToHttp2(texts.fields, entries, objectType == kKitHttp2Request);
    return ApplyHeaderEditsToText(texts, entries);
}

bool ApplyHttpModifierRules(std::string_view requestHeaderText, bool isTls, const RuleSetSnapshot* snapshot,
                            int32_t objectType, KitHeaderTexts& texts, std::vector<int32_t>* ruleIds) {
    if (!snapshot) return false;
    const bool request = objectType == kKitHttpRequest || objectType == kKitHttp2Request;
    const bool response = objectType == kKitHttpResponse || objectType == kKitHttp2Response;
    if (!request && !response) return false;
    const std::string url = ruletext::BuildRequestUrl(requestHeaderText, isTls);
    bool result = false;
    for (const auto& rule : snapshot->Profile.HttpModifierRules) {
        if (rule.Enabled == 0 || rule.Url.empty() || !MatchUrl(rule.UrlMatch, url, rule.Url, snapshot)) continue;
        const auto& entries = request ? rule.RequestHeaders : rule.ResponseHeaders;
        if (entries.empty()) continue;
        if (ApplyHeaderEditEntries(texts, entries, objectType)) {
            result = true;
            if (ruleIds) ruleIds->push_back(rule.Id);
        }
    }
    return result;
}

bool MatchAutoResponderRule(const AutoResponderRule& rule, std::string_view url, AutoResponderMatch& out,
                            const RuleSetSnapshot* snapshot) {
    out = {};
    if (rule.Enabled == 0 || rule.Url.empty() || rule.ResponseHeader.empty()) return false;
    if (!MatchUrl(rule.UrlMatch, url, rule.Url, snapshot)) return false;
    out.UseResponseFile = (rule.ResponseContent.empty() && !rule.ResponseFile.empty()) ? 1 : 0;
    out.Rule = &rule;
    out.ResponseHeaderText = rule.ResponseHeader;
    std::string& text = out.ResponseHeaderText;
    auto endsWith = [&](std::string_view s) { return text.size() >= s.size() && text.compare(text.size() - s.size(), s.size(), s) == 0; };
    if (!endsWith("\r\n\r\n")) text += endsWith("\r\n") ? "\r\n" : "\r\n\r\n";
    return true;
}

bool FindAutoResponderRule(const RuleSetSnapshot* snapshot, std::string_view requestHeaderText, bool isTls,
                           AutoResponderMatch& out) {
    out = {};
    if (!snapshot) return false;
    const std::string url = ruletext::BuildRequestUrl(requestHeaderText, isTls);
    for (const auto& rule : snapshot->Profile.AutoResponderRules)
        if (MatchAutoResponderRule(rule, url, out, snapshot)) return true;
    return false;
}

}  // namespace corvane
