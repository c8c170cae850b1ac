#pragma once
// Test code: a request sink for the MCP socket server that answers without
// any protocol.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "platform/pipe/McpPipeServer.h"

namespace corvane::test {

// Replies "echo:<line>"; lines starting with "note" are notifications and get
// nothing; "block" waits until the test lets it go.
class EchoSink final : public McpPipeRequestSink {
public:
    std::shared_ptr<McpPipeConnection> OpenConnection() override {
        ++opened;
        return std::make_shared<McpPipeConnection>();
    }
    std::string HandleRequestLine(const std::shared_ptr<McpPipeConnection>&, const std::string& line) override {
        ++handled;
        if (line.rfind("note", 0) == 0) return {};
        if (line == "block") {
            std::unique_lock lock(mutex);
            ++blocked;
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
        }
        return "echo:" + line;
    }
    void Release() {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    std::atomic<int> opened{0};
    std::atomic<int> handled{0};
    std::mutex mutex;
    std::condition_variable changed;
    int blocked = 0;
    bool released = false;
};

}  // namespace corvane::test
