#include <gtest/gtest.h>

#include <chrono>

#include "tools/rules/RulePaneFixtures.h"
#include "tools/rules/gui/RulePaneGuiSupport.h"
#include "toolkit/MemoryProfile.h"
#include "ui/toolkit/AppTheme.h"
#include "ui/tools/rules/gui/RegexTesterDlg.h"
#include "ui/tools/rules/gui/RulesProfilesDlg.h"

namespace corvane {
namespace {

class RulesDialogsGuiTest : public test::RuleWindowTest {};

TEST_F(RulesDialogsGuiTest, TesterTypingFindsAndReplaces) {
    auto* tester = new CRegexTesterDlg();
    tester->SourceIndex = static_cast<int>(TesterSource::CustomText);
    ASSERT_TRUE(tester->Create(nullptr));
    tester->ShowDialog();
    test::Settle(10);
    test::TypeText(tester->InputEditor()->GetEditor(), "a\\tb and ABC");
    test::TypeText(tester->PatternBox(), "abc");
    ASSERT_TRUE(test::PumpUntil([&] { return !tester->SearchWaiting(); }, std::chrono::seconds(20)));
    EXPECT_EQ(tester->ResultLabel()->GetLabel(), "Search Result: Found");
    EXPECT_EQ(tester->ResultLabel()->GetForegroundColour(), wxColour(0x33, 0xaa, 0x33));
    // A change waits for a pause in typing: the last result stays until then.
    tester->PatternBox()->SetValue("abd");
    EXPECT_TRUE(tester->SearchWaiting());
    EXPECT_EQ(tester->ResultLabel()->GetLabel(), "Search Result: Found");
    ASSERT_TRUE(test::PumpUntil([&] { return !tester->SearchWaiting(); }, std::chrono::seconds(20)));
    EXPECT_EQ(tester->ResultLabel()->GetLabel(), "Search Result: Not Found");
    tester->PatternBox()->SetValue("abc");
    tester->RunPendingSearch();
    test::TypeText(tester->ReplacementBox(), "[$&]");
    tester->RunPendingSearch();
    EXPECT_EQ(RuleEditorText(tester->OutputEditor()), "a\tb and [ABC]");
    tester->PatternBox()->SetValue("(");
    tester->RunPendingSearch();
    EXPECT_EQ(tester->ResultLabel()->GetLabel(), "Invalid Regex");
    EXPECT_EQ(RuleEditorText(tester->OutputEditor()), "Invalid regex pattern");
    EXPECT_EQ(tester->ResultLabel()->GetForegroundColour(), wxColour(0xcc, 0x33, 0x00));
    EXPECT_TRUE(test::KeepScreenshot(tester->GetHostDialog(), "regex-tester-light"));
    tester->DestroyDialog();
    test::Settle(2);
}

TEST_F(RulesDialogsGuiTest, TesterReturnsFromACatastrophicPatternOverOneMebibyte) {
    auto* tester = new CRegexTesterDlg();
    tester->SourceIndex = static_cast<int>(TesterSource::CustomText);
    ASSERT_TRUE(tester->Create(nullptr));
    tester->ShowDialog();
    std::string text(1u << 20, 'a');
    text.back() = '!';
    SetRuleEditorText(tester->InputEditor(), text);
    tester->PatternBox()->SetValue("(a+)+$");
    tester->ReplacementBox()->SetValue("x");
    const auto start = std::chrono::steady_clock::now();
    tester->RunPendingSearch();
    // Unguarded, this pattern backtracks for longer than anyone waits; the
    // bound only tells a guarded search on a loaded machine from that.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(180));
    EXPECT_EQ(tester->ResultLabel()->GetLabel(), "Search Result: Not Found");
    EXPECT_EQ(tester->ResultLabel()->GetForegroundColour(), wxColour(0xcc, 0x33, 0x00));
    tester->DestroyDialog();
    test::Settle(2);
}

TEST_F(RulesDialogsGuiTest, TheTesterSearchesCapturedTextAsCaptured) {
    auto* tester = new CRegexTesterDlg(TesterTransactionTexts{"", "", "", "{\"v\":\"a\\nb\"}"});
    tester->SourceIndex = static_cast<int>(TesterSource::ResponseContent);
    tester->SearchPattern = "a\\nb";
    ASSERT_TRUE(tester->Create(nullptr));
    EXPECT_EQ(RuleEditorText(tester->InputEditor()), "{\"v\":\"a\\nb\"}");
    EXPECT_TRUE(tester->InputEditor()->GetEditor()->GetReadOnly());
    EXPECT_EQ(tester->ResultLabel()->GetLabel(), "Search Result: Not Found");
    tester->DestroyDialog();
    test::Settle(2);
}

class ProfilesDialogGuiTest : public RulesDialogsGuiTest {
protected:
    // Answers a name question with the real name dialog: the name typed in,
    // then its OK button clicked.
    ProfilesDialogPresenter::NameAsker TypeName(const char* typed) {
        return [this, typed](std::string_view title, std::string_view initial) -> std::optional<std::string> {
            auto* dialog = new CProfileNameDlg();
            if (!dialog->Create(nullptr, std::string(title), std::string(initial))) return std::nullopt;
            dialog->ShowDialog();
            test::Settle(5);
            asked.emplace_back(initial);
            if (typed) {
                dialog->NameBox()->SelectAll();
                test::TypeText(dialog->NameBox(), typed);
            }
            dialog->OnOk();
            std::optional<std::string> result = dialog->Result();
            dialog->DestroyDialog();
            test::Settle(2);
            return result;
        };
    }
    const RulesProfile* Named(std::string_view name) const {
        for (const RulesProfile& p : store_.Catalog.Profiles)
            if (p.Name == name) return &p;
        return nullptr;
    }
    std::vector<std::string> asked;
};

TEST_F(ProfilesDialogGuiTest, NewCloneRenameAndDelete) {
    store_.Catalog.ActiveId = store_.Catalog.Profiles[1].Id;  // "Other", no rules
    auto* dialog = new CRulesProfilesDlg(store_, host_);
    ASSERT_TRUE(dialog->Create(nullptr));
    dialog->ShowDialog();
    test::Settle(5);
    EXPECT_EQ(dialog->List()->GetString(1), "Other  (active, empty)");
    EXPECT_EQ(dialog->List()->GetString(0), "Default");
    EXPECT_FALSE(dialog->DeleteButton()->IsEnabled());  // the active one is selected

    dialog->SetNameAsker(TypeName("Work"));
    test::ClickAt(dialog->NewButton(), wxPoint(5, 5));
    ASSERT_NE(Named("Work"), nullptr);
    EXPECT_EQ(dialog->List()->GetStringSelection().utf8_string(), "Work");  // new profiles hold the default rules
    EXPECT_TRUE(dialog->DeleteButton()->IsEnabled());

    dialog->SetNameAsker(TypeName(nullptr));  // the suggestion taken as it is
    test::ClickAt(dialog->CloneButton(), wxPoint(5, 5));
    EXPECT_EQ(asked.back(), "Work (copy)");
    ASSERT_NE(Named("Work (copy)"), nullptr);

    dialog->SetNameAsker(TypeName("Play"));
    test::ClickAt(dialog->RenameButton(), wxPoint(5, 5));
    EXPECT_EQ(asked.back(), "Work (copy)");
    ASSERT_NE(Named("Play"), nullptr);
    EXPECT_EQ(dialog->List()->GetStringSelection().utf8_string(), "Play");

    prompts_.boxAnswer = gui::BoxAnswer::Ok;
    test::ClickAt(dialog->DeleteButton(), wxPoint(5, 5));
    EXPECT_EQ(Named("Play"), nullptr);
    ASSERT_FALSE(prompts_.boxes.empty());
    EXPECT_EQ(prompts_.boxes.back().text, "Delete profile \"Play\"?");
    EXPECT_EQ(dialog->List()->GetCount(), 3u);
    EXPECT_EQ(host_.sentRevisions.size(), 4u);
    EXPECT_TRUE(test::KeepScreenshot(dialog->GetHostDialog(), "rules-profiles-light"));
    dialog->DestroyDialog();
    test::Settle(2);
}

TEST_F(ProfilesDialogGuiTest, BlankNamesAndBusyPublishesAreRefused) {
    auto* dialog = new CRulesProfilesDlg(store_, host_);
    ASSERT_TRUE(dialog->Create(nullptr));
    dialog->ShowDialog();
    test::Settle(5);
    dialog->SetNameAsker(TypeName("   "));
    test::ClickAt(dialog->NewButton(), wxPoint(5, 5));
    ASSERT_FALSE(prompts_.boxes.empty());
    EXPECT_EQ(prompts_.boxes.back().text,
              "Enter a unique profile name containing 1 to 64 characters and no control characters.");
    host_.busy = true;
    test::ClickAt(dialog->NewButton(), wxPoint(5, 5));
    EXPECT_EQ(prompts_.boxes.back().text,
              "Profiles cannot be changed while another profile change is pending. Please wait and try again.");
    EXPECT_EQ(store_.Catalog.Profiles.size(), 2u);
    dialog->DestroyDialog();
    test::Settle(2);
}

// Shown as the frame shows it (modal); a real Escape typed into the list, or
// a real click on Close, ends it. A dialog that ignores both is ended by the
// test so the failure is reported instead of hanging.
TEST_F(ProfilesDialogGuiTest, EscapeOrCloseEndsTheModalDialog) {
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "Close");
        auto* dialog = new CRulesProfilesDlg(store_, host_);
        ASSERT_TRUE(dialog->Create(nullptr));
        bool closedByUser = false;
        // The finder's timer is deleted on the next turn of the loop, so the
        // input, which turns the loop, runs as a call of its own.
        test::WhenShown<wxDialog>([&](wxDialog& found) { wxTheApp->CallAfter([&, host = &found] {
            wxDialog& shown = *host;
            test::BringToFront(&shown);
            test::Settle(5);
            if (escape) {
                test::ClickAt(dialog->List(), wxPoint(10, 5));
                wxUIActionSimulator sim;
                sim.Char(WXK_ESCAPE);
            } else if (dialog->CloseButton()) {
                const wxSize size = dialog->CloseButton()->GetSize();
                test::ClickAt(dialog->CloseButton(), wxPoint(size.x / 2, size.y / 2));
            }
            closedByUser = test::PumpUntil([&] { return !shown.IsModal(); }, std::chrono::seconds(10));
            if (!closedByUser) shown.EndModal(wxID_ABORT);
        }); });
        EXPECT_EQ(dialog->ShowModalDialog(), wxID_CANCEL);
        EXPECT_TRUE(closedByUser);
        EXPECT_FALSE(dialog->GetHostDialog()->IsShown());
        EXPECT_EQ(store_.Catalog.Profiles.size(), 2u) << "closing changes no profile";
        dialog->DestroyDialog();
        test::Settle(2);
    }
}

TEST_F(ProfilesDialogGuiTest, TheNameBoxStopsAtSixtyFourBytes) {
    auto* dialog = new CProfileNameDlg();
    ASSERT_TRUE(dialog->Create(nullptr, kNewProfileTitle, ""));
    std::string accents;
    for (int i = 0; i < 40; ++i) accents += "\xC3\xA9";
    dialog->NameBox()->SetValue(wxString::FromUTF8(accents));
    EXPECT_EQ(dialog->NameBox()->GetValue().utf8_string(), accents.substr(0, 64));
    dialog->DestroyDialog();
    test::Settle(2);
}

}  // namespace
}  // namespace corvane
