#pragma once
// The main frame's MCP pieces in one place: the service over the frame's
// store (started at creation when "McpServerEnabled" is on, deleted with its
// body files at shutdown), the on/off and settings commands, and what the
// status bar shows of it.

#include <functional>
#include <memory>
#include <vector>

#include "ui/mcp/McpUiService.h"

class wxWindow;

namespace corvane {

namespace gui { class Prompts; }
struct StatusBarInput;

class McpFrameHost {
public:
    // `paused` reads the frame's capture state; `toolCalled` runs on the
    // frame's thread after every tool call.
    McpFrameHost(TransactionStore& store, UiDispatcher& ui, Registry& settings, std::function<bool()> paused,
                 std::function<void()> toolCalled);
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
    // A cleared session counts its calls from 0.
    void ResetCalls();
    CMcpUiService* Service() const { return service_.get(); }
    // The copy-as-cURL command: the records' command lines, as export_as_curl
    // gives them, on the clipboard; nothing without records.
    static void CopyAsCurl(const std::vector<TransactionRecord*>& records, gui::Prompts& prompts);

private:
    Registry& settings_;
    StoreMcpSession session_;
    std::unique_ptr<CMcpUiService> service_;
};

}  // namespace corvane
