#pragma once
// The real main frame in the test process beside the real service, for the
// window tests of the desktop program: the service started and connected,
// the frame created on it with the toolkit's dispatcher, the user's registry
// and scripted prompts, and an event loop turned while a test waits.

#include <gtest/gtest.h>
#include <wx/display.h>

#include <functional>
#include <memory>

#include "e2e/ServiceRoad.h"
#include "platform/gui/GuiApp.h"
#include "support/GuiTestSupport.h"
#include "support/ScriptedPrompts.h"
#include "rules/SettingsStorage.h"
#include "ui/grids/gui/GridControl.h"
#include "ui/shell/MainFrame.h"
#include "ui/shell/WxUiDispatcher.h"
#include "ui/shell/commands/RulesCommands.h"
#include "ui/shell/core/StartupRules.h"
#include "ui/tools/core/RulesExchange.h"
#include "ui/tools/core/RulesStore.h"
#include "ui/tools/core/SettingsDocumentSend.h"

namespace corvane::e2e {

class FrameRoad : public ServiceRoad {
protected:
    void SetUp() override {
        CORVANE_REQUIRE_DISPLAY();
        ServiceRoad::SetUp();
    }
    void TearDown() override {
        CloseFrame();
        ServiceRoad::TearDown();
    }

    // The service, its objects connected, and the frame created on them and
    // shown; `writer` takes the engine commands instead of the client's
    // command channel when given.
    void OpenFrame(EngineCommandSender::Writer writer = {}) {
        ASSERT_TRUE(StartService());
        ConnectFrame(std::move(writer));
    }

    // The frame publishing its rules as the program does: the settings.xml
    // of the service's folders pushed at start, the service's answers taken
    // by the rules exchange and every publish result handed to the frame.
    void OpenFrameWithRules() {
        ASSERT_TRUE(StartService());
        ConnectFrame({}, true);
    }

    // A new frame on the running service, as at the program's next start
    // after CloseFrame.
    void ConnectFrame(EngineCommandSender::Writer writer = {}, bool withRules = false) {
        IPCControllerClient& client = IPCControllerClient::Instance();
        ASSERT_TRUE(WaitUntil([&] { return client.Connect(); }, 30s));
        dispatcher_ = std::make_unique<WxUiDispatcher>();
        user_ = std::make_unique<Registry>(Registry::ForHive(Hive::CurrentUser));
        context_ = std::make_unique<ShellContext>(
            ShellContext{client, rules_, *dispatcher_, prompts, *user_, false, std::move(writer)});
        if (withRules) {
            queue_ = std::make_unique<IpcSettingsDocumentQueue>(client);
            exchange_ = std::make_unique<RulesExchange>(rules_, *queue_, *dispatcher_, exchangeHost_);
            exchange_->ReadServiceRulesFrom(GetSettingsFilePath(RunMode::Embedded));
            ASSERT_TRUE(client.HasSettingsResultChannel());
            client.StartObserver(kIpcSettingsResultChannel, exchange_->ResultObserver());
            ASSERT_TRUE(PushStartupRules(rules_, *queue_, GetSettingsFilePath(RunMode::Embedded), false).startupSent);
            publishing_ = std::make_unique<ExchangeCatalogPublishing>(*exchange_);
            context_->publishing = publishing_.get();
        }
        frame = new CMainFrame(*context_);
        exchangeHost_.frame = frame;
        ASSERT_TRUE(frame->CreateFrame());
        frame->Show();
        gui::ProcessPendingEvents();
    }

    void CloseFrame() {
        if (!frame) return;
        frame->Close(true);
        frame = nullptr;
        exchangeHost_.frame = nullptr;
        gui::ProcessPendingEvents();
        IPCControllerClient::Instance().Disconnect();
        exchange_.reset();
        dispatcher_.reset();
    }

    // Runs the event loop until `done` or the time is up; `done` once more at the end.
    bool Pump(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        return test::PumpUntil(done, limit);
    }

    // The frame with its rules, filling the screen as a maximised window does.
    void OpenOnTheScreen() {
        OpenFrameWithRules();
        if (HasFatalFailure()) return;
        const wxRect screen = wxDisplay(0u).GetGeometry();
        frame->SetSize(screen);
        ASSERT_TRUE(Pump([&] { return frame->GetSize() == screen.GetSize(); }, 10s))
            << "the frame is " << frame->GetSize().x << "x" << frame->GetSize().y << ", at least "
            << frame->GetMinSize().x << "x" << frame->GetMinSize().y;
    }

    CGridControl& Outgoing() { return *frame->Grid(kOutgoingGrid); }

    // The rules the frame works with (its active profile highlights the rows).
    RulesStore& Rules() { return rules_; }

    test::ScriptedPrompts prompts;
    CMainFrame* frame = nullptr;

private:
    // As the program forwards them.
    struct ExchangeHost final : RulesExchangeHost {
        explicit ExchangeHost(test::ScriptedPrompts& p) : prompts(p) {}
        void OnPublishResult(const RulesPublishResult& result) override {
            if (frame) frame->OnPublishResult(result);
        }
        void ShowRulesError(const std::string& text) override { prompts.ShowError(text); }
        void OnServiceRulesShown() override {
            if (frame) frame->ShowCatalogInPlace();
        }
        test::ScriptedPrompts& prompts;
        CMainFrame* frame = nullptr;
    };

    RulesStore rules_;
    ExchangeHost exchangeHost_{prompts};
    std::unique_ptr<IpcSettingsDocumentQueue> queue_;
    std::unique_ptr<RulesExchange> exchange_;
    std::unique_ptr<ExchangeCatalogPublishing> publishing_;
    std::unique_ptr<WxUiDispatcher> dispatcher_;
    std::unique_ptr<Registry> user_;
    std::unique_ptr<ShellContext> context_;
};

// A frame road whose tests drive traffic with curl and python3 peers: skipped
// where either is missing.
class CurlFrameRoad : public FrameRoad {
protected:
    void SetUp() override {
        FrameRoad::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        for (const char* program : {"curl", "/usr/bin/python3"})
            if (!ProgramExists(program)) GTEST_SKIP() << program << " is not installed (scripts/setup installs it)";
    }
};

}  // namespace corvane::e2e
