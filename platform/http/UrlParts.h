#pragma once
// An address split with libcurl's own URL parser, so what is shown (the Host
// line) and what is sent come from the same reading of the text.

#include <string>
#include <string_view>

#include "platform/base/Result.h"

namespace corvane::http {

struct UrlParts {
    std::string Url;     // the whole address as libcurl will use it
    std::string Scheme;  // "http" or "https"
    std::string Host;    // an IPv6 literal keeps its brackets ("[::1]")
    int Port = 0;        // the scheme's port when the text names none
    std::string Path;    // path and query, "/" at least
};

// Reads an http or https address; one without a scheme of its own is read as
// "http://" + text. Any other scheme, or a text libcurl cannot read, fails
// with a message that names the problem.
Result<UrlParts> SplitHttpUrl(std::string_view text);

}  // namespace corvane::http
