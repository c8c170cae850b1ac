// The Fiddler Classic import wizard's window over a home folder holding an
// installation: the located sources listed, a .saz refused by Add files,
// Import handing the prepared import over and the outcome box closing it.

#include "ui/transfer/gui/FiddlerClassicImportDlg.h"

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "platform/gui/FlatButton.h"
#include "platform/gui/WindowKit.h"
#include "support/GtkDrawnPress.h"
#include "support/GuiTestSupport.h"
#include "support/ScriptedPrompts.h"
#include "support/TestSupport.h"
#include "toolkit/MemoryProfile.h"
#include "transfer/FiddlerFixtures.h"
#include "ui/toolkit/AppTheme.h"

namespace corvane {
namespace {

class FiddlerImportDlgGuiTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        CORVANE_REQUIRE_DISPLAY();
        profile_.values["Theme"] = GetParam();
        const std::string root = home / "Documents/Fiddler2";
        std::filesystem::create_directories(root + "/Captures/Requests");
        std::ofstream(root + "/AutoResponder.xml") << test::AutoResponderXml({"a", "b"});
        std::ofstream(root + "/Captures/Requests/ComposerHistory.raz") << "not an archive";
        catalog_ = std::make_shared<RulesCatalog>();
        catalog_->ResetToSingleProfile("Default");
        frame_ = new wxFrame(nullptr, wxID_ANY, "frame", wxPoint(0, 0), wxSize(300, 200));
        frame_->Show();
    }
    void TearDown() override {
        if (frame_) frame_->Destroy();
        gui::ProcessPendingEvents();
    }

    test::TempDir home;
    test::ScopedEnv homeEnv{"HOME", home.path()};
    test::ScopedEnv registry{"CORVANE_REGISTRY_USER_DIR", home / "registry"};
    test::MemoryProfile profile_;
    AppTheme theme_{&profile_};
    AppTheme::ScopedOverride use_{theme_};
    std::shared_ptr<RulesCatalog> catalog_;
    wxFrame* frame_ = nullptr;
    test::ScriptedPrompts prompts_;
};

TEST_P(FiddlerImportDlgGuiTest, LocatedSourcesAddFilesAndImport) {
    int started = 0;
    auto* dialog = new CFiddlerClassicImportDlg(
        prompts_, ImportDestinationSnapshot::Capture(*catalog_), catalog_,
        [&](std::shared_ptr<const ImportPlan> plan, ImportResult) {
            ++started;
            return plan && plan->HasItems();
        });
    ASSERT_TRUE(dialog->Create(frame_));
    dialog->ShowDialog();
    gui::ProcessPendingEvents();

    wxListCtrl* list = dialog->sourceList();
    ASSERT_EQ(list->GetItemCount(), 2);
    EXPECT_EQ(dialog->model().Sources()[0].Ordinal, 1u);
    EXPECT_EQ(dialog->model().Sources()[1].Ordinal, 2u);
    EXPECT_EQ(list->GetItemText(0, 0).utf8_string(), home / "Documents/Fiddler2/AutoResponder.xml");
    EXPECT_EQ(list->GetItemText(0, 2).utf8_string(), "2");
    EXPECT_EQ(list->GetItemText(1, 0).utf8_string(), home / "Documents/Fiddler2/Captures/Requests/ComposerHistory.raz");
    EXPECT_TRUE(dialog->importButton()->IsEnabled());
    EXPECT_TRUE(dialog->defaultFilterRules()->IsChecked());
    EXPECT_GT(test::BrightPixels(dialog, 100), 0u);
    EXPECT_TRUE(test::KeepScreenshot(dialog, GetParam() == kThemeDark ? "fiddler-import-wizard-dark"
                                                                      : "fiddler-import-wizard-light"));

    // Add files, pressed where it is drawn: a .saz is refused and nothing is added.
    prompts_.openAnswers.push_back(std::vector<std::string>{home / "capture.saz"});
    wxWindow* add = dialog->FindWindow(kFiddlerImportAddFilesId);
    ASSERT_NE(add, nullptr);
    test::PressDrawn(*add);
    ASSERT_TRUE(test::PumpUntil([&] { return !prompts_.pickers.empty(); }, std::chrono::seconds(10)))
        << "Add files asked for no file";
    ASSERT_EQ(prompts_.pickers.size(), 1u);
    EXPECT_EQ(prompts_.pickers[0].types.at(0).patterns, "*.xml;*.farx;*.ffx");
    ASSERT_EQ(prompts_.errors.size(), 1u);
    EXPECT_NE(prompts_.errors[0].find("unsupported file type"), std::string::npos);
    EXPECT_EQ(list->GetItemCount(), 2);

    // Import, pressed where it is drawn: handed to the frame; closing is
    // refused while it applies.
    test::PressDrawn(*dialog->importButton());
    EXPECT_TRUE(test::PumpUntil([&] { return started > 0; }, std::chrono::seconds(10))) << "Import handed nothing over";
    EXPECT_EQ(started, 1);
    EXPECT_EQ(dialog->model().State(), WizardState::Applying);
    EXPECT_FALSE(dialog->importButton()->IsEnabled());
    EXPECT_FALSE(dialog->OnCancel());
    EXPECT_TRUE(dialog->GetHostDialog()->IsShown());

    dialog->OnApplyFinished(1, 0x200);
    gui::ProcessPendingEvents();
    ASSERT_FALSE(prompts_.boxes.empty());
    EXPECT_EQ(prompts_.boxes.back().text, "Imported 2 rules from Fiddler Classic.");
    EXPECT_EQ(prompts_.boxes.back().icon, gui::BoxIcon::Information);
    EXPECT_FALSE(dialog->GetHostDialog()->IsShown());
    dialog->DestroyDialog();
    gui::ProcessPendingEvents();
}

// A rules file with an element where a rules file holds none, added with a
// real click on Add files: the status line names the file, the element and
// its line, and the located sources can still be imported.
TEST_P(FiddlerImportDlgGuiTest, AnUnreadableRulesFileIsExplainedInTheStatusLine) {
    auto* dialog = new CFiddlerClassicImportDlg(prompts_, ImportDestinationSnapshot::Capture(*catalog_), catalog_,
                                                [](std::shared_ptr<const ImportPlan>, ImportResult) { return true; });
    ASSERT_TRUE(dialog->Create(frame_));
    dialog->ShowDialog();
    test::BringToFront(dialog);
    gui::ProcessPendingEvents();
    std::ofstream(home / "exported.xml") << "<?xml version=\"1.0\"?>\n"
                                            "<AutoResponder LastSave=\"x\" FiddlerVersion=\"5.0\">\n"
                                            "  <Rule Match=\"a\"/>\n"
                                            "</AutoResponder>\n";
    prompts_.openAnswers.push_back(std::vector<std::string>{home / "exported.xml"});
    wxWindow* add = dialog->FindWindow(kFiddlerImportAddFilesId);
    ASSERT_NE(add, nullptr);
    wxUIActionSimulator sim;
    sim.MouseMove(add->ClientToScreen(wxPoint(add->GetSize().x / 2, add->GetSize().y / 2)));
    sim.MouseClick();
    ASSERT_TRUE(test::PumpUntil([&] { return dialog->sourceList()->GetItemCount() == 3; }, std::chrono::seconds(10)));
    gui::ProcessPendingEvents();
    wxStaticText* status = dialog->statusText();
    wxString text = status->GetLabel();
    const wxArrayString lines = wxSplit(text, '\n');
    text.Replace("\n", " ");
    EXPECT_EQ(text.utf8_string(),
              "Part of the selected data could not be read. exported.xml: the element <Rule> on line 3 is not what "
              "a rules file holds there.");
    EXPECT_EQ(dialog->sourceList()->GetItemText(2, 2).utf8_string(), "0");
    EXPECT_TRUE(dialog->importButton()->IsEnabled());
    // Every line of it is on screen: inside the dialog, above the buttons.
    const wxRect shown = status->GetRect();
    EXPECT_LE(shown.GetRight(), dialog->GetClientSize().x);
    EXPECT_LT(shown.GetBottom(), add->GetPosition().y);
    EXPECT_GE(shown.height, static_cast<int>(lines.size()) * status->GetCharHeight());
    for (const wxString& line : lines) EXPECT_LE(status->GetTextExtent(line).x, shown.width) << line;
    EXPECT_TRUE(test::KeepScreenshot(dialog, GetParam() == kThemeDark ? "fiddler-import-unreadable-dark"
                                                                      : "fiddler-import-unreadable-light"));
    EXPECT_TRUE(prompts_.errors.empty());
    dialog->DestroyDialog();
    gui::ProcessPendingEvents();
}

// Shown as the frame shows it (modal); a real Escape typed into the list, or
// a real click on Cancel, ends it without starting anything. A dialog that
// ignores both is ended by the test so the failure is reported, not hung.
TEST_P(FiddlerImportDlgGuiTest, EscapeOrCancelEndsTheWizard) {
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "Cancel");
        int started = 0;
        auto* dialog = new CFiddlerClassicImportDlg(prompts_, ImportDestinationSnapshot::Capture(*catalog_), catalog_,
                                                    [&](std::shared_ptr<const ImportPlan>, ImportResult) {
                                                        ++started;
                                                        return true;
                                                    });
        ASSERT_TRUE(dialog->Create(frame_));
        bool closedByUser = false;
        // The finder's timer is deleted on the next turn of the loop, so the
        // input, which turns the loop, runs as a call of its own.
        test::WhenShown<wxDialog>([&](wxDialog& found) { wxTheApp->CallAfter([&, host = &found] {
            wxDialog& shown = *host;
            test::BringToFront(&shown);
            gui::ProcessPendingEvents();
            wxUIActionSimulator sim;
            if (escape) {
                wxRect row;
                EXPECT_TRUE(dialog->sourceList()->GetItemRect(0, row));
                sim.MouseMove(dialog->sourceList()->ClientToScreen(row.GetPosition() + wxPoint(20, row.height / 2)));
                sim.MouseClick();
                EXPECT_TRUE(test::PumpUntil(
                    [&] { return dialog->sourceList()->GetItemState(0, wxLIST_STATE_SELECTED) != 0; },
                    std::chrono::seconds(10)));
                sim.Char(WXK_ESCAPE);
            } else if (dialog->cancelButton()) {
                const wxSize size = dialog->cancelButton()->GetSize();
                sim.MouseMove(dialog->cancelButton()->ClientToScreen(wxPoint(size.x / 2, size.y / 2)));
                sim.MouseClick();
            }
            closedByUser = test::PumpUntil([&] { return !shown.IsModal(); }, std::chrono::seconds(10));
            if (!closedByUser) shown.EndModal(wxID_ABORT);
        }); });
        EXPECT_EQ(dialog->ShowModalDialog(), wxID_CANCEL);
        EXPECT_TRUE(closedByUser);
        EXPECT_FALSE(dialog->GetHostDialog()->IsShown());
        EXPECT_EQ(started, 0);
        EXPECT_EQ(dialog->model().ResultCount(), 0u);
        dialog->DestroyDialog();
        gui::ProcessPendingEvents();
    }
}

INSTANTIATE_TEST_SUITE_P(Themes, FiddlerImportDlgGuiTest, ::testing::Values(kThemeLight, kThemeDark));

}  // namespace
}  // namespace corvane
