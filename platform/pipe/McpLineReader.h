#pragma once
// Frames a client's byte stream into lines. A line ends at a line feed; one
// carriage return before it is dropped, empty lines are dropped, and bytes
// pass through unchanged otherwise.

#include <cstddef>
#include <deque>
#include <optional>
#include <string>

namespace corvane {

// Longest line a client may send; a longer one ends its connection, so one
// client cannot make the program hold an unbounded line.
constexpr size_t kMcpMaxLineBytes = size_t{1} << 20;

class McpLineReader {
public:
    explicit McpLineReader(size_t maxLineBytes = kMcpMaxLineBytes) : maxLineBytes_(maxLineBytes) {}

    // False when a line grew past the limit; everything held is then dropped.
    bool Append(const char* bytes, size_t count);
    std::optional<std::string> PopLine();
    void Clear();

private:
    std::deque<std::string> lines_;
    std::string partial_;
    size_t maxLineBytes_;
};

}  // namespace corvane
