#pragma once
// What the benchmarks that drive the real main window in their own process
// share: the real service beside them, the toolkit's loop turned while they
// wait, and the private memory the program's memory guard reads.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include <wx/evtloop.h>
#include <wx/timer.h>

#include "bench/support/BenchSupport.h"
#include "ipc/IpcController.h"
#include "platform/gui/GuiApp.h"
#include "platform/gui/Prompts.h"
#include "platform/registry/Registry.h"
#include "support/TestSupport.h"
#include "ui/grids/gui/GridControl.h"
#include "ui/model/capture/TransactionStore.h"
#include "ui/shell/MainFrame.h"
#include "ui/shell/WxUiDispatcher.h"
#include "ui/tools/core/RulesStore.h"

namespace corvane::bench {

// The toolkit's own loop, as the program runs it, until `done` holds or
// `limit` passed; whether it holds.
inline bool RunLoopUntil(const std::function<bool()>& done, std::chrono::steady_clock::duration limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    if (done()) return true;
    wxGUIEventLoop loop;
    wxEventLoopActivator active(&loop);
    wxEvtHandler watcher;
    wxTimer check(&watcher);
    watcher.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (done() || std::chrono::steady_clock::now() >= until) loop.Exit();
    });
    check.Start(20);
    loop.Run();
    check.Stop();
    return done();
}

// The process's private memory in MiB, as the memory guard reads it; 0 when unreadable.
inline double PrivateMiB() {
    const auto bytes = ReadProcessPrivateBytes();
    return bytes ? static_cast<double>(*bytes) / (1024.0 * 1024.0) : 0;
}

// `url` fetched by curl through `proxy` while the loop turns, then whether it
// is a row of `frame`'s outgoing list within `limit`.
inline bool LiveRequestBecomesRow(CMainFrame& frame, const std::string& proxy, const std::string& url,
                                  std::chrono::steady_clock::duration limit) {
    std::atomic<bool> sent{false};
    std::thread one([&] {
        (void)CurlTransfer({"-o", "/dev/null"}, proxy, url);
        sent = true;
    });
    RunLoopUntil([&] { return sent.load(); }, std::chrono::seconds(120));
    one.join();
    const CGridControl* list = frame.Grid(kOutgoingGrid);
    return RunLoopUntil(
        [&] {
            for (int row = list ? list->ShownRowCount() - 1 : -1; row >= 0; --row)
                if (const TransactionRecord* r = list->RecordAt(row); r && r->Url == url) return true;
            return false;
        },
        limit);
}

// The service `serviceProgram` started on a free proxy port and the toolkit
// started for the window, then `body` with the proxy's URL, then the service
// stopped. False, said on standard error as "name: ...", when the service or
// the toolkit did not start.
inline bool WithServiceAndToolkit(const char* name, const char* serviceProgram,
                                  const std::function<void(const std::string& proxy)>& body) {
    const uint16_t proxyPort = test::FreePort();
    (void)Registry::ForHive(Hive::CurrentUser)
        .Set("SOFTWARE\\Quorbit\\Corvane\\Settings", "ProxyPort", RegistryValue::Dword(proxyPort));
    Child svc = Spawn({serviceProgram, "/run"}, {}, true);
    if (svc.pid <= 0 || !WaitListening(proxyPort, std::chrono::seconds(30))) {
        std::fprintf(stderr, "%s: the service did not start\n", name);
        return false;
    }
    bool started = false;
    {
        gui::ToolkitSession toolkit;
        started = toolkit.started();
        if (started)
            body("http://127.0.0.1:" + std::to_string(proxyPort));
        else
            std::fprintf(stderr, "%s: no display for the window\n", name);
    }
    TerminateAndRead(svc);
    return started;
}

// The real main window on the running service, as the program opens it,
// answered by `prompts`; closed, and the service let go, when this ends.
// frame() is none when the service could not be reached in 30 s or the
// window was not created.
class BenchFrame {
public:
    explicit BenchFrame(gui::Prompts& prompts)
        : client_(IPCControllerClient::Instance()),
          user_(Registry::ForHive(Hive::CurrentUser)),
          context_{client_, rules_, dispatcher_, prompts, user_, false, {}} {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        bool connected = false;
        while (!(connected = client_.Connect()) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!connected) return;
        connected_ = true;
        frame_ = new CMainFrame(context_);
        if (!frame_->CreateFrame()) {
            frame_->Destroy();
            frame_ = nullptr;
            return;
        }
        frame_->Show();
    }
    ~BenchFrame() {
        if (frame_) frame_->Close(true);
        gui::ProcessPendingEvents();
        if (connected_) client_.Disconnect();
    }
    BenchFrame(const BenchFrame&) = delete;
    BenchFrame& operator=(const BenchFrame&) = delete;
    CMainFrame* frame() const { return frame_; }

private:
    IPCControllerClient& client_;
    WxUiDispatcher dispatcher_;
    Registry user_;
    RulesStore rules_;
    ShellContext context_;
    bool connected_ = false;
    CMainFrame* frame_ = nullptr;
};

}  // namespace corvane::bench
