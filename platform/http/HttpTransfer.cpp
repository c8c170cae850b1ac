#include "platform/http/HttpTransfer.h"

#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/http/CurlHandles.h"
#include "platform/http/HttpToken.h"
#include "platform/http/UrlParts.h"

namespace corvane::http {

namespace {

struct X509Free {
    void operator()(X509* cert) const noexcept { X509_free(cert); }
};
using X509Owned = std::unique_ptr<X509, X509Free>;
struct BioFree {
    void operator()(BIO* bio) const noexcept { BIO_free(bio); }
};

constexpr long kReceiveBufferBytes = 128 * 1024;

// What the callbacks of one transfer share; lives on the transfer's stack.
struct TransferState {
    TransferEvents* events = nullptr;
    const CancelToken* cancel = nullptr;
    X509* extraRoot = nullptr;
    bool requireHttp2 = false;
    bool lastHandshakeChoseH2 = false;
    bool refusedWithoutHttp2 = false;
    uint64_t bodyBytes = 0;
};

X509Owned ReadCertificate(const std::string& bytes) {
    const auto* der = reinterpret_cast<const unsigned char*>(bytes.data());
    if (X509* cert = d2i_X509(nullptr, &der, static_cast<long>(bytes.size()))) return X509Owned(cert);
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
    if (!bio) return nullptr;
    return X509Owned(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

// Notes which protocol each TLS handshake of the transfer settled on, for the
// check that HTTP/2 was chosen before anything is written.
void OnTlsInfo(const SSL* ssl, int where, int) noexcept {
    if (!(where & SSL_CB_HANDSHAKE_DONE)) return;
    auto* state = static_cast<TransferState*>(
        SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), CurlGlobal::Instance().ContextSlot()));
    if (!state) return;
    const unsigned char* alpn = nullptr;
    unsigned length = 0;
    SSL_get0_alpn_selected(ssl, &alpn, &length);
    state->lastHandshakeChoseH2 = length == 2 && std::memcmp(alpn, "h2", 2) == 0;
}

CURLcode OnSslContext(CURL*, void* context, void* user) noexcept {
    auto* state = static_cast<TransferState*>(user);
    auto* ctx = static_cast<SSL_CTX*>(context);
    // libcurl makes a context per connection, so the additions below never
    // reach another transfer.
    if (SSL_CTX_set_ex_data(ctx, CurlGlobal::Instance().ContextSlot(), state) != 1) return CURLE_SSL_CERTPROBLEM;
    SSL_CTX_set_info_callback(ctx, OnTlsInfo);
    if (state->extraRoot) {
        // Added to the store the system's roots were loaded into, never in
        // their place. A root already there is no failure.
        X509_STORE* store = SSL_CTX_get_cert_store(ctx);
        if (!store || X509_STORE_add_cert(store, state->extraRoot) != 1) return CURLE_SSL_CACERT_BADFILE;
    }
    return CURLE_OK;
}

int OnBeforeRequest(void* user, char*, char*, int, int) noexcept {
    auto* state = static_cast<TransferState*>(user);
    if (state->requireHttp2 && !state->lastHandshakeChoseH2) {
        state->refusedWithoutHttp2 = true;
        return CURL_PREREQFUNC_ABORT;
    }
    return CURL_PREREQFUNC_OK;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept {
    auto* state = static_cast<TransferState*>(user);
    return state->cancel && state->cancel->Cancelled() ? 1 : 0;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) noexcept {
    auto* state = static_cast<TransferState*>(user);
    const size_t length = size * count;
    if (length >= 5 && std::memcmp(data, "HTTP/", 5) == 0 && state->events) {
        try {
            state->events->OnResponseHeaders();
        } catch (...) {
            return 0;  // libcurl ends the transfer with a write error
        }
    }
    return length;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) noexcept {
    auto* state = static_cast<TransferState*>(user);
    const size_t length = size * count;
    state->bodyBytes += length;
    if (state->events) {
        try {
            state->events->OnResponseBytes(length);
            if (!state->events->OnResponseData(data, length)) return 0;
        } catch (...) {
            return 0;
        }
    }
    return length;
}

TransferResult Failure(CURLcode code, std::string text) {
    TransferResult result;
    result.Code = code;
    result.Text = std::move(text);
    return result;
}

// libcurl's text for the code, followed by the detail of its error buffer.
std::string DescribeFailure(CURLcode code, const char* detail) {
    std::string text = curl_easy_strerror(code);
    if (detail && *detail) {
        std::string_view d(detail);
        while (!d.empty() && (d.back() == '\n' || d.back() == '\r')) d.remove_suffix(1);
        if (!d.empty()) text += ": " + std::string(d);
    }
    return text;
}

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && curl_strnequal(a.data(), b.data(), a.size());
}

// An IPv6 literal keeps its brackets in the proxy's address.
std::string ProxyAddress(const ProxyChoice& proxy) {
    const bool bare6 = proxy.Host.find(':') != std::string::npos && proxy.Host.front() != '[';
    return "http://" + (bare6 ? "[" + proxy.Host + "]" : proxy.Host) + ":" + std::to_string(proxy.Port);
}

std::string EnvironmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

}  // namespace

TransferResult PerformTransfer(const TransferRequest& request, TransferEvents* events, const CancelToken* cancel) {
    if (!CurlGlobal::Instance().ok()) return Failure(CURLE_FAILED_INIT, "libcurl could not be initialised.");
    if (!IsHttpToken(request.Method))
        return Failure(CURLE_BAD_FUNCTION_ARGUMENT, "The method is not a valid HTTP token: " + request.Method);
    for (const HeaderLine& header : request.Headers) {
        if (!IsHttpToken(header.Name) || !IsHeaderValueText(header.Value))
            return Failure(CURLE_BAD_FUNCTION_ARGUMENT, "The header line is not valid: " + header.Name + ": " +
                                                            header.Value);
    }
    Result<UrlParts> url = SplitHttpUrl(request.Url);
    if (!url) return Failure(CURLE_URL_MALFORMAT, url.error());
    if (request.Version == HttpVersionMode::Http2Required && url.value().Scheme != "https")
        return Failure(CURLE_HTTP2, "HTTP/2 is required, and it is only offered over https://.");

    if (request.Proxy.Kind == ProxyKind::Explicit && (request.Proxy.Host.empty() || request.Proxy.Port == 0))
        return Failure(CURLE_COULDNT_RESOLVE_PROXY, "The proxy needs a server name and a port from 1 to 65535.");

    TransferState state;
    state.events = events;
    state.cancel = cancel;
    state.requireHttp2 = request.Version == HttpVersionMode::Http2Required;
    X509Owned extraRoot;
    if (request.Proxy.Kind == ProxyKind::Explicit && !request.Proxy.ExtraRootCertificate.empty()) {
        extraRoot = ReadCertificate(request.Proxy.ExtraRootCertificate);
        if (!extraRoot) return Failure(CURLE_SSL_CACERT_BADFILE, "The capture service's root certificate cannot be read.");
        state.extraRoot = extraRoot.get();
    }

    CurlEasy easy = CurlGlobal::Instance().MakeEasy();
    if (!easy) return Failure(CURLE_FAILED_INIT, "libcurl could not make a transfer.");
    CURL* h = easy.get();
    char errorBuffer[CURL_ERROR_SIZE] = {};
    CurlSlist headers;
    bool userContentType = false;
    bool listOk = true;
    for (const HeaderLine& header : request.Headers) {
        if (SameName(header.Name, "Expect")) continue;
        if (SameName(header.Name, "Content-Type")) userContentType = true;
        // "Name;" is libcurl's spelling of a line with an empty value; "Name:"
        // would remove the line.
        listOk &= headers.Append(header.Value.empty() ? header.Name + ";" : header.Name + ": " + header.Value);
    }
    // No "Expect: 100-continue" pause, and no form type for a body the user
    // gave none.
    listOk &= headers.Append("Expect:");
    if (!userContentType) listOk &= headers.Append("Content-Type:");
    if (!listOk) return Failure(CURLE_OUT_OF_MEMORY, "Out of memory.");

    CURLcode set = CURLE_OK;
    auto opt = [&](CURLoption option, auto value) {
        if (set == CURLE_OK) set = curl_easy_setopt(h, option, value);
    };
    opt(CURLOPT_ERRORBUFFER, errorBuffer);
    opt(CURLOPT_URL, url.value().Url.c_str());
    opt(CURLOPT_PROTOCOLS_STR, "http,https");
    opt(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    opt(CURLOPT_NOSIGNAL, 1L);
    opt(CURLOPT_SSL_VERIFYPEER, 1L);
    opt(CURLOPT_SSL_VERIFYHOST, 2L);
    opt(CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
    opt(CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
    const std::string certFile = EnvironmentValue("SSL_CERT_FILE");
    const std::string certDir = EnvironmentValue("SSL_CERT_DIR");
    if (!certFile.empty()) opt(CURLOPT_CAINFO, certFile.c_str());
    if (!certDir.empty()) opt(CURLOPT_CAPATH, certDir.c_str());
    if (state.extraRoot) opt(CURLOPT_CA_CACHE_TIMEOUT, 0L);  // a store of this transfer's own
    opt(CURLOPT_SSL_CTX_FUNCTION, OnSslContext);
    opt(CURLOPT_SSL_CTX_DATA, &state);
    opt(CURLOPT_PREREQFUNCTION, OnBeforeRequest);
    opt(CURLOPT_PREREQDATA, &state);
    opt(CURLOPT_NOPROGRESS, 0L);
    opt(CURLOPT_XFERINFOFUNCTION, OnProgress);
    opt(CURLOPT_XFERINFODATA, &state);
    opt(CURLOPT_HEADERFUNCTION, OnHeader);
    opt(CURLOPT_HEADERDATA, &state);
    opt(CURLOPT_WRITEFUNCTION, OnBody);
    opt(CURLOPT_WRITEDATA, &state);
    // Larger reads than libcurl's 16 KiB default keep a fast download from
    // being paid for in calls; the body is still dropped piece by piece.
    opt(CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    opt(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.Timeouts.Connect.count()));
    opt(CURLOPT_LOW_SPEED_LIMIT, request.Timeouts.LowSpeedBytes);
    opt(CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.Timeouts.LowSpeedWindow.count()));
    if (request.Timeouts.Total.count() > 0) opt(CURLOPT_TIMEOUT_MS, static_cast<long>(request.Timeouts.Total.count()));
    opt(CURLOPT_USERAGENT, request.UserAgent.c_str());
    opt(CURLOPT_HTTPHEADER, headers.get());
    opt(CURLOPT_FOLLOWLOCATION, request.FollowRedirects ? 1L : 0L);
    opt(CURLOPT_MAXREDIRS, kMaxRedirects);
    opt(CURLOPT_UNRESTRICTED_AUTH, 0L);
    if (request.Cookies) opt(CURLOPT_COOKIEFILE, "");
    if (request.NegotiateAuth) {
        opt(CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_NEGOTIATE));
        opt(CURLOPT_USERPWD, ":");  // the user's own ticket, no typed password
    }
    switch (request.Version) {
        case HttpVersionMode::Http11: opt(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)); break;
        case HttpVersionMode::Automatic:
        case HttpVersionMode::Http2Required:
            opt(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
            break;
    }
    const std::string proxyText = request.Proxy.Kind == ProxyKind::Explicit ? ProxyAddress(request.Proxy) : std::string();
    switch (request.Proxy.Kind) {
        case ProxyKind::Environment: break;
        case ProxyKind::None: opt(CURLOPT_PROXY, ""); break;
        case ProxyKind::Explicit:
            opt(CURLOPT_PROXY, proxyText.c_str());
            opt(CURLOPT_NOPROXY, "");  // every host goes through it, loopback ones too
            break;
    }
    if (request.Method == "HEAD") {
        opt(CURLOPT_NOBODY, 1L);
    } else if (request.Method == "GET" && request.Body.empty()) {
        opt(CURLOPT_HTTPGET, 1L);
    } else {
        opt(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.Body.size()));
        opt(CURLOPT_POSTFIELDS, request.Body.data());
        // POST keeps libcurl's own handling, which turns into GET after a
        // 301, 302 or 303 as browsers do; every other verb is kept as typed.
        if (request.Method != "POST") opt(CURLOPT_CUSTOMREQUEST, request.Method.c_str());
    }
    if (set != CURLE_OK) return Failure(set, DescribeFailure(set, errorBuffer));

    CURLcode code = curl_easy_perform(h);
    TransferResult result;
    result.Code = code;
    result.BodyBytes = state.bodyBytes;
    long version = 0;
    curl_easy_getinfo(h, CURLINFO_HTTP_VERSION, &version);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &result.Status);
    result.Http2 = version == CURL_HTTP_VERSION_2_0;
    if (code == CURLE_OK) {
        result.Ok = true;
        return result;
    }
    if (state.refusedWithoutHttp2)
        result.Text = "HTTP/2 is required, and the server did not choose it; nothing was sent.";
    else if (code == CURLE_ABORTED_BY_CALLBACK && cancel && cancel->Cancelled())
        result.Text = "The transfer was cancelled.";
    else
        result.Text = DescribeFailure(code, errorBuffer);
    return result;
}

}  // namespace corvane::http
