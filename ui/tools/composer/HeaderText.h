#pragma once
// The header lines of the composer's editor as text: lines end with CR LF,
// a name is matched ignoring case, and a replaced line keeps its place.

#include <string>
#include <string_view>

namespace corvane {

// Makes the text hold `name: value` in place of every line whose text from
// some point on starts with the name and a colon ("X-Host:" also matches
// "Host"), or appends it; an empty value removes those lines. Blank lines go.
void SetHeader(std::string& headerText, std::string_view name, std::string_view value);
void SetHeaderNumber(std::string& headerText, long long value, std::string_view name);
void RemoveHeader(std::string& headerText, std::string_view name);

// "Content-Length" with the body's length, or no such line for an empty body.
void UpdateContentLength(std::string& headerText, std::string_view body);

}  // namespace corvane
