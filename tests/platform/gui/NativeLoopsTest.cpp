// The toolkit's own loops a stop has to end: a pop-up menu's, and a question
// the toolkit runs over a program's dialog. Each runs as the program runs it
// (the call does not return until its loop ends); a timer inside that loop
// ends it, and a bound that no loaded machine reaches takes it down by other
// means, so a fault fails the test instead of hanging it.

#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/timer.h>

#include <chrono>
#include <functional>

#include "platform/gui/GuiApp.h"
#include "platform/gui/NativeLoops.h"
#include "support/GuiTestSupport.h"

namespace corvane::gui {
namespace {

using namespace std::chrono_literals;

constexpr auto kLoopBound = 20s;

// The menu GTK shows for this program, if one is up.
GtkMenu* ShownMenu() {
    GtkMenu* shown = nullptr;
    GList* tops = gtk_window_list_toplevels();
    for (GList* t = tops; t; t = t->next) {
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(t->data));
        if (child && GTK_IS_MENU(child) && gtk_widget_get_mapped(GTK_WIDGET(t->data))) shown = GTK_MENU(child);
    }
    g_list_free(tops);
    return shown;
}

// Runs `step` from inside whatever loop runs next, every few milliseconds,
// until it returns true (it has ended the loop) or the bound passes; then
// `giveUp` once.
class LoopStep {
public:
    LoopStep(std::function<bool()> step, std::function<void()> giveUp)
        : step_(std::move(step)), giveUp_(std::move(giveUp)),
          until_(std::chrono::steady_clock::now() + kLoopBound * test::WaitScale()) {
        timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            if (step_()) {
                timer_.Stop();
            } else if (std::chrono::steady_clock::now() > until_) {
                timer_.Stop();
                timedOut = true;
                giveUp_();
            }
        });
        timer_.Start(10);
    }
    bool timedOut = false;

private:
    std::function<bool()> step_;
    std::function<void()> giveUp_;
    std::chrono::steady_clock::time_point until_;
    wxTimer timer_;
};

class NativeLoopsTest : public ::testing::Test {
protected:
    void SetUp() override {
        CORVANE_REQUIRE_DISPLAY();
        frame_ = new wxFrame(nullptr, wxID_ANY, "loops", wxPoint(50, 50), wxSize(400, 300));
        frame_->Show();
        ASSERT_TRUE(test::PumpUntil([&] { return frame_->IsShownOnScreen(); }, 10s));
    }
    void TearDown() override {
        if (frame_) frame_->Destroy();
        ProcessPendingEvents();
    }
    wxFrame* frame_ = nullptr;
};

TEST_F(NativeLoopsTest, AShownPopUpMenuClosesAndItsLoopReturnsWithNothingChosen) {
    wxMenu menu;
    menu.Append(wxID_HIGHEST + 1, "First");
    wxMenu* sub = new wxMenu;
    sub->Append(wxID_HIGHEST + 2, "Inner");
    menu.AppendSubMenu(sub, "More");
    EXPECT_FALSE(CancelShownMenus()) << "no menu is up yet";
    bool cancelled = false;
    LoopStep step(
        [&] {
            if (!ShownMenu()) return false;
            cancelled = CancelShownMenus();
            return cancelled;
        },
        [] {
            if (GtkMenu* shown = ShownMenu()) gtk_menu_popdown(shown);
        });
    const int chosen = frame_->GetPopupMenuSelectionFromUser(menu, wxPoint(20, 20));
    EXPECT_FALSE(step.timedOut) << "the menu's loop went on";
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(chosen, wxID_NONE);
    EXPECT_EQ(ShownMenu(), nullptr);
}

// A question GTK runs itself, modal over the program's own modal dialog: it
// is answered Cancel; the program's dialog, named as its own, is left alone.
TEST_F(NativeLoopsTest, AForeignModalQuestionIsRefusedAndTheProgramsOwnDialogIsLeftAlone) {
    auto* own = new wxDialog(frame_, wxID_ANY, "own");
    own->Show();
    gtk_window_set_modal(GTK_WINDOW(own->GetHandle()), TRUE);
    GtkWidget* question = gtk_message_dialog_new(GTK_WINDOW(own->GetHandle()), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                                 GTK_BUTTONS_YES_NO, "Replace it?");
    bool cancelled = false;
    LoopStep step(
        [&] {
            if (!gtk_widget_get_mapped(question)) return false;
            cancelled = CancelForeignModalWindows({frame_, own});
            return cancelled;
        },
        [&] { gtk_dialog_response(GTK_DIALOG(question), GTK_RESPONSE_DELETE_EVENT); });
    const int answer = gtk_dialog_run(GTK_DIALOG(question));
    gtk_widget_destroy(question);
    EXPECT_FALSE(step.timedOut) << "the question's loop went on";
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(answer, GTK_RESPONSE_CANCEL);
    EXPECT_TRUE(own->IsShown());
    EXPECT_FALSE(CancelForeignModalWindows({frame_, own})) << "only the program's own modal window is left";
    own->Destroy();
}

}  // namespace
}  // namespace corvane::gui
