// The messages and events pane's real windows over WebSocket, SSE and gRPC
// records: the rows, details and tabs a user sees, the filters driven through
// the controls' own events, and a growing stream that keeps the user's row,
// scroll position and tab.

#include <gtest/gtest.h>

#include <functional>

#include <wx/combobox.h>
#include <wx/frame.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/propgrid/propgrid.h>
#include <wx/sizer.h>
#include <wx/stc/stc.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <set>

#include "support/GuiTestSupport.h"
#include "views/panes/PaneTestSupport.h"
#include "toolkit/MemoryProfile.h"
#include "ui/toolkit/AppTheme.h"
#include "ui/model/TransactionRecord.h"
#include "ui/views/panes/MessagesEventsPane.h"
#include "ui/views/panes/PaneWidgets.h"
#include "ui/views/streams/StreamText.h"
#include "ui/views/streams/WebSocketDecoding.h"
#include "ui/toolkit/gui/EditWithIcon.h"
#include "ui/toolkit/gui/MyComboBox.h"
#include "views/streams/WebSocketFixtures.h"

namespace corvane {
namespace {

using test::AddFrame;
using test::FrameSpec;

std::string CloseFrame(int code, std::string_view reason) {
    std::string p;
    p.push_back(static_cast<char>(code >> 8));
    p.push_back(static_cast<char>(code & 0xFF));
    p += reason;
    return p;
}

// A chat of text, JSON, binary, ping, pong and a close with a reason.
std::unique_ptr<TransactionRecord> MakeChat() {
    auto r = test::MakeWebSocketRecord("");
    int64_t t = 1'000'000;
    AddFrame(*r, true, {.OpCode = 1, .Payload = "hello server", .Timing = t += 1000});
    AddFrame(*r, false, {.OpCode = 1, .Payload = R"({"reply":"hello client","n":1})", .Timing = t += 1000});
    AddFrame(*r, true, {.OpCode = 2, .Payload = std::string("\x00\x01\x02\xFF", 4), .Timing = t += 1000});
    AddFrame(*r, true, {.OpCode = 9, .Payload = "are you there", .Timing = t += 1000});
    AddFrame(*r, false, {.OpCode = 10, .Payload = "are you there", .Timing = t += 1000});
    AddFrame(*r, true, {.OpCode = 8, .Payload = CloseFrame(1000, "bye now"), .Timing = t += 1000});
    return r;
}

class MessagesPaneWindow : public ::testing::Test {
protected:
    void SetUp() override {
        CORVANE_REQUIRE_DISPLAY();
        frame_ = new wxFrame(nullptr, wxID_ANY, "messages", wxDefaultPosition, wxSize(760, 620));
        pane_ = std::make_unique<CPaneMessagesEvents>();
        ASSERT_TRUE(pane_->CreatePane(frame_, "Messages & Events", 1032));
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(pane_->Window(), 1, wxEXPAND);
        frame_->SetSizer(sizer);
        frame_->Show();
        frame_->Layout();
        gui::ProcessPendingEvents();
    }
    void TearDown() override {
        pane_.reset();
        if (frame_) frame_->Destroy();
        gui::ProcessPendingEvents();
    }

    // `pump`: run the pending events after it; a check of what stands before
    // a timer runs none, since on a loaded machine a pump can outlast it.
    void Select(TransactionRecord* record, bool pump = true) {
        entry_ = RowEntry{record ? record->Id : kNoTransactionId, record, nullptr};
        pane_->ShowTransaction(&entry_, 1);
        if (pump) gui::ProcessPendingEvents();
    }
    std::vector<std::string> Column(int column) const { return test::StreamGridColumn(*pane_, column); }
    long SelectedItem() const { return pane_->Grid()->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); }
    // A click on a grid row as the list reports it.
    void ClickRow(long item) { test::ClickListRow(pane_->Grid(), item); }
    void ClickTab(const std::string& caption) {
        wxNotebook* tabs = pane_->Tabs();
        for (size_t page = 0; page < tabs->GetPageCount(); ++page)
            if (tabs->GetPageText(page).utf8_string() == caption) tabs->SetSelection(page);
        gui::ProcessPendingEvents();
    }
    std::string ShownText() const {
        const int tab = pane_->Presenter().CurrentTab();
        return tab == kTabDetails ? std::string() : panes::TextViewText(pane_->Editor(tab));
    }

    wxFrame* frame_ = nullptr;
    std::unique_ptr<CPaneMessagesEvents> pane_;
    RowEntry entry_;
};

TEST_F(MessagesPaneWindow, OneRowPerFrameWithDetailsTabsAndTheCloseLine) {
    auto chat = MakeChat();
    Select(chat.get());
    EXPECT_EQ(Column(CStreamMessagesGrid::kNumber), (std::vector<std::string>{"1", "2", "3", "4", "5", "6"}));
    EXPECT_EQ(Column(CStreamMessagesGrid::kDirection), (std::vector<std::string>{"->", "<-", "->", "->", "<-", "->"}));
    const std::vector<std::string> types = Column(CStreamMessagesGrid::kType);
    EXPECT_EQ(std::set<std::string>(types.begin(), types.end()).size(), 5u) << "text, binary, ping, pong, close";
    EXPECT_EQ(Column(CStreamMessagesGrid::kPreview)[0], "hello server");
    EXPECT_EQ(SelectedItem(), 0) << "the first row is selected on load";
    EXPECT_EQ(ShownText(), "hello server");

    // The JSON reply shows indented on its preferred tab.
    ClickRow(1);
    EXPECT_EQ(pane_->Presenter().SelectedNumber(), 2);
    EXPECT_NE(ShownText().find("\"reply\" : \"hello client\""), std::string::npos) << ShownText();

    // The close frame's details carry its code and reason.
    ClickRow(5);
    ClickTab("Details");
    EXPECT_EQ(pane_->Presenter().CurrentTab(), kTabDetails);
    const std::vector<std::string> lines = panes::DetailsGridLines(pane_->DetailsGrid());
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    EXPECT_NE(all.find("1000"), std::string::npos) << all;
    EXPECT_NE(all.find("bye now"), std::string::npos) << all;

    // The hex dump of the binary frame.
    ClickRow(2);
    ClickTab("Hex");
    EXPECT_NE(ShownText().find("00 01 02 FF"), std::string::npos) << ShownText();

    ClickTab("Pretty");
    ClickRow(1);
    wxColour seen = test::WaitForPixel(pane_->Window(), [](wxSize s) { return wxPoint(s.x - 3, s.y - 3); },
                                       panes::PaneBackground());
    EXPECT_EQ(seen, panes::PaneBackground()) << "the pane's margin has the theme's background";
    const wxImage shot = test::KeepAndReadScreenshot(frame_, "views-messages");
    ASSERT_TRUE(shot.IsOk());
    std::set<uint32_t> colours;
    for (int y = 0; y < shot.GetHeight(); y += 3)
        for (int x = 0; x < shot.GetWidth(); x += 3)
            colours.insert(shot.GetRed(x, y) << 16 | shot.GetGreen(x, y) << 8 | shot.GetBlue(x, y));
    EXPECT_GT(colours.size(), 4u) << "the screenshot shows more than a blank window";
}

// A text frame of valid UTF-8 that holds U+0000 and U+0001 is text: its row,
// its text tabs and its details show it, the control characters written as
// \x and two hex digits; bytes that are not UTF-8 still say so.
// The Down key held through a long compressed connection: each row's texts
// show as it is reached, the texts kept for rows stay within the decoder's
// bound, every row keeps its decoded preview, and the first row chosen again
// reads as it did.
TEST_F(MessagesPaneWindow, HoldingDownThroughALongCompressedConnectionKeepsItsTextsBounded) {
    constexpr int kMessages = 300;
    auto r = test::MakeWebSocketRecord("permessage-deflate");
    test::MessageDeflater deflater;
    std::vector<std::string> messages;
    for (int i = 0; i < kMessages; ++i) {
        std::string m = "{\"reload\":" + std::to_string(i) + ",\"chunk\":\"";
        for (uint32_t x = 7u * static_cast<uint32_t>(i) + 1; m.size() < (30u << 10) - 2; x = x * 1664525u + 1013904223u)
            m += std::to_string(x % 100000) + " ";
        m.resize((30u << 10) - 2);
        messages.push_back(m + "\"}");
        AddFrame(*r, false, {.OpCode = 1, .Compress = true, .Payload = deflater.Compress(messages.back()),
                             .Timing = 1'000'000 + i});
    }
    Select(r.get());
    ClickTab("Raw");
    ASSERT_EQ(ShownText(), messages[0]);
    ClickRow(0);
    pane_->Grid()->SetFocus();
    gui::ProcessPendingEvents();
    wxUIActionSimulator sim;
    WebSocketPayloadDecoder& state = EnsureWebSocketDecodeState(*r);
    size_t mostHeld = 0;
    for (int n = 2; n <= kMessages; ++n) {
        sim.Char(WXK_DOWN);
        ASSERT_TRUE(test::PumpUntil([&] { return pane_->Presenter().SelectedNumber() == n; }, std::chrono::seconds(10)))
            << "the Down key did not reach row " << n;
        ASSERT_EQ(ShownText(), messages[static_cast<size_t>(n - 1)]);
        // Each texts object a row or the decoder holds, once, and the rows' own copies.
        auto size = [](const StreamRowTexts& t) { return t.Formatted.size() + t.Raw.size() + t.Hex.size(); };
        std::set<const WebSocketFrameDetails*> held;
        size_t bytes = 0;
        for (const StreamRow& row : pane_->Presenter().View().Rows) {
            if (row.Details) held.insert(row.Details.get());
            bytes += size(row.Texts);
        }
        for (const auto& [index, entry] : state.Cache(false).Entries)
            if (entry.Details) held.insert(entry.Details.get());
        for (const WebSocketFrameDetails* d : held) bytes += size(d->Texts);
        mostHeld = std::max(mostHeld, bytes);
    }
    EXPECT_LE(mostHeld, kMaxKeptDetailsBytes + (size_t{1} << 20)) << "texts held for rows";
    const std::vector<std::string> previews = Column(CStreamMessagesGrid::kPreview);
    ASSERT_EQ(previews.size(), messages.size());
    for (size_t i = 0; i < messages.size(); ++i) EXPECT_EQ(previews[i], MakeOneLinePreview(messages[i])) << i;
    ClickRow(0);
    ASSERT_EQ(pane_->Presenter().SelectedNumber(), 1);
    EXPECT_EQ(ShownText(), messages[0]);
}

// A hot-reload socket whose messages capture kept compressed (context
// takeover) decodes past the pane's 64 MiB cache of decoded payloads: the End
// key takes the pane to the last message, decoding every one on the way;
// the messages before it, the first two (the second let go from the cache by
// then) and the last one again, each chosen with the real keys, open decoded.
TEST_F(MessagesPaneWindow, AMessageOfAHotReloadSocketPastTheDecodedCacheOpensDecodedWhenChosenAgain) {
    auto r = test::MakeWebSocketRecord("permessage-deflate");
    test::HotReloadSocket socket;
    const size_t count = kMaxDecodedCacheBytes / socket.Message(0).size() + 200;
    ASSERT_EQ(socket.AddMessages(*r, count), count - 1);
    Select(r.get());
    ClickTab("Raw");
    ASSERT_EQ(ShownText(), socket.Message(0));
    ClickRow(0);
    pane_->Grid()->SetFocus();
    gui::ProcessPendingEvents();
    wxUIActionSimulator sim;
    WebSocketPayloadDecoder& state = EnsureWebSocketDecodeState(*r);
    auto press = [&](int key, size_t row) {
        sim.Char(key);
        EXPECT_TRUE(test::PumpUntil([&] { return pane_->Presenter().SelectedNumber() == static_cast<int>(row) + 1; },
                                    std::chrono::seconds(30)))
            << "the key did not reach row " << row + 1 << " (at " << pane_->Presenter().SelectedNumber() << ")";
        const std::string shown = ShownText();
        EXPECT_TRUE(shown == socket.Message(row)) << "row " << row + 1 << " shows: " << shown.substr(0, 200);
    };
    press(WXK_END, count - 1);
    EXPECT_GT(state.Cache(false).NextIndex, count - 1) << "every message was decoded on the way";
    for (size_t back = 1; back <= 3; ++back) press(WXK_UP, count - 1 - back);
    press(WXK_HOME, 0);
    // The first message capture decoded; the second it kept compressed, and
    // the cache has let it go by now.
    press(WXK_DOWN, 1);
    EXPECT_GT(state.Redecodes(), 0u) << "the second message was let go from the cache and decoded again";
    press(WXK_END, count - 1);
    EXPECT_LE(state.CachedBytes(), kMaxDecodedCacheBytes);
}

TEST_F(MessagesPaneWindow, TextWithControlCharactersIsShownAsText) {
    auto r = test::MakeWebSocketRecord("");
    AddFrame(*r, false, {.OpCode = 1, .Payload = std::string("user\0joined\x01 caf\xC3\xA9", 18), .Timing = 1'001'000});
    AddFrame(*r, false, {.OpCode = 1, .Payload = "bad \xFF", .Timing = 1'002'000});
    Select(r.get());
    const std::string shown = "user\\x00joined\\x01 caf\xC3\xA9";
    EXPECT_EQ(Column(CStreamMessagesGrid::kPreview),
              (std::vector<std::string>{shown, "Invalid UTF-8 text"}));
    ClickRow(0);
    EXPECT_EQ(ShownText(), shown);
    ClickTab("Raw");
    EXPECT_EQ(ShownText(), shown);
    ClickTab("Details");
    std::string all;
    for (const std::string& line : panes::DetailsGridLines(pane_->DetailsGrid())) all += line + "\n";
    EXPECT_NE(all.find("Available; control characters are shown as \\xHH"), std::string::npos) << all;
    EXPECT_EQ(all.find("Invalid UTF-8"), std::string::npos) << all;
    ClickRow(1);
    all.clear();
    for (const std::string& line : panes::DetailsGridLines(pane_->DetailsGrid())) all += line + "\n";
    EXPECT_NE(all.find("Invalid UTF-8 text"), std::string::npos) << all;
}

TEST_F(MessagesPaneWindow, AppendedFramesKeepTheRowTheScrollAndTheTab) {
    auto chat = test::MakeWebSocketRecord("");
    for (int i = 0; i < 200; ++i)
        AddFrame(*chat, i % 2 == 0, {.OpCode = 1, .Payload = "message " + std::to_string(i), .Timing = 1000 + i});
    Select(chat.get());
    ASSERT_EQ(pane_->Grid()->GetItemCount(), 200);
    pane_->Grid()->EnsureVisible(120);
    ClickRow(120);
    ClickTab("Raw");
    gui::ProcessPendingEvents();
    const long top = pane_->Grid()->GetTopItem();
    ASSERT_GT(top, 0);

    for (int i = 200; i < 260; ++i)
        AddFrame(*chat, true, {.OpCode = 1, .Payload = "message " + std::to_string(i), .Timing = 1000 + i});
    // Selecting the shown record again is coalesced into one refresh 150 ms later.
    Select(chat.get(), false);
    Select(chat.get(), false);
    EXPECT_TRUE(pane_->RefreshTimerArmed());
    EXPECT_EQ(pane_->Grid()->GetItemCount(), 200) << "nothing changes before the timer";
    const int refills = pane_->Presenter().Refills();
    pane_->OnRefreshTimer();
    gui::ProcessPendingEvents();
    EXPECT_EQ(pane_->Grid()->GetItemCount(), 260);
    EXPECT_EQ(pane_->Presenter().Refills(), refills) << "appended, not refilled";
    EXPECT_EQ(SelectedItem(), 120);
    EXPECT_EQ(pane_->Grid()->GetTopItem(), top);
    EXPECT_EQ(pane_->Presenter().CurrentTab(), kTabRawText);
    EXPECT_EQ(pane_->Tabs()->GetPageText(pane_->Tabs()->GetSelection()), "Raw");
    EXPECT_EQ(ShownText(), "message 120");
}

TEST_F(MessagesPaneWindow, TypeDirectionAndSearchNarrowTheRows) {
    auto chat = MakeChat();
    Select(chat.get());
    ASSERT_EQ(pane_->Grid()->GetItemCount(), 6);
    const std::string binaryType = Column(CStreamMessagesGrid::kType)[2];
    test::ChooseComboItem(pane_->TypeFilter(), binaryType);
    EXPECT_EQ(Column(CStreamMessagesGrid::kNumber), (std::vector<std::string>{"3"}));
    test::ChooseComboItem(pane_->TypeFilter(), kAllTypes);
    test::ChooseComboItem(pane_->DirectionFilter(), "Received");
    EXPECT_EQ(Column(CStreamMessagesGrid::kNumber), (std::vector<std::string>{"2", "5"}));
    test::ChooseComboItem(pane_->DirectionFilter(), "All directions");
    pane_->SearchEdit()->SetValue("HELLO");  // sends the edit's change event
    gui::ProcessPendingEvents();
    EXPECT_EQ(Column(CStreamMessagesGrid::kNumber), (std::vector<std::string>{"1", "2"})) << "case is ignored";
    pane_->SearchEdit()->SetValue("no such text");
    gui::ProcessPendingEvents();
    EXPECT_EQ(pane_->Grid()->GetItemCount(), 0);
    EXPECT_EQ(ShownText(), "No messages match the current filter.");
    pane_->SearchEdit()->SetValue("   ");
    gui::ProcessPendingEvents();
    EXPECT_EQ(pane_->Grid()->GetItemCount(), 6) << "blanks filter nothing";
}

TEST_F(MessagesPaneWindow, FramesArrivingWhileAListIsOpenWaitForItToClose) {
    auto chat = MakeChat();
    Select(chat.get());
    ClickRow(1);
    const auto drop = [&](wxEventType type) {
        wxCommandEvent event(type, pane_->DirectionFilter()->GetId());
        event.SetEventObject(pane_->DirectionFilter());
        pane_->DirectionFilter()->GetEventHandler()->ProcessEvent(event);
        gui::ProcessPendingEvents();
    };
    drop(wxEVT_COMBOBOX_DROPDOWN);
    AddFrame(*chat, false, {.OpCode = 1, .Payload = "while open", .Timing = 2'000'000});
    pane_->ShowStream(chat.get());
    gui::ProcessPendingEvents();
    EXPECT_EQ(pane_->Grid()->GetItemCount(), 6) << "the grid waits while the list is open";
    drop(wxEVT_COMBOBOX_CLOSEUP);
    EXPECT_EQ(pane_->Grid()->GetItemCount(), 7);
    EXPECT_EQ(pane_->Grid()->CellText(6, CStreamMessagesGrid::kPreview), "while open");
    EXPECT_EQ(SelectedItem(), 1) << "the selected message stays selected";
}

TEST_F(MessagesPaneWindow, TheDarkThemeColoursThePane) {
    test::MemoryProfile profile;
    profile.values["Theme"] = kThemeDark;
    AppTheme dark(&profile);
    AppTheme::ScopedOverride use(dark);
    pane_->ApplyTheme();
    auto chat = MakeChat();
    Select(chat.get());
    const wxColour seen = test::WaitForPixel(pane_->Window(), [](wxSize s) { return wxPoint(s.x - 2, s.y - 2); },
                                             wxColour(0x25, 0x25, 0x25));
    EXPECT_EQ(seen, wxColour(0x25, 0x25, 0x25));
    EXPECT_EQ(pane_->Editor(kTabPretty)->StyleGetBackground(wxSTC_STYLE_DEFAULT), wxColour(0x25, 0x25, 0x25));
    EXPECT_TRUE(test::KeepScreenshot(frame_, "views-messages-dark"));
}

// The stream grid's column header row is drawn in the pane's header colour
// in both themes, in its first and last header cells.
TEST_F(MessagesPaneWindow, TheStreamGridsHeaderRowFollowsTheTheme) {
    auto chat = MakeChat();
    Select(chat.get());
    wxWindow* header = pane_->Grid()->HeaderWindow();
    ASSERT_NE(header, nullptr);
    for (int theme : {kThemeDark, kThemeLight}) {
        SCOPED_TRACE(theme == kThemeDark ? "dark" : "light");
        test::MemoryProfile profile;
        profile.values["Theme"] = theme;
        AppTheme chosen(&profile);
        AppTheme::ScopedOverride use(chosen);
        pane_->ApplyTheme();
        const wxColour band = panes::PaneHeaderBackground();
        const int firstRight = pane_->Grid()->GetColumnWidth(0);
        int columnsRight = 0;
        for (int c = 0; c < pane_->Grid()->GetColumnCount(); ++c) columnsRight += pane_->Grid()->GetColumnWidth(c);
        for (const auto& [what, at] : std::vector<std::pair<const char*, std::function<wxPoint(wxSize)>>>{
                 {"under the first caption", [&](wxSize s) { return wxPoint(firstRight - 5, s.y / 2 + 5); }},
                 {"right of the last caption", [&](wxSize s) { return wxPoint(std::min(columnsRight, s.x) - 8, s.y / 2); }}}) {
            const wxColour seen = test::WaitForPixel(header, at, band);
            EXPECT_EQ(seen, band) << what;
        }
        if (theme == kThemeDark) {
            EXPECT_TRUE(test::KeepScreenshot(frame_, "views-messages-header-dark"));
        }
    }
}

// The filter row at the pane's default width, in both themes: the search
// box and the two combos take the theme's background in their fields, and
// each combo is wide enough for its longest choice.
TEST_F(MessagesPaneWindow, TheFilterRowFollowsTheThemeAndShowsWholeChoices) {
    frame_->SetClientSize(360, 400);
    frame_->Layout();
    auto chat = MakeChat();
    Select(chat.get());
    test::MemoryProfile profile;
    for (int theme : {kThemeDark, kThemeLight}) {
        SCOPED_TRACE(theme == kThemeDark ? "dark" : "light");
        profile.values["Theme"] = theme;
        AppTheme current(&profile);
        AppTheme::ScopedOverride use(current);
        pane_->ApplyTheme();
        const wxColour back = panes::PaneBackground();
        // Most of the search box's middle line is its field, with the cue
        // text shown and with a typed text (the native text shows then).
        EXPECT_EQ(test::MostCommonOnMiddleLine(pane_->SearchBox(), back), back) << "the empty search box";
        pane_->SearchEdit()->SetValue("zz");
        EXPECT_EQ(test::MostCommonOnMiddleLine(pane_->SearchBox(), back), back) << "the search box with a text";
        if (theme == kThemeDark) {
            EXPECT_TRUE(test::KeepScreenshot(frame_, "views-messages-search-dark"));
        }
        pane_->SearchEdit()->SetValue("");
        for (wxComboBox* combo : {pane_->TypeFilter(), pane_->DirectionFilter()}) {
            SCOPED_TRACE(combo->GetString(0).utf8_string());
            // Most of the combo's middle line is its field and button face.
            EXPECT_EQ(test::MostCommonOnMiddleLine(combo, back), back) << "the combo's field";
            const auto fits = [theme](int level) { return theme == kThemeDark ? level < 0x60 : level > 0xC0; };
            const int level = test::MeanLevel(combo, fits);
            EXPECT_TRUE(fits(level)) << "the whole combo reads in the theme: mean level " << level;
            EXPECT_GE(combo->GetSize().x, GetComboFieldWidth(combo)) << "the longest choice shows whole";
        }
        EXPECT_TRUE(test::KeepScreenshot(frame_, theme == kThemeDark ? "views-messages-filters-dark"
                                                                     : "views-messages-filters-light"));
    }
}

// An event stream that lost events: the events kept are listed, and the
// details say how many were not kept and why; a stream that kept none says
// so where its rows would be.
TEST_F(MessagesPaneWindow, EventsNotKeptAreSaidInTheDetailsAndInPlaceOfRows) {
    auto stream = std::make_unique<TransactionRecord>();
    stream->Id = 5;
    stream->IsSse = 1;
    stream->Timings.sendStart = 10000;
    for (int i = 1; i <= 2; ++i) {
        SseEvent e;
        e.Number = i == 1 ? 1 : 3;
        e.Data = "small " + std::to_string(i);
        e.Timing = 10000 + i * 100;
        stream->SseEvents.push_back(e);
    }
    stream->SseEventsTooLarge = 1;
    stream->SseEventsGivenUpByService = 1;
    Select(stream.get());
    EXPECT_EQ(Column(CStreamMessagesGrid::kPreview), (std::vector<std::string>{"small 1", "small 2"}));
    ClickTab("Details");
    std::string all;
    for (const std::string& line : panes::DetailsGridLines(pane_->DetailsGrid())) all += line + "\n";
    EXPECT_NE(all.find(kSseNotKeptLine), std::string::npos) << all;
    EXPECT_NE(all.find(SseEventsNotKeptText(*stream)), std::string::npos) << all;
    EXPECT_TRUE(test::KeepScreenshot(frame_, "views-messages-sse-not-kept"));

    auto none = std::make_unique<TransactionRecord>();
    none->Id = 6;
    none->IsSse = 1;
    none->SseEventsTooLarge = 3;
    Select(none.get());
    ClickTab("Pretty");
    EXPECT_EQ(pane_->Grid()->GetItemCount(), 0);
    EXPECT_EQ(ShownText(), "No events were kept on this SSE stream: " + SseEventsNotKeptText(*none) + ".");

    // A WebSocket whose every message came while capture was paused.
    auto paused = std::make_unique<TransactionRecord>();
    paused->Id = 7;
    paused->IsWebsocket = 1;
    paused->WebSocketMessagesWhilePaused = 2;
    Select(paused.get());
    EXPECT_EQ(pane_->Grid()->GetItemCount(), 0);
    EXPECT_EQ(ShownText(),
              "No messages were kept on this WebSocket connection: 2 messages not kept: sent while capture was paused.");
}

TEST_F(MessagesPaneWindow, ANonStreamOrSeveralRowsEmptyThePane) {
    auto chat = MakeChat();
    Select(chat.get());
    ASSERT_EQ(pane_->Grid()->GetItemCount(), 6);
    auto plain = std::make_unique<TransactionRecord>();
    plain->Request.HeaderText = "GET / HTTP/1.1\r\n\r\n";
    Select(plain.get());
    EXPECT_EQ(pane_->Grid()->GetItemCount(), 0);
    EXPECT_EQ(pane_->GetShownRecord(), nullptr);
    EXPECT_EQ(ShownText(), "Select a WebSocket, SSE or gRPC stream to see its messages.");
    Select(chat.get());
    std::vector<RowEntry*> rows{&entry_, &entry_};
    pane_->ShowTransactions(&rows, 0);
    gui::ProcessPendingEvents();
    EXPECT_EQ(pane_->Grid()->GetItemCount(), 0);
    EXPECT_EQ(pane_->m_bOutgoing, 0);
    // The window can go and come back.
    pane_->DestroyPane();
    EXPECT_EQ(pane_->Window(), nullptr);
    Select(chat.get());  // no window: nothing to draw, nothing fails
    ASSERT_TRUE(pane_->CreatePane(frame_, "Messages & Events", 1032));
    pane_->Window()->SetSize(frame_->GetClientSize());
    Select(chat.get());
    EXPECT_EQ(pane_->Grid()->GetItemCount(), 6);
}

}  // namespace
}  // namespace corvane
