#pragma once
// A frame stand-in for the rule panes: records what they ask of it and
// answers sends as the test says.

#include <chrono>
#include <string>
#include <vector>

#include "ui/tools/rules/RulePaneHost.h"

namespace corvane::test {

class RecordingRulePaneHost : public RulePaneHost {
public:
    struct Message {
        std::string Text;
        MessageIcon Icon;
    };
    struct Notice {
        int Code;
        RuleKind Kind;
        int32_t RuleId;
        bool operator==(const Notice&) const = default;
    };
    struct EditorCall {
        int EditorId;
        RuleEditRequest Request;
    };

    void ShowMessage(std::string_view text, MessageIcon icon) override {
        messages.push_back({std::string(text), icon});
    }
    bool AskOkCancel(std::string_view text) override {
        questions.emplace_back(text);
        return answerOk;
    }
    bool SendCatalog() override {
        ++sends;
        return sendSucceeds;
    }
    void ResetBrowserConnections() override { ++resets; }
    void RulesChanged(int code, RuleKind kind, int32_t ruleId) override { notices.push_back({code, kind, ruleId}); }
    void EditRule(int editorId, const RuleEditRequest& request) override { edits.push_back({editorId, request}); }
    void RuleEditDone(int editorId, const RuleEditRequest& request) override { done.push_back({editorId, request}); }
    void RunCommand(int commandId) override { commands.push_back(commandId); }
    void ResetHits(int request) override { hitResets.push_back(request); }
    void RestartStatusTimer(std::chrono::milliseconds delay) override { timerRestarts.push_back(delay); }
    std::vector<std::string> SessionApplicationNames() override { return sessionApps; }
    bool PublishBusy() override { return busy; }
    void RulesProfilesChanged() override { ++profileChanges; }

    std::string LastMessage() const { return messages.empty() ? std::string() : messages.back().Text; }

    bool sendSucceeds = true;
    bool answerOk = true;
    bool busy = false;
    std::vector<std::string> sessionApps;

    std::vector<Message> messages;
    std::vector<std::string> questions;
    int sends = 0;
    int resets = 0;
    int profileChanges = 0;
    std::vector<Notice> notices;
    std::vector<EditorCall> edits;
    std::vector<EditorCall> done;
    std::vector<int> commands;
    std::vector<int> hitResets;
    std::vector<std::chrono::milliseconds> timerRestarts;
};

}  // namespace corvane::test
