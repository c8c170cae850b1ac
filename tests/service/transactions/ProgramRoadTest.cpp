// End to end: the real CorvaneSvc program as an explicit proxy, a client that
// holds the capture gate and reads the HttpTransaction channel as the desktop
// program does, curl sending requests through the proxy to a loopback server.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "ipc/IpcCodec.h"
#include "ipc/IpcController.h"
#include "ipc/IpcRecordSenders.h"
#include "platform/base/UniqueFd.h"
#include "platform/capturekit/LoopbackHttpServer.h"
#include "platform/capturekit/ProxyTestSupport.h"
#include "platform/ipc/IpcPlace.h"
#include "platform/registry/Registry.h"
#include "service/LogDiagnostic.h"
#include "support/ServiceRunFolders.h"
#include "support/TestSupport.h"

extern char** environ;

namespace corvane::test {
namespace {

using Steady = std::chrono::steady_clock;


bool Accepts(uint16_t port) {
    UniqueFd s(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return connect(s.get(), reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
}

// Every transaction message the reader thread delivers, decoded.
class TransactionReader final : public IIPCObserver {
public:
    void OnMessage(IpcBuffer& message) override {
        auto d = DecodeHttpTransactionMessage(message.data(), message.size());
        std::lock_guard lock(mutex_);
        if (!d.ok()) ++bad_;
        messages_.push_back(d.value);
        changed_.notify_all();
    }
    // Waits (bounded) until `done` holds for the messages so far; returns a copy.
    std::vector<HttpTransactionMessage> WaitUntil(
        const std::function<bool(const std::vector<HttpTransactionMessage>&)>& done) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(20), [&] { return done(messages_); });
        return messages_;
    }
    int bad() {
        std::lock_guard lock(mutex_);
        return bad_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<HttpTransactionMessage> messages_;
    int bad_ = 0;
};

template <class T>
std::vector<T> Of(const std::vector<HttpTransactionMessage>& all) {
    std::vector<T> out;
    for (const auto& m : all)
        if (const T* p = std::get_if<T>(&m)) out.push_back(*p);
    return out;
}

TEST(ProgramRoadTest, CurlThroughTheProxyBecomesTransactionsOnTheChannel) {
    const char* binaryDir = std::getenv("CORVANE_TEST_BINARY_DIR");
    ASSERT_NE(binaryDir, nullptr);
    const std::string program = std::string(binaryDir) + "/service/CorvaneSvc";
    ASSERT_TRUE(std::filesystem::exists(program)) << program;

    TempDir root;
    test::ServiceRunFolders folders(root);
    ASSERT_TRUE(folders.settingsStored);
    const uint16_t proxyPort = folders.proxyPort;

    pid_t pid = -1;
    const char* argv[] = {program.c_str(), "/run", nullptr};
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    auto stop = [&](int sig) {
        if (pid <= 0) return;
        ::kill(pid, sig);
        int status = 0;
        for (auto deadline = Steady::now() + std::chrono::seconds(10); Steady::now() < deadline;) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ::kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        pid = -1;
    };
    bool up = false;
    for (auto deadline = Steady::now() + std::chrono::seconds(20); !up && Steady::now() < deadline;) {
        up = std::filesystem::exists(root / "ipc/CorvaneIpcSettings_mem") && Accepts(proxyPort);
        if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!up) stop(SIGKILL);
    ASSERT_TRUE(up) << "the program did not come up";

    IPCControllerClient desktop;
    ASSERT_TRUE(desktop.Connect(IpcPlace::ForMode(RunMode::Embedded)));
    ASSERT_TRUE(desktop.gate().Acquire(500));
    TransactionReader reader;
    desktop.StartObserver(kIpcHttpTransactionChannel, reader);
    std::thread([&] { EXPECT_TRUE(SendEngineCommand(desktop, EngineCommand{9, 0, 0, "", ""})); }).join();

    LoopbackHttpServer server;
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
    auto curl = kit::test::RunProgram({"curl", "-s", "-S", "--max-time", "30", "-x",
                                       "http://127.0.0.1:" + std::to_string(proxyPort), "--compressed",
                                       base + "/bytes/300", "--data-binary", "a=1&b=2", base + "/echo",
                                       base + "/coded/gzip"});
    ASSERT_EQ(curl.exitCode, 0);
    EXPECT_EQ(curl.out, LoopbackHttpServer::PatternBytes(0, 300) + "a=1&b=2" + LoopbackHttpServer::CodedText());

    auto all = reader.WaitUntil([](const std::vector<HttpTransactionMessage>& m) {
        return Of<ResponseMessage>(m).size() >= 3 &&
               Of<ResponseDataMessage>(m).size() >= 3;  // every body part of the last answer follows its head
    });
    EXPECT_EQ(reader.bad(), 0);
    auto requests = Of<NewRequestMessage>(all);
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].Key.Id, 2u);
    EXPECT_EQ(requests[0].Url, base + "/bytes/300");
    EXPECT_EQ(requests[0].ProtocolVersion, 11u);
    EXPECT_EQ(requests[1].Url, base + "/echo");
    EXPECT_EQ(requests[2].Key.Id, 4u);
    auto responses = Of<ResponseMessage>(all);
    ASSERT_EQ(responses.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(responses[i].Key.Id, requests[i].Key.Id);
        EXPECT_EQ(responses[i].StatusCode, "200");
    }
    EXPECT_EQ(responses[2].ContentSizeUnzip, LoopbackHttpServer::CodedText().size());
    std::string posted;
    for (const auto& part : Of<RequestDataMessage>(all))
        if (part.Key.Id == requests[1].Key.Id) posted += part.Data;
    EXPECT_EQ(posted, "a=1&b=2");
    // The decoded text may still be arriving in parts: wait for all of it.
    all = reader.WaitUntil([&](const std::vector<HttpTransactionMessage>& m) {
        size_t got = 0;
        for (const auto& part : Of<ResponseDataMessage>(m))
            if (part.Key.Id == requests[2].Key.Id) got += part.Data.size();
        return got >= LoopbackHttpServer::CodedText().size();
    });
    std::string decoded;
    for (const auto& part : Of<ResponseDataMessage>(all))
        if (part.Key.Id == requests[2].Key.Id) decoded += part.Data;
    EXPECT_EQ(decoded, LoopbackHttpServer::CodedText());

    desktop.Disconnect();
    stop(SIGTERM);
}

}  // namespace
}  // namespace corvane::test
