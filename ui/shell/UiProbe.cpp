#include "ui/shell/UiProbe.h"

#include <wx/aui/auibook.h>
#include <wx/dcclient.h>
#include <wx/eventfilter.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
// After wx/msgdlg.h, which it needs.
#include <wx/generic/msgdlgg.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/ribbon/buttonbar.h>
#include <wx/ribbon/page.h>
#include <wx/statusbr.h>
#include <wx/stc/stc.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/gui/DockingManager.h"
#include "platform/gui/RibbonBar.h"
#include "ui/grids/gui/FilterBar.h"
#include "ui/grids/gui/GridControl.h"
#include "ui/grids/gui/ReportView.h"
#include "ui/model/capture/TransactionStore.h"
#include "ui/shell/LeftActionPane.h"
#include "ui/shell/MainFrame.h"
#include "ui/shell/MainRibbon.h"
#include "ui/shell/core/CommandTable.h"
#include "ui/shell/core/LeftActionPaneModel.h"
#include "ui/toolkit/gui/SvgIconButton.h"
#include "ui/shell/core/DockLayoutModel.h"
#include "ui/toolkit/gui/SyntaxEditControl.h"
#include "ui/tools/rules/gui/RulesGrid.h"
#include "ui/views/core/HttpViewLogic.h"
#include "ui/views/gui/PaneHttpView.h"

namespace corvane {
namespace {

// A question is a few short lines; anything longer is not ours.
constexpr std::uintmax_t kMaxAskBytes = 4096;
// A name path is a few names of windows, one inside the next.
constexpr size_t kMaxNamePathParts = 4;
// A label or a field's text, as far as a test needs it.
constexpr size_t kMaxLabelBytes = 200;
// The start of a view's text, as far as a test needs it.
constexpr size_t kMaxHeadBytes = 160;
// A box's whole text, as far as a test needs it.
constexpr size_t kMaxBoxBytes = 1000;
constexpr int kLookMs = 20;

std::string RectText(const wxRect& r) {
    return std::to_string(r.x) + " " + std::to_string(r.y) + " " + std::to_string(r.width) + " " +
           std::to_string(r.height);
}

// A rectangle of `window`'s client area on the screen.
wxRect OnScreen(const wxWindow* window, const wxRect& client) {
    return wxRect(window->ClientToScreen(client.GetTopLeft()), client.GetSize());
}

wxRect ClientOnScreen(const wxWindow* window) { return OnScreen(window, wxRect(window->GetClientSize())); }

// The part of `window` the user can see: its screen rectangle cut to the
// client area of each window it sits in (a narrowed pane pushes a box past
// its own edge, and a click there lands on nothing).
wxRect ShownOnScreen(const wxWindow* window) {
    wxRect shown = window->GetScreenRect();
    for (const wxWindow* up = window->GetParent(); up && !shown.IsEmpty(); up = up->GetParent()) {
        shown.Intersect(ClientOnScreen(up));
        if (up->IsTopLevel()) break;
    }
    return shown;
}

void CollectWindows(wxWindow* root, std::vector<wxAuiNotebook*>& notebooks, std::vector<wxRibbonButtonBar*>* bars) {
    for (wxWindow* child : root->GetChildren()) {
        if (auto* notebook = dynamic_cast<wxAuiNotebook*>(child)) notebooks.push_back(notebook);
        if (bars)
            if (auto* bar = dynamic_cast<wxRibbonButtonBar*>(child)) bars->push_back(bar);
        CollectWindows(child, notebooks, bars);
    }
}

// What reached the program's windows from the display, counted as it passes
// and never stopped: mouse presses by the window they landed in (each window
// it sits in counts them too), paints likewise, keys, and the entries of
// popup menus moved to. A test that pressed a widget and saw nothing change
// tells a press the display never delivered (nothing counted) from one the
// widget took and did nothing with; a widget not yet painted is not yet
// where the display sends a press. A window asked about by its place gets a
// number of its own (a window's address may be taken again by a later one).
class InputTally final : public wxEventFilter {
public:
    struct Counts {
        long serial = 0;
        uint64_t presses = 0, paints = 0;
    };

    InputTally() { wxEvtHandler::AddFilter(this); }
    ~InputTally() override { wxEvtHandler::RemoveFilter(this); }
    InputTally(const InputTally&) = delete;
    InputTally& operator=(const InputTally&) = delete;

    int FilterEvent(wxEvent& event) override {
        const wxEventType type = event.GetEventType();
        auto* window = dynamic_cast<wxWindow*>(event.GetEventObject());
        // The wheel's turns are the display's buttons 4 and 5 pressed.
        if (type == wxEVT_LEFT_DOWN || type == wxEVT_LEFT_DCLICK || type == wxEVT_RIGHT_DOWN ||
            type == wxEVT_MIDDLE_DOWN || type == wxEVT_MOUSEWHEEL) {
            ++presses_;
            for (wxWindow* w = window; w; w = w->IsTopLevel() ? nullptr : w->GetParent()) ++windows_[w].presses;
        } else if (type == wxEVT_PAINT) {
            for (wxWindow* w = window; w; w = w->IsTopLevel() ? nullptr : w->GetParent()) ++windows_[w].paints;
        } else if (type == wxEVT_CHAR_HOOK) {
            // A key's first event, sent for every key the program gets,
            // those its accelerators take included.
            ++keys_;
        } else if (type == wxEVT_MENU_HIGHLIGHT) {
            ++highlights_;
        } else if (type == wxEVT_DESTROY && window) {
            // A window made later at the same address starts from nothing.
            windows_.erase(window);
        }
        return Event_Skip;
    }

    Counts Of(const wxWindow* window) const {
        const auto found = windows_.find(window);
        return found == windows_.end() ? Counts{} : found->second;
    }
    // The window's counts under its number, given at the first ask.
    const Counts& Numbered(const wxWindow* window) {
        Counts& counts = windows_[window];
        if (counts.serial == 0) counts.serial = ++lastSerial_;
        return counts;
    }
    const Counts* OfSerial(long serial) const {
        for (const auto& [window, counts] : windows_)
            if (counts.serial == serial) return &counts;
        return nullptr;
    }
    void Describe(std::ostringstream& out) const {
        out << "inputs presses " << presses_ << " keys " << keys_ << " highlights " << highlights_ << "\n";
    }

private:
    std::unordered_map<const wxWindow*, Counts> windows_;
    uint64_t presses_ = 0, keys_ = 0, highlights_ = 0;
    long lastSerial_ = 0;
};

// A window's counts as a line's tail: " presses N painted N".
std::string CountsText(const InputTally::Counts& counts) {
    return " presses " + std::to_string(counts.presses) + " painted " + std::to_string(counts.paints);
}

// The shown top-level windows but `frame`: the boxes and dialogs.
void DescribeDialogs(const wxWindow* frame, std::ostringstream& out) {
    for (wxWindow* top : wxTopLevelWindows) {
        if (top == frame || !top->IsShown()) continue;
        const char* kind = dynamic_cast<wxFileDialog*>(top)              ? "file"
                           : dynamic_cast<wxGenericMessageDialog*>(top) ? "box"
                                                                         : "other";
        out << "dialog " << kind << " " << RectText(top->GetScreenRect()) << " " << top->GetLabel().utf8_string()
            << "\n";
        // A box's first line of text: which box it is, whatever its title.
        if (auto* box = dynamic_cast<wxGenericMessageDialog*>(top)) {
            const std::string message = box->GetMessage().utf8_string();
            out << "dialogtext " << message.substr(0, std::min<size_t>(message.find('\n'), 200)) << "\n";
            // All of it, its lines joined, as far as a box of ours goes.
            std::string whole;
            for (char c : message.substr(0, kMaxBoxBytes)) {
                if (c == '\n')
                    whole += " / ";
                else
                    whole += c;
            }
            out << "dialogwhole " << whole << "\n";
        }
    }
}

// Reads the question file: its lines, none when it is absent or too long
// to be ours. The file is taken away either way.
std::optional<std::vector<std::string>> TakeQuestion(const std::filesystem::path& folder) {
    const std::filesystem::path ask = folder / "ask";
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(ask, ec);
    if (ec) return std::nullopt;
    std::vector<std::string> lines;
    if (size <= kMaxAskBytes) {
        std::ifstream in(ask);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
    }
    std::filesystem::remove(ask, ec);
    return lines;
}

// Writes the answer whole, then puts it in place of the last one.
void WriteAnswer(const std::filesystem::path& folder, const std::string& text) {
    const std::filesystem::path part = folder / "state.part";
    {
        std::ofstream file(part, std::ios::trunc);
        file << text << "end\n";
        if (!file) return;
    }
    std::error_code ec;
    std::filesystem::rename(part, folder / "state", ec);
}

// Before the frame exists: the boxes a start that ends shows.
class StartProbe final : public wxTimer {
public:
    explicit StartProbe(std::filesystem::path folder) : folder_(std::move(folder)) {}

    void Notify() override {
        const auto lines = TakeQuestion(folder_);
        if (!lines) return;
        std::ostringstream out;
        for (const std::string& line : *lines)
            if (line.rfind("serial ", 0) == 0) out << line << "\n";
        DescribeDialogs(nullptr, out);
        WriteAnswer(folder_, out.str());
    }

private:
    std::filesystem::path folder_;
};

class UiProbe final : public wxTimer {
public:
    UiProbe(CMainFrame& frame, std::filesystem::path folder) : frame_(frame), folder_(std::move(folder)) {}

    void Notify() override {
        // The window's loop latency: the longest this timer waited past its
        // period between two turns since the last answer.
        const int64_t now = PerformanceCounterMs();
        if (lastTurnMs_ != 0) longestLateMs_ = std::max(longestLateMs_, now - lastTurnMs_ - kLookMs);
        lastTurnMs_ = now;
        const auto lines = TakeQuestion(folder_);
        if (!lines) return;
        // The answer's own time is the probe's, not the window's.
        struct Done {
            int64_t& last;
            ~Done() { last = PerformanceCounterMs(); }
        } done{lastTurnMs_};
        std::ostringstream out;
        for (const std::string& line : *lines) Answer(line, out);
        out << "loop late " << std::max<int64_t>(longestLateMs_, 0) << " work " << (frame_.LongWorkRunning() ? 1 : 0)
            << "\n";
        if (const wxStatusBar* bar = frame_.GetStatusBar(); bar && bar->GetFieldsCount() > 0) {
            std::string text = bar->GetStatusText(0).utf8_string();
            std::replace(text.begin(), text.end(), '\n', ' ');
            out << "statustext " << text << "\n";
        }
        longestLateMs_ = 0;
        Describe(out);
        WriteAnswer(folder_, out.str());
    }

private:
    // The question's own lines: its serial, rows to look for, a popup's items.
    void Answer(const std::string& line, std::ostringstream& out) {
        if (line.rfind("serial ", 0) == 0) {
            out << line << "\n";
        } else if (line.rfind("find ", 0) == 0) {
            const std::string text = line.substr(5);
            int found = 0;
            for (GridIndex g : {kOutgoingGrid, kIncomingGrid}) {
                CGridControl* grid = frame_.Grid(g);
                if (!grid) continue;
                for (int row = 0, rows = grid->ShownRowCount(); row < rows; ++row)
                    if (const TransactionRecord* record = grid->RecordAt(row))
                        if ((record->UrlPath + record->ExtraInfo).find(text) != std::string::npos) ++found;
            }
            out << "found " << found << "\n";
        } else if (line.rfind("newest ", 0) == 0) {
            // "newest N TEXT": how many of the store's newest N records hold
            // TEXT in their path and are a row of a grid, and how many hold
            // it at all (taken in, not yet a row). It looks at N records
            // whatever the session holds, so a test can time how soon live
            // traffic becomes a row beside a large loaded session.
            std::istringstream in(line.substr(7));
            size_t newest = 0;
            std::string text;
            in >> newest;
            std::getline(in >> std::ws, text);
            const auto& records = frame_.store().Records();
            newest = std::min(newest, records.size());
            int shown = 0, taken = 0;
            for (size_t i = records.size() - newest; i < records.size(); ++i) {
                const TransactionRecord& record = *records[i];
                if (text.empty() || (record.UrlPath + record.ExtraInfo).find(text) == std::string::npos) continue;
                ++taken;
                for (GridIndex g : {kOutgoingGrid, kIncomingGrid})
                    if (const CGridControl* grid = frame_.Grid(g); grid && grid->FindRecordById(record.Id) >= 0) {
                        ++shown;
                        break;
                    }
            }
            out << "newest " << shown << " " << taken << "\n";
        } else if (line.rfind("bodyof ", 0) == 0) {
            // The first row whose path holds the text: its response body's
            // decoded size, the bytes kept of it, whether it was kept as
            // received, and its server-sent events.
            const std::string text = line.substr(7);
            for (GridIndex g : {kOutgoingGrid, kIncomingGrid}) {
                CGridControl* grid = frame_.Grid(g);
                if (!grid) continue;
                for (int row = 0, rows = grid->ShownRowCount(); row < rows; ++row)
                    if (const TransactionRecord* record = grid->RecordAt(row);
                        record && (record->UrlPath + record->ExtraInfo).find(text) != std::string::npos) {
                        out << "bodyof " << record->Response.ContentSizeUnzip << " " << record->Response.PayloadBytes
                            << " " << record->ResponseDecodingFailed << " " << record->SseEvents.size() << "\n";
                        return;
                    }
            }
        } else if (line.rfind("leftmenu ", 0) == 0) {
            const int index = std::atoi(line.c_str() + 9);
            CLeftActionPane* pane = frame_.LeftPane();
            const auto buttons = LeftPaneButtons();
            if (!pane || index < 0 || index >= static_cast<int>(buttons.size())) return;
            wxMenu menu;
            pane->FillPopup(menu, buttons[static_cast<size_t>(index)].popup);
            DescribeMenu(menu, out);
        } else if (line == "rowmenu") {
            wxMenu menu;
            frame_.BuildRowMenu(menu);
            DescribeMenu(menu, out);
        } else if (line.rfind("place ", 0) == 0) {
            // The windows of a pane's form with this id, where they are drawn
            // and their labels (ids repeat between panes; the label tells).
            // A floating pane has a frame of its own.
            const int id = std::atoi(line.c_str() + 6);
            for (wxWindow* top : wxTopLevelWindows) DescribePlaces(top, id, out);
        } else if (line.rfind("at ", 0) == 0) {
            // The window drawn at a point of the screen: its number, paints
            // and presses, and its class.
            int x = 0, y = 0;
            if (std::sscanf(line.c_str() + 3, "%d %d", &x, &y) != 2) return;
            wxWindow* window = wxFindWindowAtPoint(wxPoint(x, y));
            if (!window) return;
            // A control the toolkit draws itself (a button) gets no paint of
            // its own: it is drawn with the window it sits in.
            wxWindow* surface = window;
#ifdef __WXGTK__
            while (!surface->GTKGetDrawingWindow() && surface->GetParent()) surface = surface->GetParent();
#endif
            const uint64_t paints = tally_.Of(surface).paints;
            const InputTally::Counts& counts = tally_.Numbered(window);
            out << "at " << x << " " << y << " " << counts.serial << " " << paints << " " << counts.presses << " "
                << wxString(window->GetClassInfo()->GetClassName()).utf8_string() << "\n";
        } else if (line.rfind("input ", 0) == 0) {
            // A window by its number, while it stands: its paints and presses.
            const long serial = std::atol(line.c_str() + 6);
            if (const InputTally::Counts* counts = tally_.OfSerial(serial))
                out << "input " << serial << " " << counts->paints << " " << counts->presses << "\n";
        } else if (line == "response" || line.rfind("response ", 0) == 0) {
            DescribeResponseContent(line.size() > 9 ? std::strtoull(line.c_str() + 9, nullptr, 10) : 0, out);
        } else if (line.rfind("named ", 0) == 0) {
            // The shown windows a path of window names leads to: the last
            // name is the window's own, those before it name windows it sits
            // in ("AutoResponderEditor/RuleSave"). Forms whose windows have no
            // fixed id are found so.
            const std::string path = line.substr(6);
            std::vector<std::string> names;
            std::istringstream parts(path);
            for (std::string part; std::getline(parts, part, '/');)
                if (!part.empty()) names.push_back(part);
            if (names.empty() || names.size() > kMaxNamePathParts) return;
            for (wxWindow* top : wxTopLevelWindows) DescribeNamed(top, path, names, 0, out);
        }
    }

    // The response view: where its Content tab is drawn, which tab it shows
    // for which transaction beside the focused row's, and, once the Content
    // tab is filled, what its editor holds (its size, a hash of its first
    // `hashed` bytes, all when 0, and its start), as a user reads it there.
    void DescribeResponseContent(size_t hashed, std::ostringstream& out) {
        auto* view = dynamic_cast<CPaneHttpView*>(frame_.GetPane(kResponsePaneId));
        wxAuiNotebook* tabs = view ? view->Tabs() : nullptr;
        if (!tabs || !tabs->IsShownOnScreen()) return;
        for (size_t i = 0; i < tabs->GetPageCount(); ++i) {
            wxAuiTabCtrl* ctrl = nullptr;
            int idx = -1;
            if (tabs->GetPageText(i) != "Content" || !tabs->FindTab(tabs->GetPage(i), &ctrl, &idx) || !ctrl) continue;
            const wxRect rect = ctrl->GetPage(static_cast<size_t>(idx)).rect;
            if (ctrl->IsShownOnScreen() && !rect.IsEmpty())
                out << "responsetab " << RectText(OnScreen(ctrl, rect)) << "\n";
        }
        long focusedId = -1;
        if (CGridControl* grid = frame_.Grid(frame_.ActiveGrid() == kIncomingGrid ? kIncomingGrid : kOutgoingGrid))
            if (const TransactionRecord* record = grid->RecordAt(grid->FocusedRow())) focusedId = record->Id;
        const uint32_t shown = view->ShownId();
        out << "responseshows " << view->SelectedTab() << " id "
            << (shown == kNoTransactionId ? -1 : static_cast<long>(shown)) << " focused " << focusedId
            << " refilling " << (view->IsRefillPending() ? 1 : 0) << "\n";
        if (view->SelectedTab() != kTabContent || !view->HasView(kTabContent) || view->IsRefillPending()) return;
        const wxCharBuffer raw = view->Editor(kTabContent)->GetEditor()->GetTextRaw();
        const std::string_view text(raw.data(), raw.length());
        uint64_t hash = 14695981039346656037ull;  // FNV-1a
        for (const char c : text.substr(0, hashed ? hashed : text.size()))
            hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        std::string head(text.substr(0, kMaxHeadBytes));
        std::replace(head.begin(), head.end(), '\n', ' ');
        std::replace(head.begin(), head.end(), '\r', ' ');
        char hex[24];
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
        out << "responsetext " << text.size() << " " << hex << " " << head << "\n";
    }

    // `matched` names of the path are met by `root` and the windows above it.
    void DescribeNamed(wxWindow* root, const std::string& path, const std::vector<std::string>& names,
                       size_t matched, std::ostringstream& out) const {
        for (wxWindow* child : root->GetChildren()) {
            size_t now = matched;
            if (child->GetName().utf8_string() == names[now]) ++now;
            if (now == names.size()) {
                if (child->IsShownOnScreen()) DescribeNamedWindow(*child, path, out);
                continue;
            }
            DescribeNamed(child, path, names, now, out);
        }
    }

    // A named window: its kind, place and label (a text field's text, which
    // shows whether typed or pasted text has arrived); a rules list also its
    // add button (row 0, drawn inside the list) and the rule names it shows;
    // then what reached it (a rules list: its cells, where the add button is
    // drawn).
    void DescribeNamedWindow(wxWindow& window, const std::string& path, std::ostringstream& out) const {
        auto* rules = dynamic_cast<CRulesGrid*>(&window);
        const std::string kind =
            rules ? std::string("rules") : wxString(window.GetClassInfo()->GetClassName()).utf8_string();
        const auto* entry = dynamic_cast<wxTextEntry*>(&window);
        std::string label = (entry ? entry->GetValue() : window.GetLabel()).utf8_string().substr(0, kMaxLabelBytes);
        std::replace(label.begin(), label.end(), '\n', ' ');
        out << "named " << path << " " << kind << " " << RectText(window.GetScreenRect()) << " " << label << "\n";
        wxWindow* cells = rules ? rules->GetGridWindow() : nullptr;
        out << "namedinput " << path << CountsText(tally_.Of(cells ? cells : &window)) << "\n";
        if (!rules) return;
        const wxSize area = cells->GetClientSize();
        // A rectangle of the list's cells where it is drawn on the screen,
        // clipped to the cell area; empty unless wholly shown from top to bottom.
        const auto drawn = [&](wxRect r) {
            r.SetPosition(rules->CalcScrolledPosition(r.GetPosition()));
            if (r.y < 0 || r.GetBottom() >= area.y) return wxRect();
            return OnScreen(cells, r.Intersect(wxRect(area)));
        };
        if (const wxRect add = drawn(rules->ButtonRect(0, RuleRowCommand::Add)); !add.IsEmpty())
            out << "namedrow " << path << " 0 " << RectText(add) << " Add\n";
        for (int row = 1; row < rules->GetNumberRows(); ++row)
            if (const wxRect cell = drawn(rules->CellToRect(row, CRulesGrid::kNameColumn)); !cell.IsEmpty())
                out << "namedrow " << path << " " << row << " " << RectText(cell) << " "
                    << rules->GetCellValue(row, CRulesGrid::kNameColumn).utf8_string().substr(0, 60) << "\n";
    }

    static void DescribePlaces(wxWindow* root, int id, std::ostringstream& out) {
        for (wxWindow* child : root->GetChildren()) {
            if (child->GetId() == id && child->IsShownOnScreen())
                out << "place " << id << " " << RectText(child->GetScreenRect()) << " "
                    << child->GetLabel().utf8_string().substr(0, 60) << "\n";
            DescribePlaces(child, id, out);
        }
    }

    static void DescribeMenu(wxMenu& menu, std::ostringstream& out) {
        for (size_t i = 0; i < menu.GetMenuItemCount(); ++i) {
            const wxMenuItem* item = menu.FindItemByPosition(i);
            out << "menu " << i << " " << gui::RibbonBar::CommandOfMenuId(item->GetId()) << " "
                << (item->IsEnabled() ? 1 : 0) << " " << (item->IsSeparator() ? 1 : 0) << " "
                << (item->IsSubMenu() ? 1 : 0) << "\n";
        }
    }

    void Describe(std::ostringstream& out) {
        TransactionStore& store = frame_.store();
        CGridControl* outgoing = frame_.Grid(kOutgoingGrid);
        CGridControl* incoming = frame_.Grid(kIncomingGrid);
        out << "counts store " << store.size() << " pending " << store.PendingRowCount() << " out "
            << (outgoing ? outgoing->RowCount() : -1) << " in " << (incoming ? incoming->RowCount() : -1)
            << " active " << frame_.ActiveGrid() << " paused " << (frame_.IsCapturePaused() ? 1 : 0) << " frozen "
            << (frame_.IsFrozen() ? 1 : 0) << " refused " << store.RefusedRequests() << " replays "
            << frame_.ReplaysEnded() << "\n";
        for (GridIndex g : {kOutgoingGrid, kIncomingGrid})
            if (CGridControl* grid = frame_.Grid(g))
                out << "grid " << g << " shown " << grid->ShownRowCount() << " selected " << grid->SelectedRowCount()
                    << " focused " << grid->FocusedRow() << " tree " << (grid->ConnectionTreeMode() ? 1 : 0)
                    << " visible " << (grid->IsShownOnScreen() ? 1 : 0) << "\n";
        const GridIndex active = frame_.ActiveGrid();
        if (CGridControl* grid = frame_.Grid(active == kIncomingGrid ? kIncomingGrid : kOutgoingGrid))
            DescribeGrid(*grid, out);
        DescribeMainTabs(out);
        DescribeRibbon(out);
        if (CLeftActionPane* pane = frame_.LeftPane())
            for (int i = 0; i < kLeftPaneButtonCount; ++i)
                if (CSvgIconButton* button = pane->GetButton(i); button && button->IsShownOnScreen())
                    out << "leftbutton " << i << " " << RectText(button->GetScreenRect()) << "\n"
                        << "leftinput " << i << CountsText(tally_.Of(button)) << "\n";
        DescribeNotebooks(out);
        tally_.Describe(out);
        // The boxes and dialogs open over the window.
        DescribeDialogs(&frame_, out);
    }

    static void DescribeGrid(CGridControl& grid, std::ostringstream& out) {
        CReportView& view = grid.View();
        wxWindow* rows = view.GetGridWindow();
        const wxSize area = rows->GetClientSize();
        out << "rowarea " << RectText(ClientOnScreen(rows)) << " top " << view.TopRow() << "\n";
        const int shown = view.GetNumberRows();
        const int col = view.GetNumberCols() > 1 ? 1 : 0;
        for (int row = std::max(0, view.TopRow()); row < shown; ++row) {
            wxRect cell = view.CellToRect(row, col);
            cell.SetPosition(view.CalcScrolledPosition(cell.GetPosition()));
            if (cell.y >= area.y) break;
            if (cell.y < 0 || cell.GetBottom() >= area.y) continue;
            cell.x = std::max(0, cell.x);
            cell.width = std::min(cell.width, area.x - cell.x);
            if (cell.width > 4) out << "row " << row << " " << RectText(OnScreen(rows, cell)) << "\n";
        }
        wxWindow* header = view.GetGridColLabelWindow();
        if (header && header->IsShownOnScreen()) {
            const int height = header->GetClientSize().y;
            const int width = header->GetClientSize().x;
            int logical = 0;  // the column's left edge before scrolling
            for (int pos = 0; pos < view.GetNumberCols(); logical += view.GetColSize(view.GetColAt(pos)), ++pos) {
                const int c = view.GetColAt(pos);
                if (view.GetColSize(c) <= 8) continue;
                const int left = view.CalcScrolledPosition(wxPoint(logical, 0)).x;
                if (left < 0 || left + view.GetColSize(c) > width) continue;
                out << "col " << c << " " << view.ItemAtColumn(pos) << " "
                    << RectText(OnScreen(header, wxRect(left, 0, view.GetColSize(c), height))) << "\n";
            }
        }
        if (wxTextCtrl* box = grid.FilterBar().SearchBox(); box && box->IsShownOnScreen()) {
            // Too little of it left to click (under the text's height) is as
            // good as none: an empty place, its text still given.
            wxRect shown = ShownOnScreen(box);
            if (shown.width < 8 || shown.height < 8) shown = wxRect();
            out << "filter " << RectText(shown) << " " << box->GetValue().utf8_string() << "\n";
        }
    }

    // The outgoing and incoming tabs: the notebook the grids sit in. Its
    // tabs' places are found by asking it what lies under each point of its
    // tab strip.
    void DescribeMainTabs(std::ostringstream& out) {
        wxNotebook* tabs = nullptr;
        for (wxWindow* w = frame_.Grid(kOutgoingGrid); w && w != &frame_; w = w->GetParent())
            if ((tabs = dynamic_cast<wxNotebook*>(w))) break;
        if (!tabs || !tabs->IsShownOnScreen()) return;
        out << "maintabs sel " << tabs->GetSelection() << "\n";
        const wxSize size = tabs->GetSize();
        std::vector<wxRect> found(tabs->GetPageCount());
        // Every fourth pixel: a tab is wider and higher than that many times over.
        for (int y = 0; y < std::min(size.y, 60); y += 4)
            for (int x = 0; x < size.x; x += 4) {
                const int page = tabs->HitTest(wxPoint(x, y));
                if (page < 0 || page >= static_cast<int>(found.size())) continue;
                wxRect& r = found[static_cast<size_t>(page)];
                r = r.IsEmpty() ? wxRect(x, y, 1, 1) : r.Union(wxRect(x, y, 1, 1));
            }
        const wxPoint origin = tabs->GetScreenPosition();
        for (size_t i = 0; i < found.size(); ++i)
            if (!found[i].IsEmpty())
                out << "maintab " << i << " " << RectText(wxRect(found[i].GetTopLeft() + origin, found[i].GetSize()))
                    << "\n";
    }

    void DescribeRibbon(std::ostringstream& out) {
        CNoContextRibbonBar* ribbon = frame_.Ribbon();
        if (!ribbon || !ribbon->IsShownOnScreen()) return;
        const auto pages = RibbonPages();
        for (size_t i = 0; i < pages.size(); ++i) {
            const wxRect tab = ribbon->TabRect(i);
            if (!tab.IsEmpty()) out << "ribbontab " << pages[i].id << " " << RectText(OnScreen(ribbon, tab)) << "\n";
        }
        out << "ribbonpage " << ribbon->ActivePageId() << "\n";
        out << "ribboninput" << CountsText(tally_.Of(ribbon)) << "\n";
        for (wxWindow* control : {static_cast<wxWindow*>(ribbon->CaptureControl()),
                                  static_cast<wxWindow*>(ribbon->ClearControl())})
            if (control && control->IsShownOnScreen())
                out << (control == ribbon->CaptureControl() ? "capturecontrol " : "clearcontrol ")
                    << RectText(control->GetScreenRect()) << " " << control->GetLabel().utf8_string() << "\n";
        const int index = ribbon->GetActivePage();
        wxRibbonPage* page = index >= 0 ? ribbon->GetPage(index) : nullptr;
        if (!page) return;
        std::vector<wxAuiNotebook*> unused;
        std::vector<wxRibbonButtonBar*> bars;
        CollectWindows(page, unused, &bars);
        for (wxRibbonButtonBar* bar : bars) {
            if (!bar->IsShownOnScreen()) continue;
            for (size_t n = 0; n < bar->GetButtonCount(); ++n) {
                const int id = bar->GetItemId(bar->GetItem(n));
                const int command = gui::RibbonBar::CommandOfMenuId(id);
                const wxRect rect = bar->GetItemRect(id);
                if (rect.IsEmpty()) continue;
                out << "button " << command << " " << RectText(OnScreen(bar, rect)) << " "
                    << (ribbon->IsCommandEnabled(command) ? 1 : 0) << "\n";
            }
        }
    }

    // Every tab group (the docked pane groups and the detail panes' tabs):
    // which tab is selected, which pages are shown, where each tab is drawn.
    void DescribeNotebooks(std::ostringstream& out) {
        std::vector<wxAuiNotebook*> notebooks;
        CollectWindows(&frame_, notebooks, nullptr);
        gui::DockingManager* docking = frame_.Docking();
        for (size_t k = 0; k < notebooks.size(); ++k) {
            wxAuiNotebook* book = notebooks[k];
            if (!book->IsShownOnScreen()) continue;
            int dock = -1;
            if (docking) {
                const wxAuiPaneInfo& info = docking->Manager().GetPane(book);
                if (info.IsOk()) dock = info.dock_direction;
            }
            const int selected = book->GetSelection();
            std::string shown;
            for (size_t i = 0; i < book->GetPageCount(); ++i)
                if (book->GetPage(i)->IsShown()) shown += (shown.empty() ? "" : ",") + std::to_string(i);
            int active = -1;
            for (size_t i = 0; i < book->GetPageCount(); ++i) {
                wxAuiTabCtrl* ctrl = nullptr;
                int idx = -1;
                if (!book->FindTab(book->GetPage(i), &ctrl, &idx) || !ctrl) continue;
                const wxAuiNotebookPage& tab = ctrl->GetPage(static_cast<size_t>(idx));
                if (tab.active && book->GetPage(i) == ctrl->GetPage(static_cast<size_t>(ctrl->GetActivePage())).window)
                    active = static_cast<int>(i);
                wxClientDC dc(ctrl);
                const bool visible = ctrl->IsShownOnScreen() && !tab.rect.IsEmpty() &&
                                     ctrl->IsTabVisible(idx, static_cast<int>(ctrl->GetTabOffset()), &dc, ctrl);
                out << "nbtab " << k << " " << i << " " << RectText(OnScreen(ctrl, tab.rect)) << " "
                    << (visible ? 1 : 0) << " " << book->GetPageText(i).utf8_string() << "\n";
            }
            out << "notebook " << k << " dock " << dock << " sel " << selected << " count " << book->GetPageCount()
                << " shown " << (shown.empty() ? "-" : shown) << " activetab " << active << " area "
                << RectText(book->GetScreenRect()) << "\n";
        }
    }

    CMainFrame& frame_;
    std::filesystem::path folder_;
    int64_t lastTurnMs_ = 0;
    int64_t longestLateMs_ = 0;
    InputTally tally_;
};

}  // namespace

namespace {

const char* ProbeFolder() {
    const char* folder = std::getenv(kUiProbeVariable);
    if (!folder || !*folder) return nullptr;
    std::error_code ec;
    return std::filesystem::is_directory(folder, ec) ? folder : nullptr;
}

}  // namespace

std::unique_ptr<wxTimer> StartUiProbeFromEnvironment(CMainFrame& frame) {
    const char* folder = ProbeFolder();
    if (!folder) return nullptr;
    auto probe = std::make_unique<UiProbe>(frame, folder);
    probe->Start(kLookMs);
    return probe;
}

std::unique_ptr<wxTimer> StartStartProbeFromEnvironment() {
    const char* folder = ProbeFolder();
    if (!folder) return nullptr;
    auto probe = std::make_unique<StartProbe>(folder);
    probe->Start(kLookMs);
    return probe;
}

}  // namespace corvane
