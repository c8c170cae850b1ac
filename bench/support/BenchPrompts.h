#pragma once
// The boxes and pickers of a window under a benchmark: nobody is there to
// answer, so every picker is cancelled, nothing reaches the desktop or the
// clipboard, and each box gets one fixed answer (noted on standard error
// when the benchmark names itself, since a box there means something went
// wrong).

#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/gui/Prompts.h"

namespace corvane::bench {

class UnattendedPrompts final : public gui::Prompts {
public:
    explicit UnattendedPrompts(gui::BoxAnswer answer, const char* noteAs = nullptr) : answer_(answer), noteAs_(noteAs) {}

    gui::BoxAnswer ShowMessage(const std::string& text, gui::BoxIcon, gui::BoxButtons) override {
        if (noteAs_) std::fprintf(stderr, "%s: box: %s\n", noteAs_, text.c_str());
        return answer_;
    }
    std::optional<std::vector<std::string>> PickOpenFiles(const std::string&, const std::vector<gui::FileType>&,
                                                          bool) override {
        return std::nullopt;
    }
    std::optional<std::string> PickSaveFile(const std::string&, const std::string&,
                                            const std::vector<gui::FileType>&) override {
        return std::nullopt;
    }
    std::optional<std::string> PickFolder(const std::string&) override { return std::nullopt; }
    bool OpenWithDesktop(const std::string&) override { return false; }
    bool CopyText(const std::string&) override { return false; }

private:
    gui::BoxAnswer answer_;
    const char* noteAs_;
};

// Every box is answered OK at once (a question too) and each that tells
// something, asking nothing, is kept and noted on standard error as
// "noteAs: box: ...", so the run can tell what it said; the file pickers
// answer `file` when one is given, else they are cancelled.
class NotedPrompts final : public gui::Prompts {
public:
    explicit NotedPrompts(const char* noteAs, std::string file = {}) : noteAs_(noteAs), file_(std::move(file)) {}

    gui::BoxAnswer ShowMessage(const std::string& text, gui::BoxIcon, gui::BoxButtons buttons) override {
        if (buttons == gui::BoxButtons::Ok) {
            std::lock_guard lock(mutex_);
            boxes_.push_back(text);
            std::fprintf(stderr, "%s: box: %s\n", noteAs_, text.c_str());
        }
        return gui::BoxAnswer::Ok;
    }
    std::optional<std::vector<std::string>> PickOpenFiles(const std::string&, const std::vector<gui::FileType>&,
                                                          bool) override {
        if (file_.empty()) return std::nullopt;
        return std::vector<std::string>{file_};
    }
    std::optional<std::string> PickSaveFile(const std::string&, const std::string&,
                                            const std::vector<gui::FileType>&) override {
        if (file_.empty()) return std::nullopt;
        return file_;
    }
    std::optional<std::string> PickFolder(const std::string&) override { return std::nullopt; }
    bool OpenWithDesktop(const std::string&) override { return false; }
    bool CopyText(const std::string&) override { return false; }
    size_t Count() const {
        std::lock_guard lock(mutex_);
        return boxes_.size();
    }

private:
    const char* noteAs_;
    const std::string file_;
    mutable std::mutex mutex_;
    std::vector<std::string> boxes_;
};

}  // namespace corvane::bench
