// The request and response views on a real display, fed records the way the
// frame's refresh tick hands them over: the tabs each transaction gets, the
// views kept across tab rebuilds, the tables, trees and editor texts, the
// picture viewer and its animation, the inert HTML preview and the summary
// of a selection.

#include "ui/views/gui/PaneHttpView.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <wx/aui/auibook.h>
#include <wx/clipbrd.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/stc/stc.h>
#include <wx/dataview.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/webview.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>

#include "support/GtkMenuInput.h"
#include "support/GuiTestSupport.h"
#include "support/ScriptedPrompts.h"
#include "toolkit/MemoryProfile.h"
#include "ui/toolkit/AppHelpers.h"
#include "ui/toolkit/AppTheme.h"
#include "ui/toolkit/EditorModel.h"
#include "ui/model/HttpText.h"
#include "ui/views/core/JsonPrettyPrint.h"
#include "ui/views/gui/ImageViewer.h"
#include "ui/grids/ReportTheme.h"
#include "ui/grids/gui/PropertyGridControl.h"
#include "ui/toolkit/EditWithIconLayout.h"
#include "ui/toolkit/gui/EditWithIcon.h"
#include "ui/toolkit/gui/FindTextDlg.h"
#include "ui/views/gui/PropertyTableView.h"
#include "ui/views/gui/TreeRowsModel.h"
#include "ui/views/gui/WebControlDlg.h"
#include "platform/gui/WindowKit.h"
#include "ui/views/gui/XmlJsonViewer.h"
#include "views/ImageFixtures.h"
#include "views/LoopbackListener.h"
#include "views/ViewFixtures.h"
#include "views/ViewWindows.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using Cells = CPropertyTableView::ShownCells;
using test::PumpUntil;
using viewtest::ClickTab;
using viewtest::HttpViewText;
using viewtest::Fixture;
using test::ScriptedPrompts;
using viewtest::AddBody;
using viewtest::MakeRecord;

// What the list control is given for a cell.
wxString CellShown(const TreeRowsModel& model, const wxDataViewItem& item, unsigned column) {
    wxVariant value;
    model.GetValue(value, item, column);
    return value.GetString();
}

// A right click at a point of `window` (client coordinates) through the
// display, then a click on the entry `label` of the menu it opens, where GTK
// draws it. Read inside the menu's own loop; a greyed or missing entry, or
// no menu, is answered by Escape. What was found: "picked", "greyed",
// "missing" or "no menu".
std::string PickFromRightClickMenu(wxWindow& window, wxPoint client, const std::string& label) {
    return test::PickFromMenuOpenedBy(
        [&] {
            test::BringToFront(&window);
            window.Update();
            wxUIActionSimulator sim;
            sim.MouseMove(window.ClientToScreen(client));
            gui::ProcessPendingEvents();
            sim.MouseClick(wxMOUSE_BTN_RIGHT);
        },
        label);
}

std::string Response(const std::string& contentType, const std::string& extra = {}) {
    return "HTTP/1.1 200 OK\r\nContent-Type: " + contentType + "\r\n" + extra + "\r\n";
}

class HttpViewPaneGui : public ::testing::Test {
protected:
    void SetUp() override {
        CORVANE_REQUIRE_DISPLAY();
        views_ = std::make_unique<viewtest::TwoViews>(prompts);
        ASSERT_TRUE(views_->created);
        frame_ = views_->frame;
        frame_->Bind(wxEVT_MENU, [this](wxCommandEvent& e) { commands.push_back(e.GetId()); });
        request = views_->request.get();
        response = views_->response.get();
    }

    // One selected row, as the frame's tick delivers it.
    void Show(CPaneHttpView& pane, TransactionRecord* r) {
        if (!r) return pane.ShowTransaction(nullptr, 1);
        entries_.push_back(RowEntry{r->Id, r, nullptr});
        pane.ShowTransaction(&entries_.back(), 1);
    }
    std::unique_ptr<TransactionRecord> Own(std::unique_ptr<TransactionRecord> r) {
        r->Id = nextId_++;
        return r;
    }

    ScriptedPrompts prompts;
    CPaneHttpView* request = nullptr;
    CPaneHttpView* response = nullptr;
    std::vector<int> commands;
    wxFrame* frame_ = nullptr;

private:
    std::unique_ptr<viewtest::TwoViews> views_;
    std::deque<RowEntry> entries_;
    uint32_t nextId_ = 100;
};

TEST_F(HttpViewPaneGui, EachTransactionGetsExactlyTheTabsOfItsSide) {
    struct Case {
        const char* name;
        int side;
        std::function<void(TransactionRecord&)> make;
        std::vector<int> tabs;
    } cases[] = {
        {"request: cookie and query", 1,
         [](TransactionRecord& r) {
             r.Request.HeaderText = "GET /p?a=1 HTTP/1.1\r\nHost: h\r\nCookie: a=1\r\n\r\n";
             r.Method = "GET";
             r.ExtraInfo = "?a=1";
         },
         {kTabHeaders, kTabContent, kTabRaw, kTabCookies, kTabUrlParameters}},
        {"request: form post in any case", 1,
         [](TransactionRecord& r) {
             r.Request.HeaderText =
                 "POST /f HTTP/1.1\r\nContent-Type: Application/X-WWW-Form-Urlencoded; charset=UTF-8\r\n\r\n";
             r.Method = "POST";
             AddBody(r.Request, "a=1");
         },
         {kTabHeaders, kTabContent, kTabRaw, kTabFormData}},
        {"request: JSON body never gets trailers", 1,
         [](TransactionRecord& r) {
             r.Request.HeaderText = "POST /j HTTP/1.1\r\nContent-Type: application/json\r\n\r\n";
             r.TrailersRaw = "grpc-status: 0";
         },
         {kTabHeaders, kTabContent, kTabRaw, kTabJson}},
        {"response: JSON with a cookie and trailers", 2,
         [](TransactionRecord& r) {
             r.Response.HeaderText = Response("application/json", "Set-Cookie: id=1; Path=/\r\n");
             r.TrailersRaw = "grpc-status: 0\r\n";
             r.ExtraInfo = "?never=shown";
         },
         {kTabHeaders, kTabContent, kTabRaw, kTabTrailers, kTabCookies, kTabJson}},
        {"response: HTML", 2, [](TransactionRecord& r) { r.Response.HeaderText = Response("text/html"); },
         {kTabHeaders, kTabContent, kTabRaw, kTabHtml}},
        {"response: XML", 2, [](TransactionRecord& r) { r.Response.HeaderText = Response("application/xml"); },
         {kTabHeaders, kTabContent, kTabRaw, kTabXml}},
        {"response: PNG", 2, [](TransactionRecord& r) { r.Response.HeaderText = Response("image/png"); },
         {kTabHeaders, kTabContent, kTabRaw, kTabImage}},
        {"response: SVG is no picture here", 2,
         [](TransactionRecord& r) { r.Response.HeaderText = Response("image/svg+xml"); },
         {kTabHeaders, kTabContent, kTabRaw}},
        {"response: blank trailers", 2,
         [](TransactionRecord& r) {
             r.Response.HeaderText = Response("text/plain");
             r.TrailersRaw = " \r\n ";
         },
         {kTabHeaders, kTabContent, kTabRaw}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = Own(std::make_unique<TransactionRecord>());
        c.make(*r);
        CPaneHttpView& pane = c.side == 1 ? *request : *response;
        Show(pane, r.get());
        EXPECT_EQ(pane.TabIds(), c.tabs);
        for (size_t i = 0; i < pane.Tabs()->GetPageCount(); ++i)
            EXPECT_EQ(pane.Tabs()->GetPageText(i).utf8_string(), HttpViewTabCaption(pane.TabIds()[i]));
        Show(pane, nullptr);
        EXPECT_EQ(pane.TabIds(), (std::vector<int>{kTabHeaders, kTabContent, kTabRaw}));
    }
}

TEST_F(HttpViewPaneGui, AViewIsMadeOnlyWhenItsTabIsFirstShown) {
    // A new pane pays only for the view of its shown tab; the other tabs of
    // its empty row read the same to a user but hold no view yet.
    for (CPaneHttpView* pane : {request, response}) {
        EXPECT_EQ(pane->TabIds(), (std::vector<int>{kTabHeaders, kTabContent, kTabRaw}));
        EXPECT_EQ(pane->SelectedTab(), kTabHeaders);
        EXPECT_TRUE(pane->HasView(kTabHeaders));
        for (int tab : {kTabContent, kTabRaw, kTabHtml, kTabCookies, kTabXml, kTabJson, kTabImage, kTabFormData,
                        kTabUrlParameters, kTabTrailers})
            EXPECT_FALSE(pane->HasView(tab)) << tab;
    }
    auto r = Own(MakeRecord("GET /a HTTP/1.1\r\n\r\n", {}, Response("application/json"), R"({"a":1})"));
    Show(*response, r.get());
    EXPECT_EQ(response->TabIds(), (std::vector<int>{kTabHeaders, kTabContent, kTabRaw, kTabJson}));
    EXPECT_FALSE(response->HasView(kTabJson)) << "joining the row does not make the view";

    // A click on the tab makes the view, shows it in the tab's page and fills it.
    ASSERT_TRUE(response->SelectTab(kTabJson));
    ASSERT_TRUE(response->HasView(kTabJson)) << "the view is made as its tab is shown";
    response->FireRefillTimer();
    CXmlJsonViewer* viewer = response->TreeViewer(kTabJson);
    EXPECT_EQ(viewer->Rows().size(), 1u) << "the new view is filled when chosen";
    EXPECT_TRUE(viewer->IsShownOnScreen());
    EXPECT_EQ(viewer->GetSize(), viewer->GetParent()->GetClientSize()) << "the view fills its tab's page";
    for (int tab : {kTabContent, kTabRaw, kTabXml}) EXPECT_FALSE(response->HasView(tab)) << tab;

    // A view asked for by code comes at once, tab shown or not; the other
    // side's tabs never.
    CSyntaxEditControl* raw = response->Editor(kTabRaw);
    ASSERT_NE(raw, nullptr);
    EXPECT_FALSE(raw->IsShownOnScreen());
    EXPECT_NE(response->Table(kTabTrailers), nullptr);
    EXPECT_EQ(response->Table(kTabFormData), nullptr);
    EXPECT_EQ(request->Table(kTabTrailers), nullptr);
    ClickTab(*response, kTabRaw);
    EXPECT_EQ(response->Editor(kTabRaw), raw) << "the view made early is the one the tab shows";
    EXPECT_TRUE(raw->IsShownOnScreen());
    EXPECT_FALSE(HttpViewText(*response, kTabRaw).empty());
}

TEST_F(HttpViewPaneGui, ViewsSurviveTabRebuildsAndTheChosenTabStays) {
    auto first = Own(MakeRecord("GET /a HTTP/1.1\r\n\r\n", {}, Response("application/json"), R"({"one":1})"));
    auto second = Own(MakeRecord("GET /b HTTP/1.1\r\n\r\n", {}, Response("application/json"), R"({"two":2})"));
    auto text = Own(MakeRecord("GET /c HTTP/1.1\r\n\r\n", {}, Response("text/plain"), "plain"));

    Show(*response, first.get());
    ClickTab(*response, kTabJson);
    CXmlJsonViewer* viewer = response->TreeViewer(kTabJson);
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->Rows().at(0).Name, "one");

    Show(*response, second.get());
    EXPECT_EQ(response->SelectedTab(), kTabJson);
    EXPECT_EQ(viewer->Rows().at(0).Name, "two") << "the selected view is filled for the new row";

    Show(*response, text.get());
    EXPECT_EQ(response->SelectedTab(), kTabHeaders);
    EXPECT_EQ(response->TabIds(), (std::vector<int>{kTabHeaders, kTabContent, kTabRaw}));
    EXPECT_FALSE(viewer->IsShownOnScreen()) << "a view whose tab left the row waits hidden";

    Show(*response, first.get());
    EXPECT_EQ(response->TreeViewer(kTabJson), viewer) << "the view came back, not a new one";
    EXPECT_EQ(response->Tabs()->GetPage(3), viewer->GetParent());
}

TEST_F(HttpViewPaneGui, ContentIsPrettyPrintedAsSentOnlyOnceTheBodyIsComplete) {
    const std::string body = R"({"b":1,"a":2,"a":3,"n":1.0e5})";
    auto r = Own(MakeRecord("GET /j HTTP/1.1\r\n\r\n", {}, Response("application/json")));
    r->Response.ContentSizeUnzip = static_cast<int>(body.size());
    AddBody(r->Response, body.substr(0, 10));

    Show(*response, r.get());
    ClickTab(*response, kTabContent);
    EXPECT_EQ(HttpViewText(*response, kTabContent), body.substr(0, 10)) << "a body still arriving is shown as it is";
    EXPECT_TRUE(response->TreeViewer(kTabJson)->Rows().empty());

    // The rest arrives in two more parts; the view fills again each time.
    r->Response.AddBlockCopy(1, body.data() + 10, 10, 0);
    Show(*response, r.get());
    EXPECT_EQ(HttpViewText(*response, kTabContent), body.substr(0, 20));
    r->Response.AddBlockCopy(2, body.data() + 20, static_cast<int>(body.size() - 20), 0);
    Show(*response, r.get());
    const std::string shown = HttpViewText(*response, kTabContent);
    EXPECT_EQ(shown, "{\n   \"b\" : 1,\n   \"a\" : 2,\n   \"a\" : 3,\n   \"n\" : 1.0e5\n}\n");

    ClickTab(*response, kTabJson);
    std::vector<std::string> names;
    for (const XmlJsonRow& row : response->TreeViewer(kTabJson)->Rows()) names.push_back(row.Name);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "n"})) << "the tree lists members as the reader does";
}

TEST_F(HttpViewPaneGui, ContentAndRawShowTheTextOfTheBytesAsTheyCame) {
    const std::string latin1 = "caf\xE9 cr\xE8me";
    const std::string latin1Shown = "caf\xC3\xA9 cr\xC3\xA8me";
    const std::string koi8 = "\xD0\xD2\xC9\xD7\xC5\xD4";
    const std::string koi8Shown = "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";
    const std::string binary("\x00\x01\x02\xFF binary", 11);
    struct Case {
        const char* name;
        std::string header;
        std::string body;
        bool webSocket;
        std::function<std::string(const TransactionRecord&)> content, raw;
    } cases[] = {
        // Decoded from the charset the message declares, not guessed.
        {"text in the declared charset", Response("text/plain; charset=koi8-r"), koi8, false,
         [&](const TransactionRecord&) { return koi8Shown; },
         [&](const TransactionRecord& r) { return r.Response.HeaderText + koi8Shown; }},
        {"text that is not UTF-8, no charset: Windows-1252", Response("text/plain"), latin1, false,
         [&](const TransactionRecord&) { return latin1Shown; },
         [&](const TransactionRecord& r) { return r.Response.HeaderText + latin1Shown; }},
        // In the hex form each editor's own setting asks for.
        {"binary as a hex dump", Response("application/octet-stream"), binary, false,
         [&](const TransactionRecord& r) {
             return GetMessageHexDump(r.Response, response->Editor(kTabContent)->IsHexViewEnabled());
         },
         [&](const TransactionRecord& r) {
             return r.Response.HeaderText + GetMessageHexDump(r.Response, response->Editor(kTabRaw)->IsHexViewEnabled());
         }},
        {"a WebSocket's frames belong to the messages pane", Response("text/plain"), "frame", true,
         [](const TransactionRecord&) { return std::string(); }, [](const TransactionRecord&) { return std::string(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = Own(MakeRecord("GET / HTTP/1.1\r\n\r\n", {}, c.header, c.body));
        r->IsWebsocket = c.webSocket ? 1 : 0;
        Show(*response, r.get());
        ClickTab(*response, kTabContent);
        EXPECT_EQ(HttpViewText(*response, kTabContent), c.content(*r));
        ClickTab(*response, kTabRaw);
        EXPECT_EQ(HttpViewText(*response, kTabRaw), c.raw(*r));
    }
    EXPECT_EQ(GetMessageHexDump(MakeRecord({}, {}, {}, binary)->Response, true).find('\0'), std::string::npos);

    // Names and values that are not UTF-8 show the replacement character.
    auto xml = Own(MakeRecord("GET / HTTP/1.1\r\n\r\n", {}, Response("text/xml"), "<r><n\xFFm>v\xFE</n\xFFm></r>"));
    Show(*response, xml.get());
    ClickTab(*response, kTabXml);
    TreeRowsModel& model = response->TreeViewer(kTabXml)->Tree().Model();
    wxDataViewItemArray top, children;
    ASSERT_EQ(model.GetChildren(wxDataViewItem(), top), 1u);
    ASSERT_EQ(model.GetChildren(top[0], children), 1u);
    EXPECT_EQ(CellShown(model, children[0], 0), wxString::FromUTF8("n\xEF\xBF\xBDm"));
    EXPECT_EQ(CellShown(model, children[0], 1), wxString::FromUTF8("v\xEF\xBF\xBD"));
}

// A body the capture did not keep whole, or kept as received without
// decoding it, says so above what the Content tab shows of it; the text
// below is still that of the body's own charset.
TEST_F(HttpViewPaneGui, ContentOfABodyNotCapturedWholeOrNotDecodedSaysSo) {
    const std::string koi8 = "\xD0\xD2\xC9\xD7\xC5\xD4";
    const std::string koi8Shown = "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";
    const std::string packed("\x1f\x8b\x08\x00", 4);
    struct Case {
        const char* name;
        std::string header;
        std::string body;
        std::function<void(TransactionRecord&)> mark;
        std::function<std::string(const TransactionRecord&)> content;
    } cases[] = {
        {"cut, chunked", Response("text/plain; charset=koi8-r", "Transfer-Encoding: chunked\r\n"), koi8,
         [](TransactionRecord& r) { r.ProblemKind = kProblemTruncated; },
         [&](const TransactionRecord&) {
             return "The response body was not captured whole: only its first 6 bytes were captured.\r\n\r\n" +
                    koi8Shown;
         }},
        {"cut, with a length", Response("text/plain", "Content-Length: 100\r\n"), "abc",
         [](TransactionRecord& r) { r.ProblemKind = kProblemTruncated; },
         [](const TransactionRecord&) {
             return std::string("The response body was not captured whole: 3 of its 100 bytes were captured.\r\n\r\nabc");
         }},
        {"not decoded", Response("application/octet-stream", "Content-Encoding: gzip\r\n"), packed,
         [](TransactionRecord& r) { r.ResponseDecodingFailed = 1; },
         [&](const TransactionRecord& r) {
             // Four bytes of a gzip header decode to nothing: the note says
             // why it was kept and that it could not be decoded here either.
             return "The response body was not decoded when captured: it is kept as received (gzip, 4 bytes), as "
                    "capture keeps a body that inflates more than 32 times its size as received, past what it decodes "
                    "as it goes, or one that comes while it holds as much decoded content as it keeps at once. It "
                    "could not be decoded "
                    "either: its gzip data is damaged or cut short, so it is shown as received.\r\n\r\n" +
                    GetMessageHexDump(r.Response, response->Editor(kTabContent)->IsHexViewEnabled());
         }},
        {"whole", Response("text/plain"), "abc", [](TransactionRecord&) {},
         [](const TransactionRecord&) { return std::string("abc"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = Own(MakeRecord("GET / HTTP/1.1\r\n\r\n", {}, c.header, c.body));
        r->Response.ContentSizeRaw = static_cast<int>(c.body.size());
        c.mark(*r);
        Show(*response, r.get());
        ClickTab(*response, kTabContent);
        EXPECT_EQ(HttpViewText(*response, kTabContent), c.content(*r));
    }
}

// A UTF-8 body still arriving, its last block ending inside a character:
// the views show the text up to that character, not the whole body read as
// Windows-1252, and the character once the rest is in.
TEST_F(HttpViewPaneGui, ACharacterCutByABlockStillArrivingWaitsForTheRest) {
    const std::string body = "caf\xC3\xA9 cr\xC3\xA8me";
    auto r = Own(MakeRecord("GET / HTTP/1.1\r\n\r\n", {}, Response("text/plain")));
    r->Response.ContentSizeUnzip = static_cast<int>(body.size());
    AddBody(r->Response, body.substr(0, 4));  // "caf" and the lead byte of the accented letter
    Show(*response, r.get());
    ClickTab(*response, kTabContent);
    EXPECT_EQ(HttpViewText(*response, kTabContent), "caf");
    ClickTab(*response, kTabRaw);
    EXPECT_EQ(HttpViewText(*response, kTabRaw), r->Response.HeaderText + "caf");
    r->Response.AddBlockCopy(1, body.data() + 4, static_cast<int>(body.size() - 4), 0);
    Show(*response, r.get());
    EXPECT_EQ(HttpViewText(*response, kTabRaw), r->Response.HeaderText + body);
    ClickTab(*response, kTabContent);
    EXPECT_EQ(HttpViewText(*response, kTabContent), body);
}

// Find searches the text the editor shows: a word with a letter that came as
// one Windows-1252 byte is found as the user types it, and F3 goes on to the
// next one.
TEST_F(HttpViewPaneGui, FindInContentAndRawMatchesTheShownText) {
    auto r = Own(MakeRecord("GET / HTTP/1.1\r\n\r\n", {}, Response("text/plain"), "caf\xE9 cr\xE8me, cr\xE8me br\xFBl\xE9" "e"));
    Show(*response, r.get());
    for (int tab : {kTabContent, kTabRaw}) {
        SCOPED_TRACE(tab);
        ClickTab(*response, tab);
        CSyntaxEditControl* editor = response->Editor(tab);
        wxStyledTextCtrl* stc = editor->GetEditor();
        auto press = [&](int key, bool ctrl) {
            wxKeyEvent event(wxEVT_KEY_DOWN);
            event.m_keyCode = key;
            event.m_controlDown = ctrl;
            event.SetEventObject(stc);
            stc->GetEventHandler()->ProcessEvent(event);
        };
        stc->SetSelection(0, 0);
        press('F', true);
        CFindTextDlg* find = editor->GetFindDialog();
        ASSERT_NE(find, nullptr);
        find->SetSearchText("cr\xC3\xA8me");
        find->SetOptions(false, true, true);
        const std::string shown = HttpViewText(*response, tab);
        const size_t first = shown.find("cr\xC3\xA8me");
        ASSERT_NE(first, std::string::npos) << shown;
        for (size_t expected : {first, shown.find("cr\xC3\xA8me", first + 1)}) {
            press(WXK_F3, false);
            EXPECT_EQ(stc->GetSelectionStart(), static_cast<int>(expected));
            EXPECT_EQ(stc->GetSelectedText().utf8_string(), "cr\xC3\xA8me");
        }
        find->SetSearchText("br\xC3\xBBl\xC3\xA9" "e");
        press(WXK_F3, false);
        EXPECT_EQ(stc->GetSelectedText().utf8_string(), "br\xC3\xBBl\xC3\xA9" "e");
        find->HideFind();
    }
    // A found word is selected, which made the editor the owner of the
    // primary selection; the toolkit frees its text when that ownership ends.
    wxTheClipboard->UsePrimarySelection(true);
    wxTheClipboard->Clear();
    wxTheClipboard->UsePrimarySelection(false);
}

TEST_F(HttpViewPaneGui, TablesShowTheirRowsAndTrees) {
    auto r = Own(MakeRecord("POST /f HTTP/2\r\nb: 2\r\n:path: /f\r\nA: 1\r\n:method: POST\r\n"
                            "Content-Type: application/x-www-form-urlencoded\r\nCookie: s=1; t=2&u=3\r\n\r\n",
                            "name=J%C3%A9r%C3%B4me+Doe&lit=%zz",
                            Response("text/plain", "Set-Cookie: id=7; Path=/; HttpOnly\r\n"), "ok"));
    r->StreamId = 1;
    r->Method = "POST";
    r->ExtraInfo = "?q=caf%C3%A9&z";
    r->TrailersRaw = "grpc-status: 0\r\ngrpc-message: fine\r\n";

    Show(*request, r.get());
    EXPECT_EQ(request->Table(kTabHeaders)->ShownRows(),
              (std::vector<Cells>{{"[Request]", "POST /f HTTP/2", 0},
                                  {":method", "POST", 0},
                                  {":path", "/f", 0},
                                  {"A", "1", 0},
                                  {"b", "2", 0},
                                  {"Content-Type", "application/x-www-form-urlencoded", 0},
                                  {"Cookie", "s=1; t=2&u=3", 0}}));
    ClickTab(*request, kTabCookies);
    EXPECT_EQ(request->Table(kTabCookies)->ShownRows(),
              (std::vector<Cells>{{"s", "1", 0}, {"t", "2", 0}, {"u", "3", 0}}));
    ClickTab(*request, kTabFormData);
    EXPECT_EQ(request->Table(kTabFormData)->ShownRows(),
              (std::vector<Cells>{{"name", "J\xC3\xA9r\xC3\xB4me Doe", 0}, {"lit", "%zz", 0}}));
    ClickTab(*request, kTabUrlParameters);
    EXPECT_EQ(request->Table(kTabUrlParameters)->ShownRows(),
              (std::vector<Cells>{{"q", "caf\xC3\xA9", 0}, {"z", "", 0}}));

    Show(*response, r.get());
    ClickTab(*response, kTabCookies);
    EXPECT_EQ(response->Table(kTabCookies)->ShownRows(),
              (std::vector<Cells>{{"id", "7", 0}, {"Path", "/", 1}, {"HttpOnly", "", 1}}));
    ClickTab(*response, kTabTrailers);
    EXPECT_EQ(response->Table(kTabTrailers)->ShownRows(),
              (std::vector<Cells>{{"[Trailers]", "", 0}, {"grpc-status", "0", 0}, {"grpc-message", "fine", 0}}));

    ClickTab(*request, kTabHeaders);
    EXPECT_EQ(test::WaitForPixel(request->Window(), [](wxSize s) { return wxPoint(s.x / 2, s.y / 2); }, *wxWHITE),
              *wxWHITE);
    EXPECT_TRUE(test::KeepScreenshot(frame_, "views-pane-tables"));

    // The filter box keeps the matching rows; the section row stays.
    request->Table(kTabHeaders)->SetFilterText("PATH");
    gui::ProcessPendingEvents();
    EXPECT_EQ(request->Table(kTabHeaders)->ShownRows(),
              (std::vector<Cells>{{"[Request]", "POST /f HTTP/2", 0}, {":path", "/f", 0}}));
    // What the report shows is what the rows say: the section pinned above
    // the body, bold, and the body's cells.
    CPropertyGridControl& headers = request->Table(kTabHeaders)->Control();
    const ReportModel& model = headers.Table().Model();
    ASSERT_EQ(model.HeaderRecords().size(), 1u);
    ASSERT_NE(headers.GetGrid()->HeaderStrip(), nullptr);
    EXPECT_TRUE(headers.GetGrid()->HeaderStrip()->IsShown());
    EXPECT_EQ(model.HeaderRecords()[0]->Caption(kPropertyValueItem), "POST /f HTTP/2");
    EXPECT_TRUE(headers.Table().Look(*model.HeaderRecords()[0], kPropertyNameItem).bold) << "the section row is bold";
    ASSERT_EQ(headers.GetGrid()->GetNumberRows(), 1);
    EXPECT_EQ(headers.GetGrid()->GetCellValue(0, 1), ":path");
    EXPECT_FALSE(headers.Table().Look(*model.ShownRowAt(0).Record, kPropertyNameItem).bold);
}

// A body of a great many rows shows the first ones and says how many more
// there are; the filter still reaches every row.
TEST_F(HttpViewPaneGui, TreesOfVeryManyRowsShowTheFirstOnesAndANotice) {
    std::string body = "[";
    for (size_t i = 0; i < kMaxShownTreeRows + 10; ++i) body += std::to_string(i) + ",";
    body += "\"last\"]";
    auto r = Own(MakeRecord("GET / HTTP/1.1\r\n\r\n", {}, Response("application/json"), body));
    Show(*response, r.get());
    ClickTab(*response, kTabJson);
    CXmlJsonViewer* viewer = response->TreeViewer(kTabJson);
    const TreeRowsModel& model = viewer->Tree().Model();
    ASSERT_EQ(model.RowCount(), kMaxShownTreeRows + 1);
    EXPECT_EQ(model.LeftOut(), 11u);
    EXPECT_EQ(model.Row(kMaxShownTreeRows - 1).Cells[1], std::to_string(kMaxShownTreeRows - 1));
    EXPECT_EQ(model.Row(kMaxShownTreeRows).Cells[0], LeftOutRowsNotice(11));

    viewer->SetFilterText("last");
    gui::ProcessPendingEvents();
    ASSERT_EQ(model.RowCount(), 1u);
    EXPECT_EQ(model.Row(0).Cells[1], "last");
    EXPECT_EQ(model.LeftOut(), 0u);
}

TEST_F(HttpViewPaneGui, TreeViewerMenuCommands) {
    auto r = Own(MakeRecord("GET / HTTP/1.1\r\n\r\n", {}, Response("text/xml"), "<a x=\"1\">hi<b>t</b></a>"));
    Show(*response, r.get());
    ClickTab(*response, kTabXml);
    CXmlJsonViewer* viewer = response->TreeViewer(kTabXml);
    TreeRowsView& tree = viewer->Tree();
    ASSERT_GT(tree.Model().RowCount(), 0u);
    EXPECT_EQ(CellShown(tree.Model(), tree.Model().ItemOf(0), 0), "a");
    EXPECT_TRUE(tree.IsExpanded(0));

    // Collapse All and Expand All picked from the menu a right click on the
    // first row opens.
    const auto firstRow = [&] {
        const wxRect row = tree.Control()->GetItemRect(tree.Model().ItemOf(0));
        return wxPoint(row.x + std::min(row.width / 2, 40), row.y + row.height / 2);
    };
    ASSERT_EQ(PickFromRightClickMenu(*tree.Control(), firstRow(), "Collapse All"), "picked");
    EXPECT_TRUE(PumpUntil([&] { return !tree.IsExpanded(0); }, 10s)) << "Collapse All left the tree open";
    ASSERT_EQ(PickFromRightClickMenu(*tree.Control(), firstRow(), "Expand All"), "picked");
    EXPECT_TRUE(PumpUntil([&] { return tree.IsExpanded(0); }, 10s)) << "Expand All left the tree closed";
    EXPECT_TRUE(viewer->ExpandAllFlag());

    viewer->RunCommand(kXmlJsonCopyCellText, "hi");
    viewer->RunCommand(kXmlJsonCopyCellText, "");
    EXPECT_EQ(prompts.clipboard, (std::vector<std::string>{"hi"}));

    viewer->SetFilterText("attribute");
    gui::ProcessPendingEvents();
    ASSERT_EQ(viewer->ShownRows().size(), 2u);
    EXPECT_EQ(viewer->ShownRows()[1].Name, "x");

    // Save goes through the pane to the frame, as the response's save.
    viewer->RunCommand(kXmlJsonSave);
    Show(*request, r.get());
    EXPECT_EQ(commands, (std::vector<int>{kSaveResponseContentCommand}));
}

TEST_F(HttpViewPaneGui, PicturesShowAtTheirSizeAnimateAndHostileOnesStayEmpty) {
    auto png = Own(MakeRecord("GET /p HTTP/1.1\r\n\r\n", {}, Response("image/png"), Fixture("red.png")));
    Show(*response, png.get());
    ClickTab(*response, kTabImage);
    CImageViewer* image = response->ImageView();
    ASSERT_TRUE(image->HasPicture());
    EXPECT_EQ(image->Current().GetSize(), wxSize(4, 3));
    EXPECT_EQ(image->GetVirtualSize().x >= 4, true);
    EXPECT_FALSE(image->IsAnimating());
    EXPECT_EQ(test::WaitForPixel(image, [](wxSize) { return wxPoint(1, 1); }, wxColour(255, 0, 0)),
              wxColour(255, 0, 0));
    EXPECT_TRUE(test::KeepScreenshot(frame_, "views-pane-image"));

    // A still picture has no timer; a GIF steps at its delay, a WebP at each frame's.
    struct Case {
        const char* file;
        const char* type;
        int intervalMs;
    } cases[] = {{"delay5.gif", "image/gif", 50}, {"delay0.gif", "image/gif", 10}, {"steps.webp", "image/webp", 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        auto anim = Own(MakeRecord("GET / HTTP/1.1\r\n\r\n", {}, Response(c.type), Fixture(c.file)));
        Show(*response, anim.get());
        ASSERT_TRUE(image->HasPicture());
        EXPECT_TRUE(image->IsAnimating());
        EXPECT_EQ(image->TimerIntervalMs(), c.intervalMs);
        EXPECT_TRUE(PumpUntil([&] { return image->CurrentFrame() == 1; }, 3s)) << "the timer moves to the next frame";
    }

    auto hostile = Own(MakeRecord("GET / HTTP/1.1\r\n\r\n", {}, Response("image/png"), viewtest::PngHeader(65535, 65535)));
    Show(*response, hostile.get());
    EXPECT_EQ(response->SelectedTab(), kTabImage);
    EXPECT_FALSE(image->HasPicture());
    EXPECT_FALSE(image->IsAnimating());

    // Leaving the Image tab stops the animation.
    auto gif = Own(MakeRecord("GET / HTTP/1.1\r\n\r\n", {}, Response("image/gif"), Fixture("delay5.gif")));
    Show(*response, gif.get());
    ASSERT_TRUE(image->IsAnimating());
    ClickTab(*response, kTabHeaders);
    EXPECT_FALSE(image->IsAnimating());
    ClickTab(*response, kTabImage);
    response->ClearImageView();
    EXPECT_FALSE(image->HasPicture());
}

TEST_F(HttpViewPaneGui, PictureCommandsCopyTurnAndSave) {
    auto png = Own(MakeRecord("GET /p HTTP/1.1\r\n\r\n", {}, Response("image/png"), Fixture("red.png")));
    Show(*response, png.get());
    ClickTab(*response, kTabImage);
    CImageViewer* image = response->ImageView();
    ASSERT_TRUE(image->HasPicture());

    std::vector<wxSize> copied;
    bool clipboardWorks = true;
    image->SetClipboard([&](const wxImage& picture) {
        copied.push_back(picture.GetSize());
        return clipboardWorks;
    });
    // Rotate Left picked from the menu a right click on the picture opens.
    ASSERT_EQ(PickFromRightClickMenu(*image, wxPoint(2, 2), "Rotate Left"), "picked");
    EXPECT_TRUE(PumpUntil([&] { return image->Current().GetSize() == wxSize(3, 4); }, 10s))
        << "the picture was not turned";
    image->RunCommand(kImageCopy);
    EXPECT_EQ(copied, (std::vector<wxSize>{wxSize(3, 4)}));
    EXPECT_TRUE(prompts.errors.empty());
    clipboardWorks = false;
    image->RunCommand(kImageCopy);
    EXPECT_EQ(prompts.errors.size(), 1u) << "a refused clipboard is reported";

    char folder[] = "/tmp/corvane-image-save-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string saved = std::string(folder) + "/turned.png";
    prompts.saveAnswers.push_back(saved);
    image->RunCommand(kImageSave);
    ASSERT_EQ(prompts.pickers.size(), 1u);
    EXPECT_EQ(prompts.pickers[0].defaultName, "Corvane Capture.png");
    wxImage back;
    ASSERT_TRUE(back.LoadFile(saved, wxBITMAP_TYPE_PNG));
    EXPECT_EQ(back.GetSize(), wxSize(3, 4)) << "the picture is saved as shown";

    // A save that cannot be written is reported and leaves no file.
    const std::string nowhere = std::string(folder) + "/missing/turned.png";
    prompts.saveAnswers.push_back(nowhere);
    image->RunCommand(kImageSave);
    EXPECT_EQ(prompts.errors.size(), 2u);
    struct stat st;
    EXPECT_NE(::stat(nowhere.c_str(), &st), 0);

    // WebP is saved as received, turned or not.
    const std::string webp = Fixture("steps.webp");
    auto w = Own(MakeRecord("GET /w HTTP/1.1\r\n\r\n", {}, Response("image/webp"), webp));
    Show(*response, w.get());
    image->RunCommand(kImageMirror);
    const std::string savedWebp = std::string(folder) + "/anim.webp";
    prompts.saveAnswers.push_back(savedWebp);
    image->RunCommand(kImageSave);
    std::ifstream in(savedWebp, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(bytes.str(), webp);
    std::remove(saved.c_str());
    std::remove(savedWebp.c_str());
    ::rmdir(folder);
}

TEST_F(HttpViewPaneGui, SeveralRowsShowOnlyTheSummary) {
    std::vector<std::unique_ptr<TransactionRecord>> owned;
    std::deque<RowEntry> rows;
    std::vector<RowEntry*> selection;
    for (int i = 0; i < 3; ++i) {
        auto r = Own(MakeRecord("GET /" + std::to_string(i) + " HTTP/1.1\r\nHost: one.test\r\n\r\n"));
        r->Method = "GET";
        r->ServerName = "one.test";
        rows.push_back(RowEntry{r->Id, r.get(), nullptr});
        selection.push_back(&rows.back());
        owned.push_back(std::move(r));
    }
    Show(*request, owned[0].get());
    ClickTab(*request, kTabRaw);
    request->ShowTransactions(&selection, 1);
    EXPECT_EQ(request->TabIds(), (std::vector<int>{kTabHeaders}));
    std::vector<Cells> shown = request->Table(kTabHeaders)->ShownRows();
    auto host = std::find_if(shown.begin(), shown.end(), [](const Cells& c) { return c.Name == "Host"; });
    ASSERT_NE(host, shown.end());
    ASSERT_NE(host + 1, shown.end());
    EXPECT_EQ((host + 1)->Name, "one.test");
    EXPECT_EQ((host + 1)->Depth, 1);
    EXPECT_NE((host + 1)->Value.find("(3)"), std::string::npos) << (host + 1)->Value;
    EXPECT_EQ(std::count_if(shown.begin(), shown.end(), [](const Cells& c) { return c.Name == "one.test"; }), 1);
    // No tab to change to, and no refill either.
    EXPECT_FALSE(request->SelectTab(kTabRaw));
    EXPECT_FALSE(request->IsRefillPending());
}

TEST_F(HttpViewPaneGui, HtmlPreviewShowsThePageAndRunsOrFetchesNothing) {
    viewtest::LoopbackListener beacon;
    ASSERT_NE(beacon.Port(), 0);
    const std::string at = "http://127.0.0.1:" + std::to_string(beacon.Port());
    const std::string page = "<!DOCTYPE html><html><head><title>Own title</title>"
                             "<script>document.title = 'changed by a script';</script>"
                             "<script src=\"" + at + "/s.js\"></script>"
                             "<link rel=\"stylesheet\" href=\"" + at + "/c.css\"></head>"
                             "<body style=\"background:#00ff00\"><h1>Preview</h1>"
                             "<img src=\"" + at + "/i.png\"><iframe src=\"" + at + "/f.html\"></iframe>"
                             "<meta http-equiv=\"refresh\" content=\"0; url=" + at + "/r\"></body></html>";
    auto r = Own(MakeRecord("GET / HTTP/1.1\r\n\r\n", {}, Response("text/html; charset=utf-8"), page));
    Show(*response, r.get());
    ClickTab(*response, kTabHtml);
    CWebControlDlg* preview = response->Preview();
    // The engine loads in the background with the first page.
    ASSERT_TRUE(PumpUntil([&] { return preview->WebView() || !preview->EngineError().empty(); }, 30s));
    wxWebView* web = preview->WebView();
    ASSERT_NE(web, nullptr) << preview->EngineError();
    ASSERT_TRUE(PumpUntil([&] { return !preview->IsWritePending() && !web->IsBusy() && web->GetCurrentTitle() == "Own title"; },
                     20s))
        << "title: " << web->GetCurrentTitle();
    // The page's own last act is its refresh to the beacon: once it was
    // refused, whatever the page could start has had its turn.
    EXPECT_TRUE(PumpUntil([&] { return preview->RefusedNavigations() >= 1; }, 20s))
        << "the page's refresh to the beacon was not refused";
    EXPECT_EQ(web->GetCurrentTitle(), "Own title") << "no script ran";
    EXPECT_EQ(beacon.Connections(), 0) << "nothing was fetched";
    EXPECT_NE(web->GetPageSource().Find("Content-Security-Policy"), wxNOT_FOUND);
    // Scripts are off in the engine itself, not only by the page's policy.
    WebKitSettings* settings = webkit_web_view_get_settings(static_cast<WebKitWebView*>(web->GetNativeBackend()));
    EXPECT_FALSE(webkit_settings_get_enable_javascript(settings));
    EXPECT_FALSE(webkit_settings_get_enable_webgl(settings));
    EXPECT_FALSE(webkit_settings_get_enable_developer_extras(settings));

    // An empty text shows an empty page.
    preview->ClearHtml();
    EXPECT_TRUE(PumpUntil([&] { return !web->IsBusy() && web->GetCurrentTitle().empty(); }, 10s));
    EXPECT_EQ(web->GetPageSource().Find("Preview"), wxNOT_FOUND);
    EXPECT_EQ(beacon.Connections(), 0);
}

// A response view in a frame of its own, with a theme the test switches.
class HttpViewPaneTheme : public ::testing::Test {
protected:
    void SetUp() override {
        CORVANE_REQUIRE_DISPLAY();
        frame = new wxFrame(nullptr, wxID_ANY, "views", wxPoint(0, 0), wxSize(700, 500));
        ASSERT_TRUE(pane.CreatePane(frame, "Response", 1012));
        frame->Show();
    }
    void TearDown() override {
        pane.DestroyPane();
        if (frame) frame->Destroy();
        gui::ProcessPendingEvents();
    }

    test::MemoryProfile profile;
    AppTheme theme{&profile};
    AppTheme::ScopedOverride use{theme};
    ScriptedPrompts prompts;
    wxFrame* frame = nullptr;
    CPaneHttpView pane{2, prompts};
};

// The dark theme and the second layout, as the frame applies them after a
// switch: the views take the theme's colours, the tabs move to the top.
TEST_F(HttpViewPaneTheme, DarkThemeAndTopTabsFollowTheProfile) {
    EXPECT_TRUE(pane.Tabs()->GetWindowStyleFlag() & wxAUI_NB_BOTTOM) << "layout 0: tabs at the bottom";

    ASSERT_TRUE(theme.SetTheme(kThemeDark).ok());
    ASSERT_TRUE(theme.SetLayout(1).ok());
    pane.ApplyTheme();
    pane.ApplyTabLayout();
    EXPECT_TRUE(pane.Tabs()->GetWindowStyleFlag() & wxAUI_NB_TOP);
    EXPECT_FALSE(pane.Tabs()->GetWindowStyleFlag() & wxAUI_NB_BOTTOM);

    auto png = MakeRecord("GET /p HTTP/1.1\r\n\r\n", {}, Response("image/png"), Fixture("red.png"));
    RowEntry entry{png->Id, png.get(), nullptr};
    pane.ShowTransaction(&entry, 1);
    ASSERT_TRUE(pane.SelectTab(kTabImage));
    pane.FireRefillTimer();
    const wxColour dark(0x25, 0x25, 0x25);
    EXPECT_EQ(test::WaitForPixel(pane.ImageView(), [](wxSize s) { return wxPoint(s.x / 2, s.y / 2); }, dark), dark)
        << "the picture's surroundings";
    EXPECT_EQ(test::WaitForPixel(pane.ImageView(), [](wxSize) { return wxPoint(1, 1); }, wxColour(255, 0, 0)),
              wxColour(255, 0, 0));
    EXPECT_EQ(pane.Editor(kTabContent)->BackColor(), AppBackColorFor(kThemeDark));
    EXPECT_TRUE(test::KeepScreenshot(frame, "views-pane-dark"));
    pane.DestroyPane();
    EXPECT_EQ(pane.Window(), nullptr);
}

// The Headers table takes the theme on every switch: its column header row
// on the report's band colour, the filter box over the value column's
// header on the filter theme's background, the cells on the report's.
TEST_F(HttpViewPaneTheme, TheHeadersTableHeaderRowAndFilterBoxTakeTheTheme) {
    auto r = MakeRecord("GET /h HTTP/1.1\r\nHost: one.test\r\n\r\n", {},
                        Response("text/plain", "X-One: 1\r\nX-Two: 2\r\n"), "ok");
    RowEntry entry{r->Id, r.get(), nullptr};
    pane.ShowTransaction(&entry, 1);
    ASSERT_TRUE(pane.SelectTab(kTabHeaders));
    pane.FireRefillTimer();
    CPropertyTableView* table = pane.Table(kTabHeaders);
    ASSERT_NE(table, nullptr);
    CReportView* grid = table->Control().GetGrid();
    CEditWithIcon* box = table->Control().GetFilterBox();
    ASSERT_NE(box, nullptr);
    for (int t : {kThemeDark, kThemeLight}) {
        SCOPED_TRACE(t == kThemeDark ? "dark" : "light");
        ASSERT_TRUE(theme.SetTheme(t).ok());
        pane.ApplyTheme();
        const ReportColors& colors = ReportThemeColors(t);
        // Right of the name column's caption, inside its header cell.
        const int nameRight = grid->GetColSize(0) + grid->GetColSize(1) - 6;
        const wxColour band = gui::ToColour(colors.groupBoxBack);
        wxColour seen = test::WaitForPixel(grid->GetGridColLabelWindow(),
                                           [&](wxSize s) { return wxPoint(nameRight, s.y / 2); }, band);
        EXPECT_EQ(seen, band) << "the column header row";
        const wxColour filter = gui::ToColour(GetFilterEditColors(t).background);
        seen = test::WaitForPixel(box->GetTextControl(), [](wxSize s) { return wxPoint(s.x - 3, s.y / 2); }, filter);
        EXPECT_EQ(seen, filter) << "the filter box";
        const wxColour cells = gui::ToColour(colors.windowBack);
        seen = test::WaitForPixel(grid->GetGridWindow(), [](wxSize s) { return wxPoint(s.x / 2, s.y - 4); }, cells);
        EXPECT_EQ(seen, cells) << "below the rows";
        EXPECT_TRUE(test::KeepScreenshot(frame, t == kThemeDark ? "views-headers-dark" : "views-headers-light"));
    }
}

// The tab row at the bottom of the views takes the theme's tab art on every
// theme switch: the strip and the other tabs in the palette's face, the
// chosen tab with its accent bar.
TEST_F(HttpViewPaneTheme, TheTabRowTakesTheThemesTabArt) {
    auto json = MakeRecord("GET /j HTTP/1.1\r\n\r\n", {}, Response("application/json"), R"({"a":1})");
    RowEntry entry{json->Id, json.get(), nullptr};
    pane.ShowTransaction(&entry, 1);
    ASSERT_GE(pane.Tabs()->GetPageCount(), 3u);
    for (int t : {kThemeDark, kThemeLight}) {
        SCOPED_TRACE(t == kThemeDark ? "dark" : "light");
        ASSERT_TRUE(theme.SetTheme(t).ok());
        pane.ApplyTheme();
        const TabPalette palette = *GetTabPalette(t);
        wxAuiNotebook* tabs = pane.Tabs();
        EXPECT_TRUE(tabs->GetWindowStyleFlag() & wxAUI_NB_BOTTOM);
        EXPECT_TRUE(test::ShowsColour(tabs, gui::ToColour(palette.accent))) << "the chosen tab's bar";
        // A line through the lower part of the row: the strip and the tabs
        // that are not chosen make most of it.
        const wxColour face = gui::ToColour(palette.face2);
        const wxSize size = tabs->GetClientSize();
        EXPECT_EQ(test::MostCommonOnLine(tabs, size.y - 4, 0, size.x - 1, face), face) << "the tab row's face";
        EXPECT_TRUE(test::KeepScreenshot(frame, t == kThemeDark ? "views-tab-row-dark" : "views-tab-row-light"));
    }
}

// The frame may destroy the docking window with the pane inside before it
// calls DestroyPane; the pane then forgets its windows and keeps working.
// The pane reads the editors' hex-view settings when it is made, before the
// editors exist, from the store the editors read them from.
TEST(HttpViewPaneSettings, TheContentEditorsHexSettingFromTheProfileHolds) {
    CORVANE_REQUIRE_DISPLAY();
    test::MemoryProfile profile;
    AppTheme theme{&profile};
    AppTheme::ScopedOverride use{theme};
    ASSERT_TRUE(StoreEditorSetting(profile, "HexView", kTabContent, false).ok());
    ScriptedPrompts prompts;
    CPaneHttpView pane{2, prompts};
    auto* frame = new wxFrame(nullptr, wxID_ANY, "views", wxPoint(0, 0), wxSize(700, 500));
    ASSERT_TRUE(pane.CreatePane(frame, "Response", 1012));
    frame->Show();
    const std::string binary("\x00\x01\x02\xFF binary", 11);
    auto r = MakeRecord("GET / HTTP/1.1\r\n\r\n", {}, Response("application/octet-stream"), binary);
    ASSERT_NE(GetMessageHexDump(r->Response, false), GetMessageHexDump(r->Response, true));
    RowEntry row{1, r.get(), nullptr};
    pane.ShowTransaction(&row, 1);
    ClickTab(pane, kTabContent);
    EXPECT_FALSE(pane.Editor(kTabContent)->IsHexViewEnabled());
    EXPECT_EQ(HttpViewText(pane, kTabContent), GetMessageHexDump(r->Response, false));
    pane.DestroyPane();
    frame->Destroy();
    gui::ProcessPendingEvents();
}

TEST(HttpViewPaneLife, PaneOutlivesTheWindowItWasCreatedIn) {
    CORVANE_REQUIRE_DISPLAY();
    ScriptedPrompts prompts;
    CPaneHttpView pane(1, prompts);
    wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "views");
    ASSERT_TRUE(pane.CreatePane(frame, "Request", 1011));
    EXPECT_EQ(pane.Window()->GetId(), 1011);
    EXPECT_EQ(pane.Window()->GetParent(), frame);
    delete frame;
    EXPECT_EQ(pane.Window(), nullptr);
    EXPECT_EQ(pane.ImageView(), nullptr);
    auto r = MakeRecord("GET /a?b=1 HTTP/1.1\r\n\r\n");
    r->ExtraInfo = "?b=1";
    RowEntry entry{r->Id, r.get(), nullptr};
    pane.ShowTransaction(&entry, 0);
    EXPECT_EQ(pane.m_bOutgoing, 0);
    EXPECT_TRUE(pane.TabIds().empty());
    pane.DestroyPane();

    // A new window later starts from an empty view.
    wxFrame* again = new wxFrame(nullptr, wxID_ANY, "views");
    ASSERT_TRUE(pane.CreatePane(again, "Request", 1011));
    EXPECT_EQ(pane.TabIds(), (std::vector<int>{kTabHeaders, kTabContent, kTabRaw}));
    pane.ShowTransaction(&entry, 1);
    EXPECT_EQ(pane.TabIds(), (std::vector<int>{kTabHeaders, kTabContent, kTabRaw, kTabUrlParameters}));
    again->Destroy();
    gui::ProcessPendingEvents();
}

}  // namespace
}  // namespace corvane
