#pragma once
// The composer's sender: one request over libcurl on the caller's (worker)
// thread, with progress texts for a status line. The answer is read to its
// end and dropped: the capture service records the exchange, and the user
// looks at it there. The sample traffic of the shell uses it too.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/base/Folders.h"
#include "platform/base/Result.h"
#include "platform/http/HttpTransfer.h"
#include "ui/tools/composer/ComposerSettings.h"

namespace corvane {

struct HttpRequestSpec {
    std::string Url;      // "http://" is put in front when it names no scheme
    std::string Method;   // an HTTP token, sent as written
    std::string Headers;  // "name: value" lines separated by CR LF
    std::string Body;
    int32_t ProtocolMode = 0;  // 0 automatic, 1 HTTP/1.1 only, 2 HTTP/2 required
};

// Status texts arrive on the sending thread; the pane moves them to its own.
using ComposerStatusSink = std::function<void(const std::string&)>;

// How this machine's traffic reaches the capture service, which is where the
// proxy mode 0 sends composed requests.
struct CaptureRoute {
    RunMode Mode = RunMode::Embedded;
    uint16_t ServiceProxyPort = 8866;
    // The service's root certificate (DER), trusted only on connections that
    // go through the service's proxy; empty when the service has made none.
    std::string ServiceRootCertificate;
};
// The route of this process: the run mode, the service's "ProxyPort" setting
// and the root certificate file in the service's data folder.
CaptureRoute CurrentCaptureRoute();

// What the settings make of the transfers of one send.
struct ComposerSession {
    std::string UserAgent;
    http::ProxyChoice Proxy;
    bool Redirect = true;
    bool Cookies = false;
    bool Auth = false;
};
// Fails with a text the status line can show when a manual proxy has no
// server or a port outside 1 to 65535.
Result<ComposerSession> OpenComposerSession(const ComposerSettings& settings, const CaptureRoute& route);

// "server:port" of the manual proxy.
std::string GetProxyText(const ComposerSettings& settings);

struct ComposerSendOptions {
    ComposerSettings Settings;
    CaptureRoute Route;
    http::TransferTimeouts Timeouts;
    const http::CancelToken* Cancel = nullptr;
};

// One send. Ok when a whole response arrived, whatever its status; on failure
// the result's text says why (GetLastErrorText) and, for refused input, names
// the bad method or header line. Nothing is written for refused input.
http::TransferResult SendComposerRequest(const HttpRequestSpec& spec, const ComposerSendOptions& options,
                                         const ComposerStatusSink& status = {});

// The final status of a finished transfer ("... Sent via HTTP/2."); false
// when no whole response arrived.
bool ReceiveComposerResponse(const http::TransferResult& result, const ComposerStatusSink& status);

// The text a failed send shows: the transfer's own, or "Error Code: %d".
std::string GetLastErrorText(const http::TransferResult& result);

// The header lines of the editor. Empty lines are skipped; a line that is
// not "name: value" with a token name, or that holds a lone CR or a NUL,
// fails with a text naming it.
Result<std::vector<http::HeaderLine>> ParseComposerHeaders(std::string_view text);

}  // namespace corvane
