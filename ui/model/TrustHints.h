#pragma once
// Trust hints for HTTPS the engine could not decrypt: the bar's sentence, and
// the details text telling the user how to make the application's runtime
// trust our root certificate, with a PEM copy of it written where the desktop
// user may write (their own data folder, not the service's).

#include <string>
#include <string_view>

#include "ipc/IpcRecords.h"

namespace corvane {

class Registry;

enum class RuntimeKind : int { Other = 0, Java = 1, Node = 2, Python = 3, Curl = 4, OpenSsl = 5 };

// The Java keystore password the keytool line names; a setting, not a
// built-in, so a site that changed its store password can say so.
inline constexpr char kTrustSettingsKey[] = "Software\\Quorbit\\Corvane\\Settings";
inline constexpr char kJavaStorePasswordValue[] = "JavaStorePassword";
inline constexpr char kDefaultJavaStorePassword[] = "brimfern";

struct TrustHintSettings {
    std::string JavaStorePassword = kDefaultJavaStorePassword;
};
TrustHintSettings LoadTrustHintSettings(const Registry& userProfile);

// Windows image names and their Linux counterparts ("java.exe", "java").
RuntimeKind GetRuntimeKind(std::string_view processName);
// The bar's sentence, by why the host went undecrypted: the server's own
// fault names the server, its reason and the service's remedy; a client's
// refusal names the application and how long its kind passes through; an
// unknown cause keeps the general sentence.
std::string FormatUndecryptedHttpsText(std::string_view application, std::string_view host,
                                       const UndecryptedCause& cause = {});
// "10 minutes", "1 minute", "45 seconds".
std::string FormatPassThroughTime(uint64_t ms);
// How to make the service trust a server's own certificate (the details
// dialog for a server's fault).
std::string BuildServerTrustInstructions(std::string_view host, uint32_t port);
std::string EncodeCertificatePem(std::string_view der);
std::string GetPemExportPath(std::string_view certificatePath);
// The PEM copy's place in the desktop user's data folder.
std::string GetUserPemExportPath(std::string_view certificatePath);
// Reads at most 1 MiB of DER, writes the PEM through a temporary file; false
// (and no destination file) on any failure.
bool ExportCertificateAsPem(const std::string& source, const std::string& destination);
std::string BuildCaTrustInstructions(RuntimeKind kind, std::string_view certificatePath, std::string_view pemPath,
                                     const TrustHintSettings& settings = {});

// The details dialog's text: exports the PEM copy (falling back to the
// general instructions without PEM lines when that fails) and picks the
// runtime from the application name.
std::string BuildUndecryptedTrafficInstructions(std::string_view application, const std::string& certificatePath,
                                                const TrustHintSettings& settings);

// A path as one word of a POSIX shell command line.
std::string ShellQuote(std::string_view text);
// Always in POSIX single quotes, an embedded quote written as '\''.
std::string SingleQuoteForShell(std::string_view text);

}  // namespace corvane
