#include "platform/http/UrlParts.h"

#include <memory>

#include "platform/http/CurlHandles.h"

namespace corvane::http {

namespace {

struct CurlFree {
    void operator()(char* text) const noexcept { curl_free(text); }
};

bool GetPart(CURLU* url, CURLUPart part, unsigned flags, std::string& out) {
    char* raw = nullptr;
    if (curl_url_get(url, part, &raw, flags) != CURLUE_OK) return false;
    std::unique_ptr<char, CurlFree> owned(raw);
    out = raw ? raw : "";
    return true;
}

// "scheme://" at the start, as RFC 3986 spells a scheme.
bool HasScheme(std::string_view text) {
    const size_t end = text.find("://");
    if (end == std::string_view::npos || end == 0) return false;
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!alpha(text[0])) return false;
    for (char c : text.substr(1, end - 1))
        if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
    return true;
}

}  // namespace

Result<UrlParts> SplitHttpUrl(std::string_view text) {
    if (!CurlGlobal::Instance().ok()) return Fail(std::string("libcurl could not be initialised"));
    if (text.find('\0') != std::string_view::npos) return Fail(std::string("The URL contains a NUL byte."));
    CurlUrl url(curl_url());
    if (!url) return Fail(std::string("out of memory"));
    // libcurl's own default scheme would be https; a typed host name means http.
    std::string owned = HasScheme(text) ? std::string() : std::string("http://");
    owned.append(text);
    CURLUcode set = curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME);
    if (set != CURLUE_OK) return Fail("The URL cannot be read: " + std::string(curl_url_strerror(set)));
    UrlParts parts;
    if (!GetPart(url.get(), CURLUPART_SCHEME, 0, parts.Scheme))
        return Fail(std::string("The URL has no scheme."));
    if (parts.Scheme != "http" && parts.Scheme != "https")
        return Fail("Only http:// and https:// addresses can be sent, not " + parts.Scheme + "://.");
    if (!GetPart(url.get(), CURLUPART_HOST, 0, parts.Host) || parts.Host.empty())
        return Fail(std::string("The URL names no host."));
    std::string port;
    if (!GetPart(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT, port)) return Fail(std::string("The URL has no port."));
    parts.Port = std::stoi(port);  // libcurl only returns 0 to 65535 in decimal
    std::string query;
    if (!GetPart(url.get(), CURLUPART_PATH, 0, parts.Path) || parts.Path.empty()) parts.Path.assign(1, '/');
    if (GetPart(url.get(), CURLUPART_QUERY, 0, query) && !query.empty()) parts.Path.append(1, '?').append(query);
    if (!GetPart(url.get(), CURLUPART_URL, 0, parts.Url)) return Fail(std::string("The URL cannot be read."));
    return parts;
}

}  // namespace corvane::http
