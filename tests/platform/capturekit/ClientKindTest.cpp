// The kind of client a refused certificate is remembered for.

#include "platform/capturekit/ClientKind.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace corvane::kit {
namespace {

using namespace std::string_literals;

TEST(ClientKindTest, RunsThatTrustAnotherListAreAnotherKind) {
    const std::string plainEnv = "HOME=/h\0PATH=/bin\0"s;
    const std::string base = ClientKindFrom("curl", "curl\0https://localhost:38883/\0"s, plainEnv);
    struct Case {
        const char* name;
        std::string processName, commandLine, environment;
        bool same;
    };
    const Case cases[] = {
        {"the same command again", "curl", "curl\0https://localhost:38883/\0"s, plainEnv, true},
        {"other variables changed only", "curl", "curl\0https://localhost:38883/\0"s, "HOME=/x\0TOKEN=secret\0"s, true},
        {"another CA file on the command line", "curl", "curl\0--cacert\0/ca.pem\0https://localhost:38883/\0"s,
         plainEnv, false},
        {"SSL_CERT_FILE set", "curl", "curl\0https://localhost:38883/\0"s, plainEnv + "SSL_CERT_FILE=/ca.pem\0"s, false},
        {"CURL_CA_BUNDLE set", "curl", "curl\0https://localhost:38883/\0"s, "CURL_CA_BUNDLE=/ca.pem\0"s + plainEnv,
         false},
        {"NODE_EXTRA_CA_CERTS set", "curl", "curl\0https://localhost:38883/\0"s,
         plainEnv + "NODE_EXTRA_CA_CERTS=/ca.pem"s, false},
        // A name that only begins like a trust variable is not one.
        {"SSL_CERT_FILEX set", "curl", "curl\0https://localhost:38883/\0"s, plainEnv + "SSL_CERT_FILEX=/ca.pem\0"s,
         true},
        {"another program, same arguments", "wget", "curl\0https://localhost:38883/\0"s, plainEnv, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string kind = ClientKindFrom(c.processName, c.commandLine, c.environment);
        EXPECT_EQ(kind == base, c.same);
        // Nothing but the trust variables is kept.
        EXPECT_EQ(kind.find("secret"), std::string::npos);
    }
}

TEST(ClientKindTest, ReadsAProcessTableAndNeedsAKnownProcess) {
    test::TempDir proc;
    ASSERT_EQ(::mkdir((proc / "42").c_str(), 0755), 0);
    test::WriteFile(proc / "42/cmdline", "python3\0app.py\0"s);
    test::WriteFile(proc / "42/environ", "SSL_CERT_FILE=/ca.pem\0HOME=/h\0"s);
    EXPECT_EQ(ClientKindOf(42, "python3", proc.path()),
              ClientKindFrom("python3", "python3\0app.py\0"s, "SSL_CERT_FILE=/ca.pem\0"s));
    // The environment unreadable: the command line alone still tells runs apart.
    ASSERT_EQ(::unlink((proc / "42/environ").c_str()), 0);
    EXPECT_EQ(ClientKindOf(42, "python3", proc.path()), ClientKindFrom("python3", "python3\0app.py\0"s, ""));
    // No process, or one gone: no kind, so it is never passed through.
    EXPECT_EQ(ClientKindOf(0, "python3", proc.path()), "");
    EXPECT_EQ(ClientKindOf(43, "python3", proc.path()), "");
    // This very process, from the real table.
    EXPECT_NE(ClientKindOf(static_cast<uint32_t>(::getpid()), "capturekit_tests"), "");
}

}  // namespace
}  // namespace corvane::kit
