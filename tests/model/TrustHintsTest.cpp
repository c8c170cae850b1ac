#include "ui/model/TrustHints.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/registry/Registry.h"
#include "support/TestSupport.h"
#include "ui/model/Base64.h"

namespace corvane {
namespace {

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size())) ++n;
    return n;
}

TEST(TrustHints, RuntimeKinds) {
    struct Case {
        const char* name;
        RuntimeKind kind;
    } cases[] = {
        {"JAVAW.EXE", RuntimeKind::Java}, {"java", RuntimeKind::Java},      {"node", RuntimeKind::Node},
        {"python3", RuntimeKind::Python}, {"python3.11", RuntimeKind::Python}, {"curl.exe", RuntimeKind::Curl},
        {"openssl", RuntimeKind::OpenSsl}, {"java *32", RuntimeKind::Other}, {"firefox", RuntimeKind::Other},
        {"python3.", RuntimeKind::Other},  {"", RuntimeKind::Other},
    };
    for (const Case& c : cases) EXPECT_EQ(GetRuntimeKind(c.name), c.kind) << c.name;
}

TEST(TrustHints, UndecryptedText) {
    EXPECT_EQ(FormatUndecryptedHttpsText("curl", "example.com"),
              "HTTPS from curl to example.com was not decrypted and is missing from the session.");
    EXPECT_EQ(FormatUndecryptedHttpsText("", ""),
              "HTTPS from An application to  was not decrypted and is missing from the session.");
}

// The sentence says whose fault it was: the server's names the server, its
// reason and the service's remedy and never asks the application to trust
// anything; a refusal names the application and how long it passes through.
TEST(TrustHints, UndecryptedTextSaysWhoseFaultItWas) {
    struct Case {
        const char* name;
        UndecryptedCause cause;
        std::string text;
    };
    const Case cases[] = {
        {"the server's certificate",
         {kUndecryptedServerFault, 38883, "certificate verify failed: self-signed certificate", 0},
         "Corvane could not verify the server localhost:38883: self-signed certificate. To trust it, start the "
         "service with SSL_CERT_FILE (Why?)."},
        {"the server's handshake",
         {kUndecryptedServerFault, 8443, "the server closed the connection during the TLS handshake", 0},
         "Corvane could not verify the server localhost:8443: the server closed the connection during the TLS "
         "handshake. To trust it, start the service with SSL_CERT_FILE (Why?)."},
        {"the client refused, passed through",
         {kUndecryptedClientRefused, 443, "", 600000},
         "curl refused the Corvane certificate: its HTTPS to localhost:443 passes undecrypted for that exact "
         "command line, for 10 minutes."},
        {"the client refused, not passed through",
         {kUndecryptedClientRefused, 443, "", 0},
         "curl refused the Corvane certificate: its HTTPS to localhost:443 was not decrypted."},
        {"unknown", {}, "HTTPS from curl to localhost was not decrypted and is missing from the session."},
        {"the capture's own fault", {kUndecryptedCaptureFault, 443, "no certificate for the host", 0},
         "HTTPS from curl to localhost was not decrypted and is missing from the session."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FormatUndecryptedHttpsText("curl", "localhost", c.cause), c.text);
    }
    // An IPv6 address with its port is written as a client writes it.
    const UndecryptedCause refused{kUndecryptedClientRefused, 8443, "", 0};
    EXPECT_EQ(FormatUndecryptedHttpsText("curl", "::1", refused),
              "curl refused the Corvane certificate: its HTTPS to [::1]:8443 was not decrypted.");
    EXPECT_EQ(FormatUndecryptedHttpsText("curl", "[::1]", refused),
              "curl refused the Corvane certificate: its HTTPS to [::1]:8443 was not decrypted.");
    EXPECT_NE(BuildServerTrustInstructions("::1", 8443).find("-connect '[::1]:8443'"), std::string::npos)
        << BuildServerTrustInstructions("::1", 8443);
    struct Time {
        uint64_t ms;
        const char* text;
    };
    for (const Time& t : {Time{600000, "10 minutes"}, Time{60000, "1 minute"}, Time{45000, "45 seconds"},
                          Time{1000, "1 second"}, Time{90000, "90 seconds"}})
        EXPECT_EQ(FormatPassThroughTime(t.ms), t.text);
}

TEST(TrustHints, ServerTrustInstructionsNameTheServerAndTheServicesList) {
    const std::string text = BuildServerTrustInstructions("localhost", 38883);
    EXPECT_NE(text.find("openssl s_client -connect localhost:38883 -servername localhost"), std::string::npos) << text;
    EXPECT_NE(text.find("SSL_CERT_FILE=\"$HOME/corvane-upstream.pem\" scripts/run"), std::string::npos) << text;
    EXPECT_NE(text.find("DNS:localhost"), std::string::npos) << text;
    for (const char* client : {"CURL_CA_BUNDLE", "NODE_EXTRA_CA_CERTS", "REQUESTS_CA_BUNDLE", "restart the application"})
        EXPECT_EQ(text.find(client), std::string::npos) << client;
    // A name from the traffic is one shell word.
    EXPECT_NE(BuildServerTrustInstructions("a b;rm", 1).find("-connect 'a b;rm:1' -servername 'a b;rm'"),
              std::string::npos);
}

TEST(TrustHints, PemEncoding) {
    std::string der(1000, '\x5a');
    std::string pem = EncodeCertificatePem(der);
    const std::string begin = "-----BEGIN CERTIFICATE-----\r\n", end = "-----END CERTIFICATE-----\r\n";
    ASSERT_EQ(pem.rfind(begin, 0), 0u);
    ASSERT_EQ(pem.substr(pem.size() - end.size()), end);
    std::string body = pem.substr(begin.size(), pem.size() - begin.size() - end.size());
    EXPECT_EQ(Count(body, "\r\n"), 21u);
    EXPECT_EQ(body.size(), 1336u + 21 * 2);
    EXPECT_EQ(body.substr(64, 2), "\r\n");
    EXPECT_EQ(DecodeBase64(body).value(), der);
    EXPECT_EQ(EncodeCertificatePem(""), "");
}

TEST(TrustHints, PemPaths) {
    EXPECT_EQ(GetPemExportPath("C:\\a.b\\cert"), "C:\\a.b\\cert.pem");
    EXPECT_EQ(GetPemExportPath("C:\\x\\ca.cer"), "C:\\x\\ca.pem");
    EXPECT_EQ(GetPemExportPath("/var/lib/corvane.d/cert"), "/var/lib/corvane.d/cert.pem");
    EXPECT_EQ(GetPemExportPath(""), "");
    test::TempDir dir;
    test::ScopedEnv data("CORVANE_DATA_DIR", dir.path());
    EXPECT_EQ(GetUserPemExportPath("/var/lib/corvane/Cert/SSL/CORVANE CA for DEBUG ONLY 3.cer"),
              dir / "CORVANE CA for DEBUG ONLY 3.pem");
}

TEST(TrustHints, ExportWritesReadableCopyOrNothing) {
    test::TempDir dir;
    test::WriteFile(dir / "ca.cer", std::string(300, '\x30'));
    ASSERT_TRUE(ExportCertificateAsPem(dir / "ca.cer", dir / "ca.pem"));
    EXPECT_EQ(test::ReadFile(dir / "ca.pem"), EncodeCertificatePem(std::string(300, '\x30')));
    struct stat st {};
    ASSERT_EQ(stat((dir / "ca.pem").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    test::WriteFile(dir / "big.cer", std::string((1u << 20) + 1, 'x'));
    test::WriteFile(dir / "empty.cer", "");
    for (const char* source : {"big.cer", "empty.cer", "missing.cer"}) {
        SCOPED_TRACE(source);
        EXPECT_FALSE(ExportCertificateAsPem(dir / source, dir / "out.pem"));
        EXPECT_FALSE(std::filesystem::exists(dir / "out.pem"));
    }
    EXPECT_FALSE(ExportCertificateAsPem(dir / "ca.cer", dir / "no/such/folder.pem"));
    EXPECT_FALSE(ExportCertificateAsPem("", dir / "x.pem"));
}

TEST(TrustHints, Instructions) {
    const std::string c = "/var/lib/corvane/ca.cer", p = "/home/u/.local/share/Corvane/ca.pem";
    std::string python = BuildCaTrustInstructions(RuntimeKind::Python, c, p);
    EXPECT_EQ(Count(python, p), 2u);
    EXPECT_NE(python.find("REQUESTS_CA_BUNDLE=" + p), std::string::npos);

    std::string java = BuildCaTrustInstructions(RuntimeKind::Java, c, "");
    EXPECT_NE(java.find("-storepass brimfern -importcert -trustcacerts -alias corvane -file " + c), std::string::npos);
    TrustHintSettings custom;
    custom.JavaStorePassword = "it's secret";
    EXPECT_NE(BuildCaTrustInstructions(RuntimeKind::Java, c, p, custom).find("-storepass 'it'\\''s secret'"),
              std::string::npos);

    std::string general = BuildCaTrustInstructions(RuntimeKind::Other, c, p);
    EXPECT_EQ(Count(general, c), 2u);
    EXPECT_NE(general.find("update-ca-certificates"), std::string::npos);
    EXPECT_NE(general.find("certutil -d sql:$HOME/.pki/nssdb"), std::string::npos);
    EXPECT_NE(general.find("Node.js  NODE_EXTRA_CA_CERTS=" + p), std::string::npos);
    std::string noPem = BuildCaTrustInstructions(RuntimeKind::Node, c, "");
    EXPECT_EQ(noPem, BuildCaTrustInstructions(RuntimeKind::Other, c, ""));
    EXPECT_EQ(noPem.find("NODE_EXTRA_CA_CERTS"), std::string::npos);

    EXPECT_EQ(BuildCaTrustInstructions(RuntimeKind::Curl, c, "/a b/ca.pem"),
              "Set this environment variable and start the application again:\r\n\r\nCURL_CA_BUNDLE='/a b/ca.pem'");
}

TEST(TrustHints, DialogTextExportsIntoTheUsersDataFolder) {
    test::TempDir dir;
    test::ScopedEnv data("CORVANE_DATA_DIR", dir / "data");
    test::WriteFile(dir / "ca.cer", std::string(100, '\x30'));
    std::string text = BuildUndecryptedTrafficInstructions("node", dir / "ca.cer", {});
    EXPECT_NE(text.find("NODE_EXTRA_CA_CERTS=" + dir / "data/ca.pem"), std::string::npos) << text;
    EXPECT_TRUE(std::filesystem::exists(dir / "data/ca.pem"));
    // Without a certificate there is no copy: general text, no PEM lines.
    std::string fallback = BuildUndecryptedTrafficInstructions("node", dir / "missing.cer", {});
    EXPECT_EQ(fallback.find("NODE_EXTRA_CA_CERTS"), std::string::npos);
}

TEST(TrustHints, StorePasswordSetting) {
    test::TempDir dir;
    Registry profile(dir.path());
    EXPECT_EQ(LoadTrustHintSettings(profile).JavaStorePassword, "brimfern");
    ASSERT_TRUE(profile.Set(kTrustSettingsKey, kJavaStorePasswordValue, RegistryValue::String("changeit")).ok());
    EXPECT_EQ(LoadTrustHintSettings(profile).JavaStorePassword, "changeit");
}

}  // namespace
}  // namespace corvane
