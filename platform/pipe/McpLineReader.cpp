#include "platform/pipe/McpLineReader.h"

namespace corvane {

bool McpLineReader::Append(const char* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        char c = bytes[i];
        if (c == '\n') {
            if (!partial_.empty() && partial_.back() == '\r') partial_.pop_back();
            if (!partial_.empty()) lines_.push_back(std::move(partial_));
            partial_.clear();
            continue;
        }
        if (partial_.size() >= maxLineBytes_) {
            lines_.clear();
            partial_.clear();
            partial_.shrink_to_fit();
            return false;
        }
        partial_.push_back(c);
    }
    return true;
}

std::optional<std::string> McpLineReader::PopLine() {
    if (lines_.empty()) return std::nullopt;
    std::string line = std::move(lines_.front());
    lines_.pop_front();
    return line;
}

void McpLineReader::Clear() {
    lines_.clear();
    partial_.clear();
}

}  // namespace corvane
