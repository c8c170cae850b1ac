#pragma once
// The main frame's MCP pieces in one place: the service over the frame's
// store (started at creation when "McpServerEnabled" is on, deleted with its
// body files at shutdown), the on/off and settings commands, and what the
// status bar shows of it.

#include <functional>
#include <memory>
#include <vector>

#include "rules/RuleRecords.h"
#include "ui/mcp/McpUiService.h"
#include "ui/model/capture/CaptureShell.h"
#include "ui/shell/core/UndecryptedHostList.h"

class wxWindow;

namespace corvane {

namespace gui { class Prompts; }
struct StatusBarInput;

// The main frame's part of diagnose_capture: the active profile's filter
// rules, their hits (ascending id, counts above 0, named by the profile), and
// the undecrypted hosts seen, which also says the detection ran.
void AddFrameDiagnostics(McpCaptureDiagnostics& d, const RulesProfile* profile, const RuleHitCounts& filterHits,
                         const std::vector<UndecryptedHostSample>& undecrypted);

class McpFrameHost {
public:
    // `paused` reads the frame's capture state; `toolCalled` runs on the
    // frame's thread after every tool call.
    McpFrameHost(TransactionStore& store, UiDispatcher& ui, Registry& settings, std::function<bool()> paused,
                 std::function<void()> toolCalled, std::function<void(McpCaptureDiagnostics&)> moreDiagnostics);
    ~McpFrameHost();

    // Stops serving and removes the body files it wrote.
    void Shutdown();
    // The on/off command: the setting flipped, serving started or stopped.
    void Toggle();
    // The settings command: the dialog, modal over `owner`.
    void ShowSettings(wxWindow* owner);
    bool Enabled() const;
    // "MCP: ON" or the calls since the session was cleared.
    void FillStatus(StatusBarInput& input) const;
    CMcpUiService* Service() const { return service_.get(); }
    // The bodies being written to files for clients now.
    McpBodyWrites BodyWrites() const { return service_ ? service_->BodyWrites() : McpBodyWrites{}; }
    void StopWork() {
        if (service_) service_->StopWork();
    }
    // The copy-as-cURL command: the records' command lines, as export_as_curl
    // gives them, on the clipboard; nothing without records.
    static void CopyAsCurl(const std::vector<TransactionRecord*>& records, gui::Prompts& prompts);

private:
    Registry& settings_;
    StoreMcpSession session_;
    std::unique_ptr<CMcpUiService> service_;
};

}  // namespace corvane
