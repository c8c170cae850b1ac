#pragma once
// What may stand in a request's start line and header lines: a method or a
// header name is a token; a value holds no CR, LF or NUL, so nothing typed
// can end a line early and smuggle another line or request in.

#include <string_view>

namespace corvane::http {

bool IsHttpToken(std::string_view text);
bool IsHeaderValueText(std::string_view text);

}  // namespace corvane::http
