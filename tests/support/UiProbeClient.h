#pragma once
// The test's side of CorvaneUI's read-only probe (ui/shell/UiProbe.h): a
// question file put into the probe's folder, the answer read back once it
// carries the question's serial, and the answer's lines parsed into where
// the widgets are drawn on the screen and what the window holds.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace corvane::test {

struct ScreenRect {
    int x = 0, y = 0, w = 0, h = 0;
    int cx() const { return x + w / 2; }
    int cy() const { return y + h / 2; }
    bool empty() const { return w <= 0 || h <= 0; }
};

// What reached a widget from the display: the mouse presses that landed in
// it and the times it was painted.
struct InputCounts {
    long presses = -1, paints = -1;
};

struct UiState {
    // Counts at one tick of the window's loop.
    long store = -1, pending = -1, outRows = -1, inRows = -1;
    int activeGrid = -1;
    bool paused = false, frozen = false;
    // Live requests the store turned away (before its traffic window).
    long refused = 0;
    // Loads and imports the window has finished replaying.
    long replays = 0;
    struct Grid {
        long shown = 0, selected = 0, focused = -1;
        bool tree = false, visible = false;
    };
    Grid grids[2];
    // The active grid: its rows on screen (shown index, place), header columns
    // (column, item, place), quick filter box (none when out of view) and text.
    ScreenRect rowArea;
    long topRow = 0;
    std::vector<std::pair<long, ScreenRect>> rows;
    std::vector<std::pair<int, ScreenRect>> columns;
    std::optional<ScreenRect> filter;
    std::string filterText;
    int mainTabSelected = -1;
    std::map<int, ScreenRect> mainTabs;
    std::map<int, ScreenRect> ribbonTabs;  // by page id
    int ribbonPage = -1;
    std::optional<ScreenRect> captureControl, clearControl;
    std::string captureLabel;
    struct Button {
        int command = 0;
        ScreenRect place;
        bool enabled = false;
    };
    std::vector<Button> buttons;  // the shown ribbon page's
    std::map<int, ScreenRect> leftButtons;
    std::map<int, InputCounts> leftInput;
    InputCounts ribbonInput;  // the ribbon's tabs and buttons
    // What reached the whole program: presses, keys, and the entries of
    // popup menus moved to.
    long presses = -1, keys = -1, menuHighlights = -1;
    struct Tab {
        int index = 0;
        ScreenRect place;
        bool visible = false;
        std::string text;
    };
    struct Notebook {
        int key = 0, dock = -1, selected = -1, count = 0, activeTab = -1;
        std::vector<int> shownPages;
        ScreenRect area;
        std::vector<Tab> tabs;
    };
    std::vector<Notebook> notebooks;
    struct MenuItem {
        int command = 0;
        bool enabled = false, separator = false, submenu = false;
    };
    std::vector<MenuItem> menu;
    long found = -1;
    // "newest N TEXT": how many of the store's newest N records hold TEXT in
    // their path and are shown as a row, and how many hold it at all.
    long newest = -1, newestTaken = -1;
    struct Dialog {
        std::string kind, title;
        ScreenRect place;
        std::string text;  // a box's first line
        std::string whole;  // all of a box's text, its lines joined by " / "
    };
    std::vector<Dialog> dialogs;
    // Windows asked for by id ("place <id>"), with their labels.
    struct Place {
        int id = 0;
        ScreenRect place;
        std::string label;
    };
    std::vector<Place> places;
    // Windows asked for by a path of their names ("named <path>"): the
    // toolkit's class ("rules" for a rules list), place and label; a rules
    // list's add button (row 0) and the rule names it shows.
    struct Named {
        std::string path, kind;
        ScreenRect place;
        std::string label;
        InputCounts input;
    };
    std::vector<Named> named;
    struct NamedRow {
        std::string path;
        int row = 0;
        ScreenRect place;
        std::string text;
    };
    std::vector<NamedRow> namedRows;
    // The window drawn at a point ("at <x> <y>") or a window by its number
    // ("input <serial>"): how often it was painted and got a mouse press.
    struct Input {
        int x = 0, y = 0;
        long serial = 0, paints = 0, presses = 0;
        std::string kind;
    };
    std::vector<Input> at;
    std::vector<Input> inputs;
    // The response view ("response"): where its Content tab is drawn, the
    // tab it shows, the transaction it shows and the focused row's (-1:
    // none), and once the Content tab is filled, its editor's bytes, their
    // FNV-1a hash and start.
    std::optional<ScreenRect> responseTab;
    int responseSelected = -1;
    long responseId = -1, responseFocused = -1;
    bool responseRefilling = false;
    long responseBytes = -1;
    std::string responseHash, responseHead;
    // The window's loop: the longest its probe's timer fired late since the
    // last answer (ms), and whether long work runs; the status bar's free
    // field (where long work says its progress).
    // "bodyof TEXT": the first row whose path holds TEXT, its response's
    // decoded size, bytes kept, kept as received (1) and server-sent events.
    struct Body {
        long decoded = -1, kept = -1, notDecoded = -1, events = -1;
    };
    std::optional<Body> body;
    long loopLateMs = -1;
    bool longWork = false;
    std::string statusText;
    std::string text;  // the answer as it came
};

inline ScreenRect ReadRect(std::istringstream& in) {
    ScreenRect r;
    in >> r.x >> r.y >> r.w >> r.h;
    return r;
}

inline InputCounts ReadCounts(std::istringstream& in) {
    InputCounts c;
    std::string skip;
    in >> skip >> c.presses >> skip >> c.paints;
    return c;
}

inline std::string RestOf(std::istringstream& in) {
    std::string rest;
    std::getline(in, rest);
    if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
    return rest;
}

inline UiState ParseUiState(const std::string& text) {
    UiState s;
    s.text = text;
    std::istringstream lines(text);
    std::map<int, UiState::Notebook> books;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream in(line);
        std::string word, skip;
        in >> word;
        if (word == "counts") {
            int paused = 0, frozen = 0;
            in >> skip >> s.store >> skip >> s.pending >> skip >> s.outRows >> skip >> s.inRows >> skip >>
                s.activeGrid >> skip >> paused >> skip >> frozen >> skip >> s.refused >> skip >> s.replays;
            s.paused = paused != 0;
            s.frozen = frozen != 0;
        } else if (word == "grid") {
            int g = 0, tree = 0, visible = 0;
            in >> g;
            if (g < 0 || g > 1) continue;
            UiState::Grid& grid = s.grids[g];
            in >> skip >> grid.shown >> skip >> grid.selected >> skip >> grid.focused >> skip >> tree >> skip >> visible;
            grid.tree = tree != 0;
            grid.visible = visible != 0;
        } else if (word == "at") {
            UiState::Input input;
            in >> input.x >> input.y >> input.serial >> input.paints >> input.presses >> input.kind;
            s.at.push_back(input);
        } else if (word == "input") {
            UiState::Input input;
            in >> input.serial >> input.paints >> input.presses;
            s.inputs.push_back(input);
        } else if (word == "responsetab") {
            s.responseTab = ReadRect(in);
        } else if (word == "responseshows") {
            int refilling = 0;
            in >> s.responseSelected >> skip >> s.responseId >> skip >> s.responseFocused >> skip >> refilling;
            s.responseRefilling = refilling != 0;
        } else if (word == "responsetext") {
            in >> s.responseBytes >> s.responseHash;
            s.responseHead = RestOf(in);
        } else if (word == "rowarea") {
            s.rowArea = ReadRect(in);
            in >> skip >> s.topRow;
        } else if (word == "row") {
            long row = 0;
            in >> row;
            s.rows.emplace_back(row, ReadRect(in));
        } else if (word == "col") {
            int col = 0, item = 0;
            in >> col >> item;
            s.columns.emplace_back(item, ReadRect(in));
        } else if (word == "filter") {
            // An empty place: the box is out of view (its text still holds).
            if (const ScreenRect box = ReadRect(in); !box.empty()) s.filter = box;
            s.filterText = RestOf(in);
        } else if (word == "maintabs") {
            in >> skip >> s.mainTabSelected;
        } else if (word == "maintab") {
            int i = 0;
            in >> i;
            s.mainTabs[i] = ReadRect(in);
        } else if (word == "ribbontab") {
            int id = 0;
            in >> id;
            s.ribbonTabs[id] = ReadRect(in);
        } else if (word == "ribbonpage") {
            in >> s.ribbonPage;
        } else if (word == "capturecontrol") {
            s.captureControl = ReadRect(in);
            s.captureLabel = RestOf(in);
        } else if (word == "clearcontrol") {
            s.clearControl = ReadRect(in);
        } else if (word == "button") {
            UiState::Button b;
            int enabled = 0;
            in >> b.command;
            b.place = ReadRect(in);
            in >> enabled;
            b.enabled = enabled != 0;
            s.buttons.push_back(b);
        } else if (word == "leftbutton") {
            int i = 0;
            in >> i;
            s.leftButtons[i] = ReadRect(in);
        } else if (word == "leftinput") {
            int i = 0;
            in >> i;
            s.leftInput[i] = ReadCounts(in);
        } else if (word == "ribboninput") {
            s.ribbonInput = ReadCounts(in);
        } else if (word == "inputs") {
            in >> skip >> s.presses >> skip >> s.keys >> skip >> s.menuHighlights;
        } else if (word == "nbtab") {
            int key = 0, visible = 0;
            UiState::Tab tab;
            in >> key >> tab.index;
            tab.place = ReadRect(in);
            in >> visible;
            tab.visible = visible != 0;
            tab.text = RestOf(in);
            books[key].tabs.push_back(tab);
        } else if (word == "notebook") {
            int key = 0;
            in >> key;
            UiState::Notebook& book = books[key];
            book.key = key;
            std::string shown;
            in >> skip >> book.dock >> skip >> book.selected >> skip >> book.count >> skip >> shown >> skip >>
                book.activeTab >> skip;
            book.area = ReadRect(in);
            std::istringstream list(shown);
            for (std::string n; std::getline(list, n, ',');)
                if (n != "-") book.shownPages.push_back(std::stoi(n));
        } else if (word == "menu") {
            UiState::MenuItem item;
            int index = 0, enabled = 0, separator = 0, submenu = 0;
            in >> index >> item.command >> enabled >> separator >> submenu;
            item.enabled = enabled != 0;
            item.separator = separator != 0;
            item.submenu = submenu != 0;
            s.menu.push_back(item);
        } else if (word == "bodyof") {
            UiState::Body b;
            in >> b.decoded >> b.kept >> b.notDecoded >> b.events;
            s.body = b;
        } else if (word == "loop") {
            int work = 0;
            in >> skip >> s.loopLateMs >> skip >> work;
            s.longWork = work != 0;
        } else if (word == "statustext") {
            s.statusText = RestOf(in);
        } else if (word == "found") {
            in >> s.found;
        } else if (word == "newest") {
            in >> s.newest >> s.newestTaken;
        } else if (word == "dialog") {
            UiState::Dialog d;
            in >> d.kind;
            d.place = ReadRect(in);
            d.title = RestOf(in);
            s.dialogs.push_back(d);
        } else if (word == "dialogtext") {
            if (!s.dialogs.empty()) s.dialogs.back().text = RestOf(in);
        } else if (word == "dialogwhole") {
            if (!s.dialogs.empty()) s.dialogs.back().whole = RestOf(in);
        } else if (word == "place") {
            UiState::Place p;
            in >> p.id;
            p.place = ReadRect(in);
            p.label = RestOf(in);
            s.places.push_back(p);
        } else if (word == "named") {
            UiState::Named n;
            in >> n.path >> n.kind;
            n.place = ReadRect(in);
            n.label = RestOf(in);
            s.named.push_back(n);
        } else if (word == "namedinput") {
            std::string path;
            in >> path;
            // The named line it follows.
            if (!s.named.empty() && s.named.back().path == path) s.named.back().input = ReadCounts(in);
        } else if (word == "namedrow") {
            UiState::NamedRow r;
            in >> r.path >> r.row;
            r.place = ReadRect(in);
            r.text = RestOf(in);
            s.namedRows.push_back(r);
        }
    }
    for (auto& [key, book] : books)
        if (book.count > 0 || !book.tabs.empty()) s.notebooks.push_back(book);
    return s;
}

class UiProbeClient {
public:
    explicit UiProbeClient(std::filesystem::path folder) : folder_(std::move(folder)) {}

    // Asks with the extra question lines; nothing when no answer came
    // within `limit` (the window's loop did not turn meanwhile).
    // `giveUp`, asked every tenth of a second, ends the wait early (the
    // program died, say).
    std::optional<UiState> Ask(const std::vector<std::string>& extra = {},
                               std::chrono::milliseconds limit = std::chrono::seconds(120),
                               const std::function<bool()>& giveUp = {}) {
        const std::string serial = "serial " + std::to_string(++serial_);
        {
            std::ofstream ask(folder_ / "ask.part", std::ios::trunc);
            ask << serial << "\n";
            for (const std::string& line : extra) ask << line << "\n";
        }
        std::error_code ec;
        std::filesystem::rename(folder_ / "ask.part", folder_ / "ask", ec);
        if (ec) return std::nullopt;
        const auto until = std::chrono::steady_clock::now() + limit;
        for (int poll = 1; std::chrono::steady_clock::now() < until; ++poll) {
            if (giveUp && poll % 20 == 0 && giveUp()) return std::nullopt;
            std::ifstream in(folder_ / "state");
            std::string first;
            if (in && std::getline(in, first) && first == serial) {
                std::ostringstream all;
                all << in.rdbuf();
                const std::string text = all.str();
                // Written whole and renamed: a complete answer ends so.
                if (text.size() >= 4 && text.compare(text.size() - 4, 4, "end\n") == 0) return ParseUiState(text);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return std::nullopt;
    }

private:
    std::filesystem::path folder_;
    uint64_t serial_ = 0;
};

}  // namespace corvane::test
