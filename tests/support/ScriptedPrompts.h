#pragma once
// Answers the desktop program's boxes and pickers without a person: every
// question is noted, pickers answer what the test queued (nothing queued:
// cancelled), boxes answer `boxAnswer` unless a queued answer is waiting.

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/gui/Prompts.h"

namespace corvane::test {

class ScriptedPrompts final : public gui::Prompts {
public:
    struct Box {
        std::string text;
        gui::BoxIcon icon;
        gui::BoxButtons buttons;
    };
    struct Picker {
        std::string kind;   // "open", "save" or "folder"
        std::string title;  // the picker's title, or the folder it starts at
        std::string defaultName;
        std::vector<gui::FileType> types;
    };

    gui::BoxAnswer ShowMessage(const std::string& text, gui::BoxIcon icon, gui::BoxButtons buttons) override {
        boxes.push_back({text, icon, buttons});
        if (icon == gui::BoxIcon::Error) errors.push_back(text);
        if (beforeAnswer) beforeAnswer(text);
        if (!boxAnswers.empty()) {
            gui::BoxAnswer answer = boxAnswers.front();
            boxAnswers.pop_front();
            return answer;
        }
        return boxAnswer;
    }
    std::optional<std::vector<std::string>> PickOpenFiles(const std::string& title,
                                                          const std::vector<gui::FileType>& types, bool) override {
        pickers.push_back({"open", title, {}, types});
        return Next(openAnswers);
    }
    std::optional<std::string> PickSaveFile(const std::string& title, const std::string& defaultName,
                                            const std::vector<gui::FileType>& types) override {
        pickers.push_back({"save", title, defaultName, types});
        return Next(saveAnswers);
    }
    std::optional<std::string> PickFolder(const std::string& initial) override {
        pickers.push_back({"folder", initial, {}, {}});
        return Next(folderAnswers);
    }
    bool OpenWithDesktop(const std::string& pathOrUrl) override {
        opened.push_back(pathOrUrl);
        return openSucceeds;
    }
    bool CopyText(const std::string& text) override {
        clipboard.push_back(text);
        return true;
    }
    // A clipboard that takes bytes beside their text.
    gui::CopiedAs CopyBytes(const std::string& bytes) override {
        copiedBytes.push_back(bytes);
        return gui::CopiedAs::TextAndBytes;
    }

    // What was asked.
    std::vector<Box> boxes;
    std::vector<std::string> errors;
    std::vector<Picker> pickers;
    std::vector<std::string> opened;
    std::vector<std::string> clipboard;
    std::vector<std::string> copiedBytes;
    // What to answer.
    gui::BoxAnswer boxAnswer = gui::BoxAnswer::Ok;
    // Runs while a box stands, before it is answered (what happens meanwhile).
    std::function<void(const std::string& text)> beforeAnswer;
    std::deque<gui::BoxAnswer> boxAnswers;
    std::deque<std::optional<std::vector<std::string>>> openAnswers;
    std::deque<std::optional<std::string>> saveAnswers;
    std::deque<std::optional<std::string>> folderAnswers;
    bool openSucceeds = true;

private:
    template <typename T>
    static std::optional<T> Next(std::deque<std::optional<T>>& answers) {
        if (answers.empty()) return std::nullopt;
        std::optional<T> answer = std::move(answers.front());
        answers.pop_front();
        return answer;
    }
};

}  // namespace corvane::test
