#include "ui/tools/core/MessageHeaderText.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "rules/RuleIdentity.h"

namespace corvane::headertext {

namespace {

std::vector<std::string_view> Lines(std::string_view lfText) {
    std::vector<std::string_view> lines;
    size_t pos = 0;
    while (pos < lfText.size()) {
        const size_t end = lfText.find('\n', pos);
        lines.push_back(lfText.substr(pos, end - pos));
        if (end == std::string_view::npos) break;
        pos = end + 1;
    }
    return lines;
}

bool LineHasName(std::string_view line, std::string_view name) {
    const size_t colon = line.find(':');
    return colon != std::string_view::npos && EqualsNoCase(line.substr(0, colon), name);
}

std::string ToCrLf(std::string_view lfText) {
    std::string out;
    out.reserve(lfText.size() + lfText.size() / 16);
    for (char c : lfText) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Every line of the name replaced by `replacement` (nothing when empty);
// the replacement appended when no line had the name and `appendMissing`.
void EditLines(std::string& headerText, std::string_view name, std::string_view replacement, bool appendMissing) {
    const std::string lf = NormaliseToLf(headerText);
    std::string out;
    bool found = false;
    for (std::string_view line : Lines(lf)) {
        if (!name.empty() && LineHasName(line, name)) {
            found = true;
            if (!replacement.empty()) out.append(replacement).append("\n");
            continue;
        }
        out.append(line).append("\n");
    }
    if (!found && appendMissing && !replacement.empty()) out.append(replacement).append("\n");
    headerText = ToCrLf(out);
}

}  // namespace

std::string NormaliseToLf(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::string_view line : Lines(text)) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        out.append(line).append("\n");
    }
    return out;
}

void SetHeader(std::string& headerText, std::string_view name, std::string_view value) {
    if (value.empty()) {
        RemoveHeader(headerText, name);
        return;
    }
    std::string line(name);
    line.append(": ").append(value);
    EditLines(headerText, name, line, true);
}

void SetHeaderNumber(std::string& headerText, int64_t value, std::string_view name) {
    SetHeader(headerText, name, std::to_string(value));
}

void RemoveHeader(std::string& headerText, std::string_view name) { EditLines(headerText, name, {}, false); }

uint64_t ResponseFileSize(const std::string& path) {
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(path, error);
    return error ? 0 : static_cast<uint64_t>(size);
}

void UpdateContentLength(std::string& headerText, std::string_view body, std::string* filePath) {
    if (!body.empty()) {
        if (filePath) filePath->clear();
        SetHeaderNumber(headerText, static_cast<int64_t>(body.size()), "Content-Length");
        return;
    }
    if (filePath && !filePath->empty()) {
        const uint64_t size = ResponseFileSize(*filePath);
        if (size != 0) {
            SetHeaderNumber(headerText, static_cast<int64_t>(size), "Content-Length");
            return;
        }
    }
    RemoveHeader(headerText, "Content-Length");
}

}  // namespace corvane::headertext
