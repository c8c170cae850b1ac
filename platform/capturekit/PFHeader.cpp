#include "platform/capturekit/PFHeader.h"

#include <algorithm>

namespace corvane::kit::ProtocolFilters {
namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

bool PFHeader::parse(std::string_view block) {
    fields_.clear();
    if (block.size() > kMaxBlockBytes) return false;
    while (!block.empty()) {
        size_t eol = block.find('\n');
        std::string_view line = block.substr(0, eol);
        block.remove_prefix(eol == std::string_view::npos ? block.size() : eol + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) break;
        size_t colon = line.find(':', line.front() == ':' ? 1 : 0);  // ":status" keeps its colon
        if (colon == std::string_view::npos) {
            fields_.clear();
            return false;
        }
        std::string_view name = Trim(line.substr(0, colon));
        if (name.empty()) {
            fields_.clear();
            return false;
        }
        fields_.push_back({std::string(name), std::string(Trim(line.substr(colon + 1)))});
    }
    return true;
}

const PFHeaderField* PFHeader::findFirstField(std::string_view name) const {
    for (const auto& f : fields_)
        if (EqualsIgnoreCase(f.name, name)) return &f;
    return nullptr;
}

void PFHeader::addField(std::string name, std::string value, bool atStart) {
    PFHeaderField field{std::move(name), std::move(value)};
    if (atStart)
        fields_.insert(fields_.begin(), std::move(field));
    else
        fields_.push_back(std::move(field));
}

void PFHeader::setValue(std::string_view name, std::string value) {
    for (auto& f : fields_) {
        if (EqualsIgnoreCase(f.name, name)) {
            f.value = std::move(value);
            return;
        }
    }
    addField(std::string(name), std::move(value));
}

bool PFHeader::removeFields(std::string_view name) {
    auto it = std::remove_if(fields_.begin(), fields_.end(),
                             [&](const PFHeaderField& f) { return EqualsIgnoreCase(f.name, name); });
    bool removed = it != fields_.end();
    fields_.erase(it, fields_.end());
    return removed;
}

std::string PFHeader::toString() const {
    std::string out;
    for (const auto& f : fields_) {
        out += f.name;
        out += ": ";
        out += f.value;
        out += "\r\n";
    }
    return out;
}

}  // namespace corvane::kit::ProtocolFilters
