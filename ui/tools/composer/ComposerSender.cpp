#include "ui/tools/composer/ComposerSender.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "platform/http/HttpToken.h"
#include "platform/http/UrlParts.h"
#include "platform/registry/ProxyPortSetting.h"
#include "rules/SettingsStorage.h"
#include "ui/toolkit/AppHelpers.h"

namespace corvane {

namespace {

// A root certificate file is a few hundred bytes; anything far larger is not one.
constexpr off_t kRootCertificateFileLimit = 64 * 1024;
// Progress texts while the body arrives: at most ten a second.
constexpr auto kContentStatusInterval = std::chrono::milliseconds(100);

// A typed text shown in a message with its line breaks and NULs visible.
std::string Visible(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else if (c == '\0') out += "\\0";
        else out += c;
    }
    return out;
}

http::TransferResult Refused(CURLcode code, std::string text) {
    http::TransferResult result;
    result.Code = code;
    result.Text = std::move(text);
    return result;
}

bool IsLoopbackName(std::string_view host) {
    return host == "localhost" || host == "::1" || host == "[::1]" || host.substr(0, 4) == "127.";
}

bool IsProxyServerName(std::string_view host) {
    if (host.empty()) return false;
    for (char c : host) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= ' ' || u == 0x7F || c == '/' || c == '@' || c == '?' || c == '#' || c == '\\') return false;
    }
    return true;
}

std::string ReadRootCertificate(RunMode mode) {
    const std::string path = GetRootCertificateFilePath(mode);
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kRootCertificateFileLimit)
        return {};
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Turns what the transfer reports into the status line's texts.
class ComposerResponseProgress final : public http::TransferEvents {
public:
    explicit ComposerResponseProgress(const ComposerStatusSink& status) : status_(status) {}
    void OnResponseHeaders() override {
        if (status_) status_("Receiving response headers...");
    }
    void OnResponseBytes(size_t) override {
        if (!status_) return;
        const auto now = std::chrono::steady_clock::now();
        if (shown_ && now - last_ < kContentStatusInterval) return;
        shown_ = true;
        last_ = now;
        status_("Receiving response content...");
    }

private:
    const ComposerStatusSink& status_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point last_{};
};

}  // namespace

CaptureRoute CurrentCaptureRoute() {
    CaptureRoute route;
    route.Mode = ServiceRunMode();
    route.ServiceProxyPort = ReadProxyPortSetting();
    route.ServiceRootCertificate = ReadRootCertificate(route.Mode);
    return route;
}

std::string GetProxyText(const ComposerSettings& settings) {
    return settings.ProxyServer + ":" + std::to_string(settings.ProxyPort);
}

Result<ComposerSession> OpenComposerSession(const ComposerSettings& settings, const CaptureRoute& route) {
    ComposerSession session;
    session.UserAgent = GetAppUserAgent();
    session.Redirect = settings.Redirect != 0;
    session.Cookies = settings.Cookies != 0;
    session.Auth = settings.Auth != 0;
    if (settings.ProxyMode == 0) {
        if (route.Mode == RunMode::Embedded) {
            // This machine's traffic is captured by the service's own proxy.
            session.Proxy.Kind = http::ProxyKind::Explicit;
            session.Proxy.Host = "127.0.0.1";
            session.Proxy.Port = route.ServiceProxyPort;
            session.Proxy.ExtraRootCertificate = route.ServiceRootCertificate;
        } else {
            // Connections are redirected to the service by the system; the
            // environment's proxy, if any, is the machine's own choice.
            session.Proxy.Kind = http::ProxyKind::Environment;
        }
        return session;
    }
    if (settings.ProxyMode == 1) {
        session.Proxy.Kind = http::ProxyKind::None;
        return session;
    }
    if (!IsProxyServerName(settings.ProxyServer) || settings.ProxyPort < 1 || settings.ProxyPort > 65535)
        return Fail("The manual proxy \"" + Visible(GetProxyText(settings)) +
                    "\" cannot be used: it needs a server name and a port from 1 to 65535 (Options).");
    session.Proxy.Kind = http::ProxyKind::Explicit;
    session.Proxy.Host = settings.ProxyServer;
    session.Proxy.Port = static_cast<uint16_t>(settings.ProxyPort);
    if (IsLoopbackName(settings.ProxyServer) && session.Proxy.Port == route.ServiceProxyPort)
        session.Proxy.ExtraRootCertificate = route.ServiceRootCertificate;
    return session;
}

Result<std::vector<http::HeaderLine>> ParseComposerHeaders(std::string_view text) {
    std::vector<http::HeaderLine> lines;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        const size_t colon = line.find(':');
        std::string_view name = line.substr(0, colon);
        std::string_view value = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
        if (colon == std::string_view::npos || !http::IsHttpToken(name) || !http::IsHeaderValueText(value))
            return Fail("The header line is not valid: " + Visible(line));
        lines.push_back({std::string(name), std::string(value)});
    }
    return lines;
}

http::TransferResult SendComposerRequest(const HttpRequestSpec& spec, const ComposerSendOptions& options,
                                         const ComposerStatusSink& status) {
    if (!http::IsHttpToken(spec.Method))
        return Refused(CURLE_BAD_FUNCTION_ARGUMENT, "The method is not valid: " + Visible(spec.Method));
    Result<std::vector<http::HeaderLine>> headers = ParseComposerHeaders(spec.Headers);
    if (!headers) return Refused(CURLE_BAD_FUNCTION_ARGUMENT, headers.error());
    Result<http::UrlParts> url = http::SplitHttpUrl(spec.Url);
    if (!url) return Refused(CURLE_URL_MALFORMAT, url.error());
    if (status) status("Connecting " + url.value().Host + " ...");
    Result<ComposerSession> session = OpenComposerSession(options.Settings, options.Route);
    if (!session) return Refused(CURLE_COULDNT_RESOLVE_PROXY, session.error());

    http::TransferRequest request;
    request.Url = url.value().Url;
    request.Method = spec.Method;
    request.Headers = std::move(headers.value());
    request.Body = spec.Body;
    request.UserAgent = session.value().UserAgent;
    request.FollowRedirects = session.value().Redirect;
    request.Cookies = session.value().Cookies;
    request.NegotiateAuth = session.value().Auth;
    request.Proxy = session.value().Proxy;
    request.Timeouts = options.Timeouts;
    request.Version = spec.ProtocolMode == 1   ? http::HttpVersionMode::Http11
                      : spec.ProtocolMode == 2 ? http::HttpVersionMode::Http2Required
                                               : http::HttpVersionMode::Automatic;
    if (status) status("Sending request headers...");
    if (status) status("Sending request content...");
    ComposerResponseProgress progress(status);
    http::TransferResult result = http::PerformTransfer(request, &progress, options.Cancel);
    ReceiveComposerResponse(result, status);
    return result;
}

bool ReceiveComposerResponse(const http::TransferResult& result, const ComposerStatusSink& status) {
    if (!result.Ok) return false;
    if (status)
        status(std::string("Finished receiving response. Sent via ") + (result.Http2 ? "HTTP/2" : "HTTP/1.1") + ".");
    return true;
}

std::string GetLastErrorText(const http::TransferResult& result) {
    if (result.Ok) return {};
    if (!result.Text.empty()) return result.Text;
    char text[32];
    std::snprintf(text, sizeof text, "Error Code: %d", static_cast<int>(result.Code));
    return text;
}

}  // namespace corvane
