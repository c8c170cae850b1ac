#pragma once
// Shared pieces of the TLS tests: one root and one leaf cache per process
// (key generation is the slow part), a CA bundle file that trusts the root,
// and a loop that moves bytes between two in-memory sessions.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/tls/LeafCertificateCache.h"
#include "platform/tls/RootCertificateAuthority.h"
#include "platform/tls/TlsSession.h"
#include "support/TestSupport.h"

namespace corvane::tls::test {

struct TestCa {
    std::shared_ptr<const RootCertificateAuthority> root;
    std::unique_ptr<LeafCertificateCache> leaves;
};

inline TestCa MakeTestCa() {
    auto root = RootCertificateAuthority::CreateInMemory();
    if (!root) {
        ADD_FAILURE() << root.error();
        return {};
    }
    auto cache = LeafCertificateCache::Create(root.value());
    if (!cache) {
        ADD_FAILURE() << cache.error();
        return {};
    }
    return TestCa{root.value(), std::move(cache.value())};
}

// The process-wide trusted test CA.
inline TestCa& TrustedCa() {
    static TestCa ca = MakeTestCa();
    return ca;
}

// Moves bytes both ways until neither side has anything to send. Returns
// false if either side failed (its error goes to *error when given).
inline bool Exchange(TlsSession& client, TlsSession& server, std::string* clientError = nullptr,
                     std::string* serverError = nullptr) {
    for (int round = 0; round < 64; ++round) {
        std::string toServer = client.TakeCiphertext();
        std::string toClient = server.TakeCiphertext();
        if (toServer.empty() && toClient.empty()) return true;
        if (!toServer.empty() && server.State() != TlsState::Failed) {
            auto st = server.FeedCiphertext(toServer);
            if (!st) {
                if (serverError) *serverError = st.error().message;
                // Deliver the alert, then stop.
                std::string alert = server.TakeCiphertext();
                if (!alert.empty() && client.State() != TlsState::Failed) {
                    auto cst = client.FeedCiphertext(alert);
                    if (!cst && clientError) *clientError = cst.error().message;
                }
                return false;
            }
        }
        if (!toClient.empty() && client.State() != TlsState::Failed) {
            auto st = client.FeedCiphertext(toClient);
            if (!st) {
                if (clientError) *clientError = st.error().message;
                std::string alert = client.TakeCiphertext();
                if (!alert.empty() && server.State() != TlsState::Failed) {
                    auto sst = server.FeedCiphertext(alert);
                    if (!sst && serverError) *serverError = sst.error().message;
                }
                return false;
            }
        }
    }
    ADD_FAILURE() << "sessions kept talking";
    return false;
}

}  // namespace corvane::tls::test
