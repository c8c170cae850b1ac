// Bytes that are not UTF-8 in every kind of window a user reads them in: a
// traffic grid's cell, the messages pane's grid and its Pretty and Raw tabs,
// the request and response views' Content and Raw tabs (and what they copy),
// the data converter's output, a message box, a message bar and the
// clipboard (read back by another program, as a paste would). Each window
// shows the text, never an empty one.

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/frame.h>
#include <wx/msgdlg.h>
// After msgdlg.h, which declares what the generic box derives from.
#include <wx/generic/msgdlgg.h>
#include <wx/notebook.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/stc/stc.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "platform/gui/Prompts.h"
#include "support/GuiTestSupport.h"
#include "support/ScriptedPrompts.h"
#include "toolkit/MemoryProfile.h"
#include "ui/grids/ReportModel.h"
#include "ui/grids/gui/ReportView.h"
#include "ui/model/TransactionRecord.h"
#include "ui/toolkit/AppTheme.h"
#include "ui/toolkit/MessageBarModel.h"
#include "ui/toolkit/EditorModel.h"
#include "ui/toolkit/gui/SyntaxEditControl.h"
#include "ui/toolkit/gui/ThemedMessageBar.h"
#include "ui/views/panes/DataConverterDialog.h"
#include "ui/views/panes/MessagesEventsPane.h"
#include "ui/views/gui/PaneHttpView.h"
#include "ui/views/panes/PaneWidgets.h"
#include "views/ViewFixtures.h"
#include "views/panes/PaneTestSupport.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// The bytes, as they came; and the text every window must show for them.
struct Case {
    const char* name;
    std::string bytes;
    std::string shown;
};

const Case kCases[] = {
    // Latin-1 without a declared charset reads as Windows-1252.
    {"latin-1", "caf\xE9 cr\xE8me", "caf\xC3\xA9 cr\xC3\xA8me"},
    // A UTF-8 sequence cut at a chunk's end and never finished: the text is
    // not UTF-8, so all of it is read as Windows-1252 and nothing is lost.
    {"utf-8 cut across a boundary", "euro \xE2\x82|next", "euro \xC3\xA2\xE2\x80\x9A|next"},
    // A NUL shows as its sign, and the text after it is still there.
    {"nul", "before\0after"s, "before\xE2\x90\x80" "after"},
};

bool Shows(const wxString& text, const std::string& piece) {
    return text.utf8_string().find(piece) != std::string::npos;
}

// Every static text of a window and its children, one after the other.
std::string StaticTexts(wxWindow* window) {
    std::string out;
    if (auto* label = dynamic_cast<wxStaticText*>(window)) out += label->GetLabel().utf8_string() + "\n";
    for (wxWindow* child : window->GetChildren()) out += StaticTexts(child);
    return out;
}

// What another program gets when it pastes the clipboard as `target`. The
// toolkit answers that program's request from this thread, so it is pumped
// while the program runs.
std::string PasteFromClipboard(const std::string& target) {
    auto paste = std::async(std::launch::async, [target] {
        std::string out;
        const std::string command = "timeout 20 xclip -o -selection clipboard -t " + target + " 2>/dev/null";
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[4096];
            size_t n = 0;
            while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
            ::pclose(pipe);
        }
        return out;
    });
    while (paste.wait_for(5ms) != std::future_status::ready) gui::ProcessPendingEvents();
    return paste.get();
}

// Cells drawn as plain captions.
class PlainCells final : public ReportCellSource {
public:
    CellStyle Look(const ReportRecord&, int) const override { return {}; }
    std::string Tooltip(const ReportRecord&, int) const override { return {}; }
    std::string Badge(const ReportRecord&, int) const override { return {}; }
    std::string ButtonLabel(const ReportRecord&, int) const override { return {}; }
    int Marker(const ReportRecord&, int) const override { return -1; }
};

std::unique_ptr<TransactionRecord> SseRecordOf(const std::string& data) {
    auto r = std::make_unique<TransactionRecord>();
    r->IsSse = 1;
    r->Timings.sendStart = 10000;
    SseEvent e;
    e.Number = 1;
    e.Data = data;
    e.Timing = 10100;
    r->SseEvents.push_back(e);
    return r;
}

class WindowText : public ::testing::Test {
protected:
    void SetUp() override {
        CORVANE_REQUIRE_DISPLAY();
        frame_ = new wxFrame(nullptr, wxID_ANY, "window text", wxPoint(0, 0), wxSize(800, 600));
        frame_->SetSizer(new wxBoxSizer(wxVERTICAL));
        frame_->Show();
        gui::ProcessPendingEvents();
    }
    void TearDown() override {
        if (frame_) frame_->Destroy();
        gui::ProcessPendingEvents();
    }
    void Place(wxWindow* window) {
        frame_->GetSizer()->Add(window, 1, wxEXPAND);
        frame_->Layout();
        gui::ProcessPendingEvents();
    }

    test::MemoryProfile profile_;
    AppTheme theme_{&profile_};
    AppTheme::ScopedOverride use_{theme_};
    wxFrame* frame_ = nullptr;
};

TEST_F(WindowText, AGridCellShowsTheBytes) {
    ReportModel model;
    ReportColumn column;
    column.ItemIndex = 0;
    column.Caption = "Url";
    model.AddColumn(column);
    for (const Case& c : kCases) model.AddRecord(std::make_unique<ValueRecord>(std::vector<std::string>{c.bytes}));
    model.Populate();
    const PlainCells cells;
    auto* view = new CReportView(frame_, wxID_ANY, model, cells);
    Place(view);
    view->SyncRows();
    ASSERT_EQ(view->GetNumberRows(), static_cast<int>(std::size(kCases)));
    for (int row = 0; row < view->GetNumberRows(); ++row) {
        SCOPED_TRACE(kCases[row].name);
        // What the grid draws in the cell.
        EXPECT_TRUE(Shows(view->GetCellValue(row, 0), kCases[row].shown)) << view->GetCellValue(row, 0);
    }
    // The view goes before the model it shows.
    frame_->GetSizer()->Detach(view);
    view->Destroy();
    gui::ProcessPendingEvents();
}

TEST_F(WindowText, TheMessagesPaneShowsTheBytesInItsGridAndTabs) {
    CPaneMessagesEvents pane;
    ASSERT_TRUE(pane.CreatePane(frame_, "Messages & Events", 1032));
    Place(pane.Window());
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        auto record = SseRecordOf(c.bytes);
        RowEntry entry{record->Id, record.get(), nullptr};
        pane.ShowTransaction(&entry, 1);
        gui::ProcessPendingEvents();
        ASSERT_EQ(pane.Grid()->GetItemCount(), 1);
        // The preview column as the list shows it.
        const wxString preview = pane.Grid()->GetItemText(0, CStreamMessagesGrid::kPreview);
        EXPECT_TRUE(Shows(preview, c.shown)) << preview;
        for (const char* tab : {"Pretty", "Raw"}) {
            SCOPED_TRACE(tab);
            wxNotebook* tabs = pane.Tabs();
            for (size_t page = 0; page < tabs->GetPageCount(); ++page)
                if (tabs->GetPageText(page) == tab) tabs->SetSelection(page);
            gui::ProcessPendingEvents();
            wxStyledTextCtrl* editor = pane.Editor(pane.Presenter().CurrentTab());
            ASSERT_NE(editor, nullptr);
            EXPECT_TRUE(Shows(editor->GetText(), c.shown)) << editor->GetText();
        }
        if (&c == &kCases[0]) {
            EXPECT_TRUE(test::KeepScreenshot(frame_, "window-text-messages-latin1"));
        }
        pane.ShowTransaction(nullptr, 1);
        gui::ProcessPendingEvents();
    }
}

// A message of either side carrying the case's bytes in a header and in its
// body. The body starts with a plain first KiB, which is all that decides
// whether it is text (a NUL in it would make it a hex dump), and comes in
// two blocks cut six bytes into the case: inside the unfinished UTF-8
// sequence for the cut case.
struct ViewMessage {
    std::string header, body, firstBlock, secondBlock;
};

ViewMessage ViewMessageOf(int side, const std::string& bytes) {
    const std::string start = side == 1 ? "POST /note HTTP/1.1\r\nHost: view.test\r\n" : "HTTP/1.1 200 OK\r\n";
    ViewMessage m;
    m.header = start + "X-Note: " + bytes + "\r\nContent-Type: text/plain\r\n\r\n";
    const std::string plain = std::string(1023, '-') + "\n";
    m.firstBlock = plain + bytes.substr(0, 6);
    m.secondBlock = bytes.substr(6);
    m.body = m.firstBlock + m.secondBlock;
    return m;
}

std::unique_ptr<TransactionRecord> ViewRecordOf(int side, const std::string& bytes) {
    const ViewMessage m = ViewMessageOf(side, bytes);
    auto r = std::make_unique<TransactionRecord>();
    r->Id = 41;
    r->Method = "POST";
    TransactionMessage& message = side == 1 ? r->Request : r->Response;
    message.HeaderText = m.header;
    viewtest::AddBody(message, m.firstBlock);
    message.AddBlockCopy(1, m.secondBlock.data(), static_cast<int>(m.secondBlock.size()), 0);
    return r;
}

// The text the case's message shows in a view's tab: the case's shown text
// wherever its bytes were.
std::string ViewShown(int side, int tab, const Case& c) {
    const ViewMessage shown = ViewMessageOf(side, c.shown);
    return tab == kTabContent ? shown.body : shown.header + shown.body;
}

// The editor's own text, every byte it holds.
std::string EditorHolds(CSyntaxEditControl* editor) {
    const wxCharBuffer raw = editor->GetEditor()->GetTextRaw();
    return std::string(raw.data(), raw.length());
}

std::string WithLineFeeds(std::string text) {
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.erase(at, 1);
    return text;
}

// A key as the editor gets it from the keyboard.
void PressKey(CSyntaxEditControl* editor, int key, bool ctrl) {
    wxKeyEvent event(wxEVT_KEY_DOWN);
    event.m_keyCode = key;
    event.m_controlDown = ctrl;
    event.SetEventObject(editor->GetEditor());
    editor->GetEditor()->GetEventHandler()->ProcessEvent(event);
    gui::ProcessPendingEvents();
}

TEST_F(WindowText, TheRequestAndResponseViewsShowTheBytesInContentAndRaw) {
    const bool canPaste = std::system("command -v xclip >/dev/null 2>&1") == 0;
    test::ScriptedPrompts prompts;
    for (int side : {1, 2}) {
        SCOPED_TRACE(side == 1 ? "request view" : "response view");
        CPaneHttpView view(side, prompts, HttpViewPaneOptions{frame_});
        ASSERT_TRUE(view.CreatePane(frame_, side == 1 ? "Request" : "Response", 1010 + side));
        Place(view.Window());
        for (const Case& c : kCases) {
            SCOPED_TRACE(c.name);
            auto record = ViewRecordOf(side, c.bytes);
            RowEntry entry{record->Id, record.get(), nullptr};
            view.ShowTransaction(&entry, 1);
            for (int tab : {kTabContent, kTabRaw}) {
                SCOPED_TRACE(tab == kTabContent ? "Content" : "Raw");
                // A click on the tab, then the refill it asks for.
                ASSERT_TRUE(view.SelectTab(tab));
                view.FireRefillTimer();
                gui::ProcessPendingEvents();
                CSyntaxEditControl* editor = view.Editor(tab);
                ASSERT_NE(editor, nullptr);
                ASSERT_TRUE(editor->IsShownOnScreen());
                const std::string expected = ViewShown(side, tab, c);
                EXPECT_EQ(EditorHolds(editor), expected);
                if (side == 2 && tab == kTabContent && &c == &kCases[0]) {
                    EXPECT_TRUE(test::KeepScreenshot(frame_, "window-text-view-content-latin1"));
                }
                if (!canPaste) continue;
                // Ctrl+A, Ctrl+C, and another program pastes the text, with
                // the line ends the toolkit hands text over with.
                PressKey(editor, 'A', true);
                PressKey(editor, 'C', true);
                EXPECT_EQ(PasteFromClipboard("UTF8_STRING"), WithLineFeeds(expected));
            }
            view.ShowTransaction(nullptr, 1);
            gui::ProcessPendingEvents();
        }
        frame_->GetSizer()->Detach(view.Window());
        view.DestroyPane();
        gui::ProcessPendingEvents();
    }
    // Selecting all made the editor the owner of the primary selection, whose
    // text the toolkit frees only when that ownership ends.
    wxTheClipboard->UsePrimarySelection(true);
    wxTheClipboard->Clear();
    wxTheClipboard->UsePrimarySelection(false);
    gui::ProcessPendingEvents();
    if (!canPaste) GTEST_SKIP() << "xclip is not installed (scripts/setup installs it): the copies were not read back";
}

// The converter decodes the same bytes from what the user typed: URL
// decoding refuses "%00", so the NUL comes from Base64, whose decoded bytes
// the converter shows up to the first zero byte.
TEST_F(WindowText, TheConverterShowsWhatItDecoded) {
    struct ConverterCase {
        const char* name;
        std::string typed;
        int command;  // the Decode button, or Base64 from its drop-down menu
        std::string shown;
    };
    const ConverterCase cases[] = {
        {"latin-1", "caf%E9%20cr%E8me", kCmdDecodeButton, kCases[0].shown},
        {"utf-8 cut across a boundary", "euro%20%E2%82%7Cnext", kCmdDecodeButton, kCases[1].shown},
        {"nul", "YmVmb3JlAGFmdGVy", 1011, "before"},
    };
    test::ScriptedPrompts prompts;
    CURLConvertDlg converter(prompts, [] { return std::optional<std::string>(); });
    ASSERT_TRUE(converter.CreatePane(frame_, "Data Converter", 1078));
    Place(converter.Window());
    for (const ConverterCase& c : cases) {
        SCOPED_TRACE(c.name);
        converter.Input()->SetText(c.typed);
        panes::SetTextViewText(converter.Output(), {}, false);
        if (c.command == kCmdDecodeButton) {
            // Pressed on the display, as a user does.
            test::PressControl(*converter.DecodeButton());
            test::PumpUntil([&] { return !converter.Output()->GetText().empty(); }, std::chrono::seconds(10));
        } else {
            converter.OnCommand(c.command);
            gui::ProcessPendingEvents();
        }
        EXPECT_EQ(converter.Output()->GetText().utf8_string(), c.shown);
    }
}

TEST_F(WindowText, AMessageBoxShowsTheBytes) {
    gui::WxPrompts prompts;
    prompts.SetOwner(frame_);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string seen;
        bool answered = false;
        // The box is modal: it is read and closed from inside its own loop.
        std::function<void()> readAndClose = [&] {
            for (wxWindow* w : wxTopLevelWindows)
                if (auto* box = dynamic_cast<wxGenericMessageDialog*>(w); box && box->IsShown()) {
                    seen = StaticTexts(box);
                    answered = true;
                    box->EndModal(wxID_OK);
                    return;
                }
            wxTheApp->CallAfter(readAndClose);
        };
        wxTheApp->CallAfter(readAndClose);
        EXPECT_EQ(prompts.ShowMessage("Could not open " + c.bytes + ".xml", gui::BoxIcon::Error, gui::BoxButtons::Ok),
                  gui::BoxAnswer::Ok);
        ASSERT_TRUE(answered);
        EXPECT_NE(seen.find("Could not open " + c.shown), std::string::npos) << seen;
    }
}

TEST_F(WindowText, AMessageBarShowsTheBytes) {
    auto* bar = new CThemedMessageBar();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(bar->ShowBar(frame_, UndecryptedTrafficBarButtons(),
                                 BuildUndecryptedTrafficMarkup(GetAppTheme(), c.bytes, "host.test")));
        if (!frame_->GetSizer()->GetItem(bar)) frame_->GetSizer()->Prepend(bar, 0, wxEXPAND);
        frame_->Layout();
        gui::ProcessPendingEvents();
        const std::string shown = StaticTexts(bar);
        EXPECT_NE(shown.find(c.shown), std::string::npos) << shown;
        EXPECT_NE(shown.find("host.test"), std::string::npos) << shown;
    }
}

TEST_F(WindowText, TheClipboardHoldsTheTextAndTheBytesOfWhatIsNotText) {
    if (std::system("command -v xclip >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xclip is not installed (scripts/setup installs it)";
    gui::WxPrompts prompts;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // A copied cell or header text pastes as its text.
        ASSERT_TRUE(prompts.CopyText("Host: " + c.bytes));
        EXPECT_EQ(PasteFromClipboard("UTF8_STRING"), "Host: " + c.shown);
        // A copied body that is not text pastes as text, and as its very
        // bytes where a program asks for them.
        ASSERT_EQ(prompts.CopyBytes(c.bytes), gui::CopiedAs::TextAndBytes);
        EXPECT_EQ(PasteFromClipboard("UTF8_STRING"), c.shown);
        EXPECT_EQ(PasteFromClipboard("application/octet-stream"), c.bytes);
    }
}

}  // namespace
}  // namespace corvane
