#include "ui/model/TrustHints.h"

#include "platform/base/AtomicFile.h"
#include "platform/base/Folders.h"
#include "platform/registry/Registry.h"
#include "ui/model/Base64.h"
#include "ui/model/TextUtil.h"

namespace corvane {
namespace {

constexpr size_t kMaxCertificateBytes = 1u << 20;
constexpr size_t kPemLineLength = 64;

struct RuntimeName {
    const char* name;
    RuntimeKind kind;
};

constexpr RuntimeName kRuntimeNames[] = {
    {"java.exe", RuntimeKind::Java},     {"javaw.exe", RuntimeKind::Java},     {"java", RuntimeKind::Java},
    {"node.exe", RuntimeKind::Node},     {"node", RuntimeKind::Node},          {"nodejs", RuntimeKind::Node},
    {"python.exe", RuntimeKind::Python}, {"pythonw.exe", RuntimeKind::Python}, {"python", RuntimeKind::Python},
    {"python3", RuntimeKind::Python},    {"curl.exe", RuntimeKind::Curl},      {"curl", RuntimeKind::Curl},
    {"openssl.exe", RuntimeKind::OpenSsl}, {"openssl", RuntimeKind::OpenSsl},
};

std::string KeytoolLine(std::string_view certificatePath, const TrustHintSettings& settings) {
    return "keytool -keystore \"$JAVA_HOME/lib/security/cacerts\" -storepass " +
           ShellQuote(settings.JavaStorePassword) + " -importcert -trustcacerts -alias corvane -file " +
           ShellQuote(certificatePath);
}

std::string FolderOf(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string(".") : std::string(path.substr(0, slash ? slash : 1));
}

}  // namespace

TrustHintSettings LoadTrustHintSettings(const Registry& userProfile) {
    TrustHintSettings settings;
    if (auto value = userProfile.Get(kTrustSettingsKey, kJavaStorePasswordValue)) {
        if (auto text = value->AsString(); text && !text->empty()) settings.JavaStorePassword = *text;
    }
    return settings;
}

RuntimeKind GetRuntimeKind(std::string_view processName) {
    std::string name = modeltext::Lower(processName);
    for (const RuntimeName& row : kRuntimeNames)
        if (name == row.name) return row.kind;
    // Versioned interpreters: python3.11, python3.12 ...
    if (name.rfind("python3.", 0) == 0 && name.size() > 8 &&
        name.find_first_not_of("0123456789", 8) == std::string::npos)
        return RuntimeKind::Python;
    return RuntimeKind::Other;
}

std::string FormatPassThroughTime(uint64_t ms) {
    const uint64_t seconds = ms / 1000;
    if (seconds >= 60 && seconds % 60 == 0) {
        const uint64_t minutes = seconds / 60;
        return std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes");
    }
    return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

namespace {

// HOST:PORT as a client writes it: an IPv6 address in brackets, so that its
// own colons are not read as the port's.
std::string ServerWithPort(std::string_view host, uint32_t port) {
    const bool ipv6 = host.find(':') != std::string_view::npos && host.front() != '[';
    return (ipv6 ? "[" + std::string(host) + "]" : std::string(host)) + ":" + std::to_string(port);
}

}  // namespace

std::string BuildServerTrustInstructions(std::string_view host, uint32_t port) {
    // Short lines: the box does not wrap, so that each command copies whole.
    const std::string server = ServerWithPort(host, port);
    return "Save the server's certificate (or its CA's) as server.pem:\r\n\r\n"
           "openssl s_client -connect " + ShellQuote(server) + " -servername " + ShellQuote(host) +
           " </dev/null \\\r\n  | openssl x509 > server.pem\r\n\r\n"
           "Add it to the usual list and start the service with that list:\r\n\r\n"
           "cat /etc/ssl/certs/ca-certificates.crt server.pem > \"$HOME/corvane-upstream.pem\"\r\n"
           "SSL_CERT_FILE=\"$HOME/corvane-upstream.pem\" scripts/run\r\n\r\n"
           "The certificate must name the address the clients ask for\r\n(subjectAltName DNS:" +
           std::string(host) + ").";
}

std::string FormatUndecryptedHttpsText(std::string_view application, std::string_view host,
                                       const UndecryptedCause& cause) {
    const std::string app = application.empty() ? std::string("An application") : std::string(application);
    const std::string server = ServerWithPort(host, cause.Port);
    // One line of the bar: the server or the application, the fault, and
    // the remedy or the time, before anything else.
    if (cause.Port != 0 && cause.Kind == kUndecryptedServerFault) {
        constexpr std::string_view kVerify = "certificate verify failed: ";
        std::string_view reason = cause.Reason;
        if (reason.substr(0, kVerify.size()) == kVerify) reason.remove_prefix(kVerify.size());
        std::string text = "Corvane could not verify the server " + server;
        if (!reason.empty()) text += ": " + std::string(reason);
        return text + ". To trust it, start the service with SSL_CERT_FILE (Why?).";
    }
    if (cause.Port != 0 && cause.Kind == kUndecryptedClientRefused) {
        if (cause.PassMs == 0)
            return app + " refused the Corvane certificate: its HTTPS to " + server + " was not decrypted.";
        // The engine passes through only that very command line (with its
        // trust settings); the same program run otherwise is intercepted.
        return app + " refused the Corvane certificate: its HTTPS to " + server +
               " passes undecrypted for that exact command line, for " +
               FormatPassThroughTime(cause.PassMs) + ".";
    }
    std::string text = "HTTPS from %APPLICATION% to %HOST% was not decrypted and is missing from the session.";
    if (size_t p = text.find("%APPLICATION%"); p != std::string::npos) text.replace(p, 13, app);
    if (size_t p = text.find("%HOST%"); p != std::string::npos) text.replace(p, 6, host);
    return text;
}

std::string EncodeCertificatePem(std::string_view der) {
    if (der.empty()) return {};
    std::string base64 = EncodeBase64(der);
    if (base64.empty()) return {};
    std::string pem = "-----BEGIN CERTIFICATE-----\r\n";
    for (size_t i = 0; i < base64.size(); i += kPemLineLength) {
        pem.append(base64, i, kPemLineLength);
        pem += "\r\n";
    }
    pem += "-----END CERTIFICATE-----\r\n";
    return pem;
}

std::string GetPemExportPath(std::string_view path) {
    if (path.empty()) return {};
    size_t dot = path.rfind('.');
    size_t sep = path.find_last_of("\\/");
    if (dot == std::string_view::npos || (sep != std::string_view::npos && dot < sep))
        return std::string(path) + ".pem";
    return std::string(path.substr(0, dot)) + ".pem";
}

std::string GetUserPemExportPath(std::string_view certificatePath) {
    std::string pem = GetPemExportPath(certificatePath);
    if (pem.empty()) return {};
    size_t sep = pem.find_last_of("\\/");
    std::string name = sep == std::string::npos ? pem : pem.substr(sep + 1);
    return JoinPath(DataFolder(RunMode::Embedded), name);
}

bool ExportCertificateAsPem(const std::string& source, const std::string& destination) {
    if (source.empty() || destination.empty()) return false;
    ReadFileOptions options;
    options.maxBytes = kMaxCertificateBytes;
    Result<std::string> der = ReadWholeFile(source, options);
    if (!der.ok()) return false;
    std::string pem = EncodeCertificatePem(der.value());
    if (pem.empty()) return false;
    // A certificate is public; other programs of the user must read the copy.
    AtomicWriteOptions write;
    write.mode = 0644;
    return ReplaceFileAtomically(destination, pem, write).ok();
}

std::string ShellQuote(std::string_view text) {
    bool plain = !text.empty();
    for (char c : text) {
        bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    std::string_view("_./-+:@%,=").find(c) != std::string_view::npos;
        if (!safe) plain = false;
    }
    return plain ? std::string(text) : SingleQuoteForShell(text);
}

std::string SingleQuoteForShell(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out.push_back(c);
    }
    return out + "'";
}

std::string BuildCaTrustInstructions(RuntimeKind kind, std::string_view c, std::string_view p,
                                     const TrustHintSettings& settings) {
    const std::string pem = ShellQuote(p);
    if (kind == RuntimeKind::Java)
        return "Import the certificate into the cacerts store of the Java runtime (JRE) the application runs on:"
               "\r\n\r\n" + KeytoolLine(c, settings);
    if (!p.empty()) {
        switch (kind) {
            case RuntimeKind::Node:
                return "Set this environment variable and start the application again:\r\n\r\nNODE_EXTRA_CA_CERTS=" +
                       pem;
            case RuntimeKind::Python:
                return "Set these environment variables and start the application again:\r\n\r\nSSL_CERT_FILE=" +
                       pem + "\r\nREQUESTS_CA_BUNDLE=" + pem;
            case RuntimeKind::Curl:
                return "Set this environment variable and start the application again:\r\n\r\nCURL_CA_BUNDLE=" + pem;
            case RuntimeKind::OpenSsl:
                return "Pass the certificate on the command line:\r\n\r\n-CAfile " + pem +
                       "\r\n\r\nOr set this environment variable and start the application again:\r\n\r\nSSL_CERT_FILE=" +
                       pem;
            default:
                break;
        }
    }
    std::string text =
        "This application does not use the system certificate store, and Corvane cannot tell which store it "
        "uses. Add this file to it:\r\n";
    text += c;
    text += "\r\n\r\nMost runtimes use one of the following:\r\n\r\n";
    text += "Java     " + KeytoolLine(c, settings);
    if (!p.empty()) {
        text += "\r\nNode.js  NODE_EXTRA_CA_CERTS=" + pem;
        text += "\r\nPython   SSL_CERT_FILE=" + pem;
        text += "\r\n         REQUESTS_CA_BUNDLE=" + pem;
        text += "\r\ncurl     CURL_CA_BUNDLE=" + pem;
        text += "\r\nOpenSSL  -CAfile " + pem;
        text += "\r\nSystem   sudo cp " + pem +
                " /usr/local/share/ca-certificates/corvane.crt && sudo update-ca-certificates";
        text += "\r\nNSS      certutil -d sql:$HOME/.pki/nssdb -A -t C,, -n corvane -i " + pem;
    }
    return text;
}

std::string BuildUndecryptedTrafficInstructions(std::string_view application, const std::string& certificatePath,
                                                const TrustHintSettings& settings) {
    std::string pem = GetUserPemExportPath(certificatePath);
    if (pem.empty() || !EnsureFolder(FolderOf(pem)).ok() || !ExportCertificateAsPem(certificatePath, pem))
        pem.clear();
    return BuildCaTrustInstructions(GetRuntimeKind(application), certificatePath, pem, settings);
}

}  // namespace corvane
