#pragma once
// The header lines of a raw HTTP message as text, the way the message editor
// edits them: lines end with CR LF, blank lines go, and a header is the line
// whose text up to its first colon is the name, ASCII case ignored. No
// pattern is built from a name, so any name works and nothing else in the
// text is ever taken for it.

#include <cstdint>
#include <string>
#include <string_view>

namespace corvane::headertext {

// CR LF to LF, blank lines dropped, a final LF added; "" stays "".
std::string NormaliseToLf(std::string_view text);

// Every line of that name becomes "name: value" in its own place; with no
// such line it is appended. An empty value removes the lines.
void SetHeader(std::string& headerText, std::string_view name, std::string_view value);
void SetHeaderNumber(std::string& headerText, int64_t value, std::string_view name);
void RemoveHeader(std::string& headerText, std::string_view name);

// The size of the file at `path` in bytes, 0 when it cannot be read.
uint64_t ResponseFileSize(const std::string& path);

// "Content-Length" follows the body; without a body, the file named by
// `filePath` (when given and not empty); without either the line goes. A
// body wins: the file path is then emptied.
void UpdateContentLength(std::string& headerText, std::string_view body, std::string* filePath);

}  // namespace corvane::headertext
