#include "platform/http/HttpToken.h"

#include <cstring>

namespace corvane::http {

bool IsHttpToken(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        const bool alnum = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
        if (!alnum && (u == 0 || !std::strchr("!#$%&'*+-.^_`|~", u))) return false;
    }
    return true;
}

bool IsHeaderValueText(std::string_view text) {
    for (char c : text)
        if (c == '\r' || c == '\n' || c == '\0') return false;
    return true;
}

}  // namespace corvane::http
