// A stop signal (SIGTERM from a service manager, SIGINT from Ctrl+C) that
// comes while a modal dialog or box is open, a pop-up menu is up, or a
// dialog or question stands over another dialog: the sanitizer-built
// CorvaneUI, beside the real service, ends with status 0, frees the capture
// gate and leaves the service passing traffic uncaptured, and the next
// window attaches. Each kind of window is opened as a user opens it, through
// the display's input, and seen open through the program's read-only probe
// or on the display before the signal is sent. Long work (a load, a save,
// an import, an export, an AI client's body written to a file) keeps the
// window answering, and the window manager's close during it ends the
// program as a stop does.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/ServiceRoad.h"
#include "platform/ipc/CaptureGate.h"
#include "platform/ipc/IpcPlace.h"
#include "platform/log/DiagnosticLogFile.h"
#include "platform/pipe/McpSocketPath.h"
#include "platform/process/FileLockHolder.h"
#include "platform/registry/Registry.h"
#include "ui/mcp/McpJson.h"
#include "ui/mcp/McpUiService.h"
#include "ui/model/SessionFile.h"
#include "support/BridgeProcess.h"
#include "support/UiProbeClient.h"
#include "tests/views/streams/WebSocketFixtures.h"
// Before the X11 headers, whose macros clash with their names.
#include "ui/toolkit/AppHelpers.h"
#include "ui/toolkit/ProfileStore.h"
#include "support/X11Windows.h"

namespace corvane::e2e {
namespace {

constexpr char kPython[] = "/usr/bin/python3";

// The ribbon's Home and Help pages and the commands on them used here.
constexpr int kHomePage = 130;
constexpr int kHelpPage = 135;
constexpr int kLoadSessionCommand = 32838;
constexpr int kWebSiteCommand = 166;
constexpr int kAboutCommand = 57664;
// Home's drop-downs: Session (Save Session first) and Export.
constexpr int kSessionCommand = 32836;
constexpr int kExportCommand = 32777;
// The left pane's Export/Import button, its Settings button (the gear at the
// bottom of the strip, its pop-up holds the MCP submenu) and Help (the web
// site first).
constexpr int kExportImportLeftButton = 10;
constexpr int kSettingsLeftButton = 11;
constexpr int kHelpLeftButton = 12;

// How the window of a case is opened.
enum class Opener {
    McpSettings,
    About,
    WebSiteBox,
    LoadPicker,
    RowMenu,
    GearMenu,
    HeaderMenu,
    ExportDropDown,
    ProfileNameOverProfiles,
    ReplaceOverSavePicker,
    BoxOverMenuCommand,
};

struct StopCase {
    const char* name;
    Opener opener;
    // What the probe calls the window once it is up ("other", "box");
    // "file" for the toolkit's file picker, "menu" for a pop-up menu, "two"
    // for a dialog over a dialog and "question" for the toolkit's question
    // over its picker, seen on the display.
    const char* kind;
    int signal;
};

std::string PrintCase(const ::testing::TestParamInfo<StopCase>& info) { return info.param.name; }

// The real program beside the real service on the display, with the
// user's hands: the display's input, the probe's look into the window.
class WindowRoad : public ServiceRoad {
protected:
    // A window manager frames the windows (as on a desktop): its close
    // request reaches the program as a desktop's does.
    virtual bool UnderWindowManager() const { return false; }
    // The MCP server is on as the window starts, as a user left it.
    virtual bool McpServerOn() const { return false; }

    void SetUp() override {
        ServiceRoad::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        CORVANE_REQUIRE_X11(x11_);
        for (const char* program : {"curl", kPython, "xdotool", "xclip"})
            if (!ProgramExists(program)) GTEST_SKIP() << program << " is not installed (scripts/setup installs it)";
        if (UnderWindowManager()) {
            if (!ProgramExists("openbox")) GTEST_SKIP() << "openbox is not installed (scripts/setup installs it)";
            const std::filesystem::path config = dir / "openbox-rc.xml";
            std::ofstream(config) << "<?xml version=\"1.0\"?>\n"
                                     "<openbox_config xmlns=\"http://openbox.org/3.4/rc\"/>\n";
            Keep(Spawn({"openbox", "--sm-disable", "--config-file", config.string()}));
        }
        // What the program says of its work is read from its log.
        ASSERT_TRUE(Registry::ForHive(Hive::CurrentUser)
                        .Set(kDiagnosticSettingsKey, kDiagnosticSwitchValue, RegistryValue::Dword(1))
                        .ok());
        probeDir_ = dir / "probe";
        std::filesystem::create_directories(probeDir_);
        probeEnv_ = std::make_unique<test::ScopedEnv>("CORVANE_UI_PROBE", probeDir_);
        probe_ = test::UiProbeClient(probeDir_);
        takenSession_ = (dir / "taken.xml");
        std::ofstream(takenSession_) << "<Session/>\n";
        // A later start of this version: no welcome wizard over the frame.
        Registry user = Registry::ForHive(Hive::CurrentUser);
        ASSERT_TRUE(user.Set(kProfileKey, "FirstRun", RegistryValue::Dword(0)).ok());
        ASSERT_TRUE(user.Set(kProfileKey, "AppVer", RegistryValue::String(GetAppVersionText())).ok());
        if (McpServerOn()) {
            ASSERT_TRUE(user.Set(kMcpSettingsKey, kMcpEnabledValue, RegistryValue::Dword(1)).ok());
        }
        ASSERT_TRUE(StartService());
        Child origin = Keep(Spawn({kPython, CORVANE_ORIGIN_SERVER, "--cert", originCert, "--key", originKey}));
        unsigned h = 0, hs = 0, h2 = 0;
        ASSERT_EQ(std::sscanf(ReadLine(origin.out, 30s).c_str(), "ports %u %u %u", &h, &hs, &h2), 3);
        originUrl_ = "http://127.0.0.1:" + std::to_string(h) + "/hello?after-the-stop";
        // The pointer away from where the frame opens, so no tooltip rises.
        Xdo({"mousemove", "1279", "1023"});
        ASSERT_TRUE(StartWindow());
    }

    // A window on the running service, up and holding the capture gate.
    ::testing::AssertionResult StartWindow() {
        ui_ = Keep(Spawn({CORVANE_UI_PROGRAM}));
        if (!WaitUntil(
                [&] {
                    const std::optional<test::UiState> state = probe_.Ask({}, 5s);
                    return state && state->captureControl && !state->ribbonTabs.empty();
                },
                120s))
            return ::testing::AssertionFailure() << "the window's probe never answered";
        if (!WaitUntil([&] { return HoldsGate(); }, 30s))
            return ::testing::AssertionFailure() << "the window's process never held the capture gate";
        return ::testing::AssertionSuccess();
    }

    static std::string GatePath() { return IpcPlace::ForMode(RunMode::Embedded).PathOf(kCaptureGateName); }
    bool HoldsGate() { return FindFlockHolder(GatePath()) == static_cast<uint32_t>(ui_.pid); }

    void Xdo(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        RunProgram(args, 30s);
    }
    // A press the test made: on which window (the probe's number for it),
    // how many presses that window had got before, and where it was aimed.
    struct Press {
        long serial = 0, before = 0;
        test::ScreenRect aimed;
    };

    // Presses mouse `button` on the middle of `r` once the window drawn there
    // has been painted: the probe reads the toolkit's geometry, which stands
    // before the display has drawn the page, and a press in between is lost.
    // The press is noted, so a dialog that never came can be told from a
    // press that never arrived.
    ::testing::AssertionResult ClickAt(const test::ScreenRect& r, const char* button = "1") {
        const std::string x = std::to_string(r.cx()), y = std::to_string(r.cy());
        std::optional<test::UiState::Input> target;
        const bool painted = WaitUntil(
            [&] {
                const std::optional<test::UiState> state = probe_.Ask({"at " + x + " " + y}, 60s);
                target.reset();
                if (state && !state->at.empty()) target = state->at.front();
                return target && target->paints > 0;
            },
            30s);
        if (!painted)
            return ::testing::AssertionFailure() << "the window at " << x << "," << y << " was never painted";
        presses_.push_back({target->serial, target->presses, r});
        Xdo({"mousemove", x, y, "click", button});
        return ::testing::AssertionSuccess();
    }

    // Why a press of this attempt is known not to have reached the widget it
    // aimed at, or empty when each did: the window there never counted it.
    // A widget drawn elsewhere now proves nothing: the press may have
    // reached it before it moved.
    std::string LostPress(size_t from = 0) {
        for (size_t i = from; i < presses_.size(); ++i) {
            const Press& press = presses_[i];
            const std::optional<test::UiState> state = probe_.Ask({"input " + std::to_string(press.serial)}, 60s);
            if (!state) return {};
            for (const test::UiState::Input& input : state->inputs)
                if (input.serial == press.serial && input.presses == press.before)
                    return "the press at " + std::to_string(press.aimed.cx()) + "," +
                           std::to_string(press.aimed.cy()) + " never reached its window";
        }
        return {};
    }

    // `click` (which notes its press), then a wait for `done`; clicked again
    // only while the press is known not to have reached its widget.
    ::testing::AssertionResult ClickUntil(const std::function<::testing::AssertionResult()>& click,
                                          const std::function<bool()>& done, const std::string& what) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            const size_t before = presses_.size();
            if (auto clicked = click(); !clicked) return clicked;
            if (WaitUntil(done, 20s)) return ::testing::AssertionSuccess();
            const std::string lost = LostPress(before);
            presses_.resize(before);
            if (lost.empty()) return ::testing::AssertionFailure() << what << ": the press arrived and nothing came";
            std::cout << what << ": " << lost << "; pressed again" << std::endl;
        }
        return ::testing::AssertionFailure() << what << ": three presses never arrived";
    }
    // Start Capture clicked, again only while its press is known not to have
    // reached the button; what the screen showed is kept when it never started.
    ::testing::AssertionResult ClickStartCapture() {
        auto started = ClickUntil(
            [&]() -> ::testing::AssertionResult {
                const std::optional<test::ScreenRect> capture = Look().captureControl;
                if (!capture) return ::testing::AssertionFailure() << "no capture button";
                return ClickAt(*capture);
            },
            [&] { return !Look().paused; }, "Start Capture");
        if (!started) started << "; the screen: " << KeepScreen("start-capture");
        return started;
    }
    // The row at `row` clicked until the active grid has a selected row.
    ::testing::AssertionResult SelectRow(const test::ScreenRect& row) {
        return ClickUntil([&] { return ClickAt(row); },
                          [&] {
                              const test::UiState state = Look();
                              return state.activeGrid >= 0 && state.activeGrid < 2 &&
                                     state.grids[state.activeGrid].selected > 0;
                          },
                          "the row's selection");
    }
    void Keys(const std::vector<std::string>& keys) {
        std::vector<std::string> args = {"key", "--delay", "150"};
        args.insert(args.end(), keys.begin(), keys.end());
        Xdo(args);
    }
    test::UiState Look() { return probe_.Ask({}, 60s).value_or(test::UiState{}); }

    // Puts `text` on the clipboard, then types `keys` (its paste among
    // them): a name pasted whole, since typed, a picker's completion of the
    // folders on the way would race the keys.
    ::testing::AssertionResult Paste(const std::string& text, const std::vector<std::string>& keys) {
        const std::string pasted = dir / "pasted-name";
        std::ofstream(pasted) << text;
        Keep(Spawn({"xclip", "-quiet", "-selection", "clipboard", "-i", pasted}));
        if (!WaitUntil([&] { return RunProgram({"xclip", "-o", "-selection", "clipboard"}).out == text; }, 20s))
            return ::testing::AssertionFailure() << "the name never reached the clipboard";
        Keys(keys);
        return ::testing::AssertionSuccess();
    }

    // Home's Session drop-down, then its first entry, Save Session.
    ::testing::AssertionResult OpenSavePicker() {
        if (auto clicked = ClickRibbon(kHomePage, kSessionCommand); !clicked) return clicked;
        if (!WaitUntil([&] { return MenuShown(); }, 20s))
            return ::testing::AssertionFailure() << "the Session drop-down never opened";
        Keys({"Down", "Return"});
        if (!WaitUntil([&] { return FramedWindows() >= 2; }, 30s))
            return ::testing::AssertionFailure() << "the save picker never opened";
        return ::testing::AssertionSuccess();
    }

    // What the display shows, kept as "<artefacts>/<name>.png" for a person
    // to look at after a failed run; the path.
    std::string KeepScreen(const std::string& name) {
        const char* env = std::getenv("CORVANE_TEST_ARTEFACTS");
        const std::filesystem::path folder = env && *env ? env : "test-artefacts";
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        const std::string path = std::filesystem::absolute(folder / (name + ".png"), ec).string();
        return RunProgram({"import", "-window", "root", path}, 30s).code == 0 ? path : std::string();
    }

    // Clicks the page's tab, then the command's button once the page shows
    // it enabled. The tab is clicked again only when its click never reached it.
    ::testing::AssertionResult ClickRibbon(int page, int command) {
        const auto tabPlace = [this, page]() -> std::optional<test::ScreenRect> {
            const test::UiState state = Look();
            if (auto tab = state.ribbonTabs.find(page); tab != state.ribbonTabs.end()) return tab->second;
            return std::nullopt;
        };
        const auto buttonPlace = [this, page, command]() -> std::optional<test::ScreenRect> {
            const test::UiState state = Look();
            if (state.ribbonPage != page) return std::nullopt;
            for (const test::UiState::Button& b : state.buttons)
                if (b.command == command && b.enabled) return b.place;
            return std::nullopt;
        };
        if (Look().ribbonPage != page) {
            auto shown = ClickUntil(
                [&]() -> ::testing::AssertionResult {
                    const std::optional<test::ScreenRect> tab = tabPlace();
                    if (!tab) return ::testing::AssertionFailure() << "no tab of page " << page;
                    return ClickAt(*tab);
                },
                [&] { return Look().ribbonPage == page; }, "the tab of page " + std::to_string(page));
            if (!shown) return shown;
        }
        std::optional<test::ScreenRect> button;
        if (!WaitUntil([&] { return (button = buttonPlace()).has_value(); }, 30s))
            return ::testing::AssertionFailure() << "command " << command << " never showed enabled";
        return ClickAt(*button);
    }

    // The frame: the program's framed window with the product's title.
    std::optional<Window> Frame() {
        for (Window w : x11_.WindowsOf(ui_.pid))
            if (!x11_.IsPopup(w) && x11_.TitleOf(w) == "Corvane") return w;
        return std::nullopt;
    }

    bool MenuShown() {
        for (Window w : x11_.WindowsOf(ui_.pid))
            if (x11_.IsMenu(w)) return true;
        return false;
    }

    // The program's windows a window manager would frame (no menus, no tips).
    size_t FramedWindows() {
        size_t windows = 0;
        for (Window w : x11_.WindowsOf(ui_.pid)) windows += x11_.IsPopup(w) ? 0 : 1;
        return windows;
    }

    // A request through the proxy, then its row where the grid draws it.
    ::testing::AssertionResult ShowRow(test::ScreenRect* row) {
        if (RunProgram({"curl", "-sS", "--max-time", "30", "-x", proxyUrl(), originUrl_}).code != 0)
            return ::testing::AssertionFailure() << "no answer through the proxy";
        const bool shown = WaitUntil(
            [&] {
                const test::UiState state = Look();
                for (const auto& [index, place] : state.rows)
                    if (!place.empty()) {
                        *row = place;
                        return true;
                    }
                return false;
            },
            30s);
        return shown ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "no row was drawn";
    }

    ::testing::AssertionResult ClickLeftButton(int index) {
        const auto buttonPlace = [this, index]() -> std::optional<test::ScreenRect> {
            const test::UiState now = Look();
            if (auto b = now.leftButtons.find(index); b != now.leftButtons.end()) return b->second;
            return std::nullopt;
        };
        return ClickUntil(
            [&]() -> ::testing::AssertionResult {
                const std::optional<test::ScreenRect> place = buttonPlace();
                if (!place) return ::testing::AssertionFailure() << "no left button " << index;
                return ClickAt(*place);
            },
            [&] { return MenuShown(); }, "the pop-up of left button " + std::to_string(index));
    }

    // The shown window named `name` (the probe's named look), clicked.
    ::testing::AssertionResult ClickNamed(const std::string& name) {
        std::optional<test::ScreenRect> place;
        const bool shown = WaitUntil(
            [&] {
                const std::optional<test::UiState> state = probe_.Ask({"named " + name}, 60s);
                if (state)
                    for (const test::UiState::Named& n : state->named)
                        if (n.path == name && !n.place.empty()) place = n.place;
                return place.has_value();
            },
            30s);
        if (!shown) return ::testing::AssertionFailure() << name << " never showed";
        return ClickAt(*place);
    }

    ::testing::AssertionResult Open(Opener opener) {
        switch (opener) {
            case Opener::McpSettings: {
                if (auto opened = ClickLeftButton(kSettingsLeftButton); !opened) return opened;
                // Theme, Layout, Panes, then MCP Server (past a separator,
                // which the keys pass over); its second entry is the settings.
                Keys({"Down", "Down", "Down", "Down", "Right", "Down", "Return"});
                return ::testing::AssertionSuccess();
            }
            case Opener::GearMenu: return ClickLeftButton(kSettingsLeftButton);
            case Opener::BoxOverMenuCommand: {
                // No web site is configured here: its command, chosen in the
                // Help pop-up, says so in an error box.
                if (auto opened = ClickLeftButton(kHelpLeftButton); !opened) return opened;
                Keys({"Down", "Return"});
                return ::testing::AssertionSuccess();
            }
            case Opener::RowMenu: {
                test::ScreenRect row;
                if (auto shown = ShowRow(&row); !shown) return shown;
                return ClickAt(row, "3");
            }
            case Opener::HeaderMenu: {
                const test::UiState state = Look();
                for (const auto& [column, place] : state.columns)
                    if (!place.empty()) return ClickAt(place, "3");
                return ::testing::AssertionFailure() << "no header column was drawn";
            }
            case Opener::ExportDropDown: {
                // Export asks for a selected row.
                test::ScreenRect row;
                if (auto shown = ShowRow(&row); !shown) return shown;
                if (auto clicked = SelectRow(row); !clicked) return clicked;
                return ClickRibbon(kHomePage, kExportCommand);
            }
            case Opener::ProfileNameOverProfiles: {
                // The profile selector's pop-up ends in Manage Profiles.
                if (auto clicked = ClickNamed("ProfileSelector"); !clicked) return clicked;
                if (!WaitUntil([&] { return MenuShown(); }, 20s))
                    return ::testing::AssertionFailure() << "the profile pop-up never opened";
                Keys({"End", "Return"});
                const bool profiles = WaitUntil(
                    [&] {
                        for (const test::UiState::Dialog& d : Look().dialogs)
                            if (d.kind == "other") return true;
                        return false;
                    },
                    20s);
                if (!profiles) return ::testing::AssertionFailure() << "Manage Profiles never opened";
                return ClickNamed("ProfileNew");
            }
            case Opener::ReplaceOverSavePicker: {
                test::ScreenRect row;
                if (auto shown = ShowRow(&row); !shown) return shown;
                if (auto opened = OpenSavePicker(); !opened) return opened;
                // The name field has the keys; a file that is there already.
                return Paste(takenSession_, {"ctrl+a", "ctrl+v", "Return"});
            }
            case Opener::About: return ClickRibbon(kHelpPage, kAboutCommand);
            // No web site is configured here: the command says so in an error box.
            case Opener::WebSiteBox: return ClickRibbon(kHelpPage, kWebSiteCommand);
            case Opener::LoadPicker: return ClickRibbon(kHomePage, kLoadSessionCommand);
        }
        return ::testing::AssertionFailure();
    }

    std::vector<Press> presses_;  // of the current attempt to open the window
    test::X11Session x11_;
    std::string probeDir_;
    std::string takenSession_;
    std::unique_ptr<test::ScopedEnv> probeEnv_;
    test::UiProbeClient probe_{""};
    Child ui_;
    std::string originUrl_;
};

class StopUnderDialog : public WindowRoad, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopUnderDialog, EndsWithStatusZeroAndLeavesTrafficUncaptured) {
    const StopCase& c = GetParam();
    std::string seen;
    auto dialogUp = [&] {
        // The toolkit's file picker is not among the windows the probe
        // lists: it is seen on the display, beside the frame.
        const std::string kind = c.kind;
        if (kind == "file" || kind == "question") {
            const size_t windows = FramedWindows();
            seen = std::to_string(windows) + " windows";
            return windows >= (kind == "file" ? 2u : 3u);
        }
        if (kind == "menu") {
            seen = "no menu";
            return MenuShown();
        }
        const test::UiState state = Look();
        seen.clear();
        size_t dialogs = 0;
        for (const test::UiState::Dialog& d : state.dialogs) {
            seen += " [" + d.kind + " '" + d.title + "']";
            ++dialogs;
            if (d.kind == kind) return true;
        }
        return kind == "two" && dialogs >= 2;
    };
    // Opened again only on proof that a press never reached the widget it
    // aimed at: its window never counted it, or a bar that showed above the
    // ribbon between the look and the click (the feedback question, say)
    // moved the widget. A press that arrived and opened nothing fails.
    bool open = false;
    std::string lost;
    for (int attempt = 0; attempt < 3 && !open; ++attempt) {
        presses_.clear();
        ASSERT_TRUE(Open(c.opener));
        open = WaitUntil(dialogUp, 15s);
        if (open) break;
        lost = LostPress();
        ASSERT_FALSE(lost.empty()) << "every press arrived and no " << c.kind << " dialog came up; open:" << seen
                                   << "; the screen: " << KeepScreen(std::string("stop-under-dialog-") + c.name);
    }
    ASSERT_TRUE(open) << "no " << c.kind << " dialog came up in three tries, the last because " << lost
                      << "; open:" << seen
                      << "; the screen: " << KeepScreen(std::string("stop-under-dialog-") + c.name);

    ASSERT_EQ(::kill(ui_.pid, c.signal), 0);
    EXPECT_EQ(WaitChild(ui_.pid, 60s * test::WaitScale()), 0) << "the program's status after the signal";
    EXPECT_EQ(FindFlockHolder(GatePath()), std::nullopt) << "the capture gate is free";
    // The service goes on passing traffic, uncaptured, as without the window.
    const ProgramResult proxied = RunProgram({"curl", "-sS", "--max-time", "30", "-x", proxyUrl(), originUrl_});
    const ProgramResult direct = RunProgram({"curl", "-sS", "--max-time", "30", originUrl_});
    EXPECT_EQ(proxied.code, 0);
    EXPECT_FALSE(direct.out.empty());
    EXPECT_EQ(proxied.out, direct.out);
    // Nothing of the stopped program is left to refuse the next one.
    ASSERT_TRUE(StartWindow()) << "the next window";
    ASSERT_EQ(::kill(ui_.pid, SIGTERM), 0);
    EXPECT_EQ(WaitChild(ui_.pid, 60s * test::WaitScale()), 0) << "the next window's status after its stop";
}

INSTANTIATE_TEST_SUITE_P(
    EveryModalKind, StopUnderDialog,
    ::testing::Values(StopCase{"ThemedDialogTerm", Opener::McpSettings, "other", SIGTERM},
                      StopCase{"ThemedDialogInt", Opener::McpSettings, "other", SIGINT},
                      StopCase{"OwnDialogTerm", Opener::About, "other", SIGTERM},
                      StopCase{"OwnDialogInt", Opener::About, "other", SIGINT},
                      StopCase{"MessageBoxTerm", Opener::WebSiteBox, "box", SIGTERM},
                      StopCase{"MessageBoxInt", Opener::WebSiteBox, "box", SIGINT},
                      StopCase{"FilePickerTerm", Opener::LoadPicker, "file", SIGTERM},
                      StopCase{"FilePickerInt", Opener::LoadPicker, "file", SIGINT},
                      StopCase{"RowMenuTerm", Opener::RowMenu, "menu", SIGTERM},
                      StopCase{"RowMenuInt", Opener::RowMenu, "menu", SIGINT},
                      StopCase{"GearMenuTerm", Opener::GearMenu, "menu", SIGTERM},
                      StopCase{"GearMenuInt", Opener::GearMenu, "menu", SIGINT},
                      StopCase{"HeaderMenuTerm", Opener::HeaderMenu, "menu", SIGTERM},
                      StopCase{"HeaderMenuInt", Opener::HeaderMenu, "menu", SIGINT},
                      StopCase{"RibbonDropDownTerm", Opener::ExportDropDown, "menu", SIGTERM},
                      StopCase{"RibbonDropDownInt", Opener::ExportDropDown, "menu", SIGINT},
                      StopCase{"DialogOverDialogTerm", Opener::ProfileNameOverProfiles, "two", SIGTERM},
                      StopCase{"DialogOverDialogInt", Opener::ProfileNameOverProfiles, "two", SIGINT},
                      StopCase{"QuestionOverPickerTerm", Opener::ReplaceOverSavePicker, "question", SIGTERM},
                      StopCase{"QuestionOverPickerInt", Opener::ReplaceOverSavePicker, "question", SIGINT},
                      StopCase{"BoxOverMenuCommandTerm", Opener::BoxOverMenuCommand, "box", SIGTERM},
                      StopCase{"BoxOverMenuCommandInt", Opener::BoxOverMenuCommand, "box", SIGINT}),
    PrintCase);

}  // namespace
}  // namespace corvane::e2e

namespace corvane::e2e {
namespace {

// What the user was doing as the close came: nothing; a pop-up menu, a box
// or a ribbon drop-down still up, or taken down a moment before; the
// pointer resting on a ribbon button, or on Start, with its tooltip shown.
enum class Before {
    Idle,
    MenuUp,
    MenuJustClosed,
    BoxUp,
    BoxJustClosed,
    DropDownUp,
    DropDownJustUsed,
    TooltipOnRibbonButton,
    TooltipOnStart
};

// Where the close request goes: to the frame, or to the tooltip drawn over
// it (a tool that closes "the program's window" by its class or its process
// can find the tip first; no window manager stands between to refuse it).
enum class Aim { Frame, Tooltip };

struct CloseCase {
    const char* name;
    Before before;
    Aim aim = Aim::Frame;
};

std::string PrintCloseCase(const ::testing::TestParamInfo<CloseCase>& info) { return info.param.name; }

class CloseUnderWindowManager : public WindowRoad, public ::testing::WithParamInterface<CloseCase> {
protected:
    bool UnderWindowManager() const override { return true; }

    // The close a user asks for: the window manager's, or without one the
    // request a window manager would send.
    virtual void AskToClose(Window frame) { x11_.AskWindowManagerToClose(frame); }

    // The pointer moved onto `place` and left there until the toolkit has
    // drawn the tooltip of what it rests on.
    ::testing::AssertionResult RestUntilTooltip(const test::ScreenRect& place) {
        // A few moves a moment apart, as a hand makes them: a ribbon button
        // gets its tip on one and the toolkit shows it from a later one.
        std::vector<std::string> moves;
        for (int dx : {-8, -4, 0})
            moves.insert(moves.end(), {"mousemove", std::to_string(place.cx() + dx), std::to_string(place.cy()),
                                       "sleep", "0.3"});
        Xdo(moves);
        const bool shown = WaitUntil(
            [&] {
                for (Window w : x11_.WindowsOf(ui_.pid))
                    if (x11_.IsTooltip(w)) return true;
                return false;
            },
            20s);
        return shown ? ::testing::AssertionSuccess()
                     : ::testing::AssertionFailure() << "no tooltip came; the screen: " << KeepScreen("no-tooltip");
    }
    // The shown ribbon page's button of `command`.
    std::optional<test::ScreenRect> RibbonButton(int command) {
        for (const test::UiState::Button& b : Look().buttons)
            if (b.command == command && !b.place.empty()) return b.place;
        return std::nullopt;
    }

    bool BoxShown() {
        for (const test::UiState::Dialog& d : Look().dialogs)
            if (d.kind == "box") return true;
        return false;
    }

    // The user's state `c` set up, then one close asked for: the program ends.
    void CloseOnce(const CloseCase& c) {
        test::ScreenRect row;
        ASSERT_TRUE(ShowRow(&row)) << "one request made";
        const std::optional<Window> frame = Frame();
        ASSERT_TRUE(frame.has_value()) << "the frame's window";
        switch (c.before) {
            case Before::Idle: break;
            case Before::MenuUp:
            case Before::MenuJustClosed:
                ASSERT_TRUE(ClickAt(row, "3"));
                ASSERT_TRUE(WaitUntil([&] { return MenuShown(); }, 20s)) << "the row menu";
                if (c.before == Before::MenuJustClosed) Keys({"Escape"});
                break;
            case Before::BoxUp:
            case Before::BoxJustClosed:
                ASSERT_TRUE(Open(Opener::WebSiteBox));
                ASSERT_TRUE(WaitUntil([&] { return BoxShown(); }, 30s)) << "the box";
                if (c.before == Before::BoxJustClosed) Keys({"Return"});
                break;
            case Before::DropDownUp:
            case Before::DropDownJustUsed:
                ASSERT_TRUE(Open(Opener::ExportDropDown));
                ASSERT_TRUE(WaitUntil([&] { return MenuShown(); }, 20s)) << "the Export drop-down";
                if (c.before == Before::DropDownJustUsed) Keys({"Escape"});
                break;
            case Before::TooltipOnRibbonButton: {
                // Load Session, on the Home page the window opens on.
                std::optional<test::ScreenRect> button;
                ASSERT_TRUE(WaitUntil([&] { return (button = RibbonButton(kLoadSessionCommand)).has_value(); }, 30s))
                    << "the Load Session button";
                ASSERT_TRUE(RestUntilTooltip(*button));
                break;
            }
            case Before::TooltipOnStart: {
                const std::optional<test::ScreenRect> start = Look().captureControl;
                ASSERT_TRUE(start && !start->empty()) << "the capture control";
                ASSERT_TRUE(RestUntilTooltip(*start));
                break;
            }
        }
        Window aimed = *frame;
        if (c.aim == Aim::Tooltip) {
            std::optional<Window> tip;
            for (Window w : x11_.WindowsOf(ui_.pid))
                if (x11_.IsTooltip(w)) tip = w;
            ASSERT_TRUE(tip.has_value()) << "the tooltip went before the close";
            aimed = *tip;
        }
        AskToClose(aimed);
        EXPECT_EQ(WaitChild(ui_.pid, 30s * test::WaitScale()), 0)
            << "the program's status after one close; the screen: "
            << KeepScreen(std::string(UnderWindowManager() ? "close-" : "close-no-wm-") + c.name);
    }
};

// The window manager's close, asked once, ends the program whatever the user
// was doing: a menu or a box that is up is taken down as by Escape, and one
// going down as the close comes does not swallow it.
TEST_P(CloseUnderWindowManager, OneCloseEndsTheProgram) { CloseOnce(GetParam()); }

INSTANTIATE_TEST_SUITE_P(EveryState, CloseUnderWindowManager,
                         ::testing::Values(CloseCase{"Idle", Before::Idle}, CloseCase{"MenuUp", Before::MenuUp},
                                           CloseCase{"MenuJustClosed", Before::MenuJustClosed},
                                           CloseCase{"BoxUp", Before::BoxUp},
                                           CloseCase{"BoxJustClosed", Before::BoxJustClosed},
                                           CloseCase{"DropDownUp", Before::DropDownUp},
                                           CloseCase{"DropDownJustUsed", Before::DropDownJustUsed},
                                           CloseCase{"TooltipOnRibbonButton", Before::TooltipOnRibbonButton},
                                           CloseCase{"TooltipOnStart", Before::TooltipOnStart}),
                         PrintCloseCase);

// The same close with no window manager on the display: the close request
// reaches the program straight, as from a desktop without one.
class CloseWithoutWindowManager : public CloseUnderWindowManager {
protected:
    bool UnderWindowManager() const override { return false; }
    void AskToClose(Window frame) override { x11_.AskToClose(frame); }
};

TEST_P(CloseWithoutWindowManager, OneCloseEndsTheProgram) { CloseOnce(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Tooltips, CloseWithoutWindowManager,
                         ::testing::Values(CloseCase{"Idle", Before::Idle},
                                           CloseCase{"TooltipOnRibbonButton", Before::TooltipOnRibbonButton},
                                           CloseCase{"TooltipOnStart", Before::TooltipOnStart},
                                           CloseCase{"AskedOfRibbonButtonTooltip", Before::TooltipOnRibbonButton,
                                                     Aim::Tooltip},
                                           CloseCase{"AskedOfStartTooltip", Before::TooltipOnStart, Aim::Tooltip}),
                         PrintCloseCase);

// Long work on the window's own thread: a stop signal ends the program
// within seconds all the same, says in its log what it cut short, and
// leaves no file that looks whole and is not.
class StopDuringLongWork : public WindowRoad {
protected:
    // How long the program may take to end once stopped or closed during
    // work over 150,000 records: the sanitized build frees them in 10-11 s
    // on a quiet machine; a close that is never taken still fails.
    static constexpr std::chrono::seconds kEndLimit{20};
    // The program's status once it ended, with how long the end took.
    int WaitForEnd(const char* after) {
        const auto asked = std::chrono::steady_clock::now();
        const int status = WaitChild(ui_.pid, kEndLimit * test::WaitScale());
        std::cout << "the program ended " << std::chrono::duration_cast<std::chrono::milliseconds>(
                                                   std::chrono::steady_clock::now() - asked)
                                                   .count()
                  << " ms after the " << after << "\n";
        return status;
    }
    // 150,000 small records, each with a request and a response body.
    // `padding` more bytes of text in each body.
    std::string WriteLargeSession(size_t padding = 0) {
        TransactionList list;
        list.reserve(kRecords);
        for (size_t i = 0; i < kRecords; ++i) {
            auto t = std::make_unique<HttpTransaction>();
            t->Id = static_cast<uint32_t>(i + 1);
            const std::string path = "/item/" + std::to_string(i);
            t->Url = "http://example.test" + path;
            t->IpAddr = "192.0.2.1:80";
            t->App = "curl";
            t->StatusCode = "200";
            t->Timings = {1, 2, 1000, 1100, 1200, 3500, 9, 9};
            const std::string body = Body(i) + std::string(padding, '.');
            t->Request.HeaderText = "GET " + path + " HTTP/1.1\r\nHost: example.test\r\n\r\n";
            t->Response.HeaderText = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                                     std::to_string(body.size()) + "\r\n\r\n";
            t->Response.ContentSizeRaw = static_cast<int>(body.size());
            t->Response.ContentSizeUnzip = static_cast<int>(body.size());
            t->Response.AddBlockCopy(3, body.data(), static_cast<int>(body.size()), 1300);
            list.push_back(std::move(t));
        }
        const std::string path = dir / "large.xml";
        std::string error;
        EXPECT_TRUE(SaveSessionFile(list, path, &error)) << error;
        return path;
    }
    // Record i's response body: a line that a file cut short would lack the end of.
    static std::string Body(size_t i) { return "body of item " + std::to_string(i) + " ends here\n"; }
    std::string Log() { return test::ReadFile(dir / "logs/CorvaneUI.log"); }
    // For a row that never came: what the store holds and refused, whether a
    // record holds `path`, and the window's log.
    std::string WhatTheStoreSays(const std::string& path) {
        const std::optional<test::UiState> state = probe_.Ask({"find " + path}, 60s);
        if (!state) return "the window did not answer; its log:\n" + Log();
        std::ostringstream out;
        out << "the store holds " << state->store << " records (" << state->found << " with " << path
            << "), refused " << state->refused << " request heads, capture " << (state->paused ? "paused" : "running")
            << "; the window's log:\n"
            << Log();
        return out.str();
    }
    bool Logged(const std::string& words) { return Log().find(words) != std::string::npos; }

    // Chooses `path` in the toolkit's picker that has just opened: pasted
    // whole into its location field (typed, the field's completion races
    // the keys), then Return.
    ::testing::AssertionResult ChooseInPicker(const std::string& path) {
        if (!WaitUntil([&] { return FramedWindows() >= 2; }, 30s))
            return ::testing::AssertionFailure() << "the picker never opened";
        return Paste(path, {"ctrl+l", "ctrl+a", "ctrl+v", "Return"});
    }

    // Loads the large session through the Load Session picker.
    ::testing::AssertionResult StartLoad(const std::string& sessionFile) {
        if (auto clicked = ClickRibbon(kHomePage, kLoadSessionCommand); !clicked) return clicked;
        return ChooseInPicker(sessionFile);
    }

    // Loads the large session and waits until the window answers and draws
    // its rows; `row` is where the first one is drawn.
    ::testing::AssertionResult LoadLargeSession(test::ScreenRect* row) {
        return LoadSession(WriteLargeSession(), kRecords, row);
    }
    // Loads the large session, then Start Capture (a load leaves capture
    // paused).
    void LoadLargeSessionAndStartCapture() {
        test::ScreenRect row;
        ASSERT_TRUE(LoadLargeSession(&row));
        ASSERT_TRUE(ClickStartCapture());
    }
    // The same for the session file `file` of `records` transactions.
    ::testing::AssertionResult LoadSession(const std::string& file, size_t records, test::ScreenRect* row) {
        if (auto started = StartLoad(file); !started) return started;
        if (!WaitUntil([&] { return Logged("Replaying " + std::to_string(records) + " loaded transactions"); }, 120s))
            return ::testing::AssertionFailure() << "the load never began";
        // Rows show while the replay still runs; the next step's click or
        // key would wait for its end, which on a busy machine can outlast
        // that step's own wait. So the load counts once it has ended.
        const bool shown = WaitUntil(
            [&] {
                const std::optional<test::UiState> state = probe_.Ask({}, 5s);
                if (!state || state->longWork) return false;
                for (const auto& [index, place] : state->rows)
                    if (!place.empty()) {
                        *row = place;
                        return true;
                    }
                return false;
            },
            300s);
        return shown ? ::testing::AssertionSuccess()
                     : ::testing::AssertionFailure() << "the load never ended with its rows shown";
    }

    // A HAR of kHarEntries entries of 5,000 bytes each.
    std::filesystem::path WriteLargeHar() {
        const std::filesystem::path har = dir / "large.har";
        std::ofstream out(har);
        out << R"({"log":{"version":"1.2","creator":{"name":"test","version":"1"},"entries":[)";
        for (size_t i = 0; i < kHarEntries; ++i) {
            // JSON text as it stands: no byte to escape.
            std::string body;
            while (body.size() < 5000) body += "item " + std::to_string(i) + " of the archive; ";
            out << (i ? "," : "") << R"({"startedDateTime":"2026-12-14T10:00:00.000Z","time":30,)"
                << R"("request":{"method":"GET","url":"http://har.test/item/)" << i
                << R"(","httpVersion":"HTTP/1.1","headers":[{"name":"Host","value":"har.test"}],)"
                << R"("queryString":[],"cookies":[],"headersSize":-1,"bodySize":0},)"
                << R"("response":{"status":200,"statusText":"OK","httpVersion":"HTTP/1.1","headers":[],"cookies":[],)"
                << R"("content":{"size":)" << body.size() << R"(,"mimeType":"text/plain","text":")";
            out << body << R"("},"redirectURL":"","headersSize":-1,"bodySize":)" << body.size()
                << R"(},"cache":{},"timings":{"send":5,"wait":20,"receive":5}})";
        }
        out << "]}}";
        return har;
    }

    // Home's Export drop-down over the clicked row, then its entry `downs`
    // keys down: the workbook, JSON, XML, TSV, numbered files, tree.
    ::testing::AssertionResult ChooseExport(const test::ScreenRect& row, int downs) {
        if (auto clicked = SelectRow(row); !clicked) return clicked;
        if (auto clicked = ClickRibbon(kHomePage, kExportCommand); !clicked) return clicked;
        if (!WaitUntil([&] { return MenuShown(); }, 20s))
            return ::testing::AssertionFailure() << "the Export drop-down never opened";
        std::vector<std::string> keys(static_cast<size_t>(downs), "Down");
        keys.push_back("Return");
        Keys(keys);
        return ::testing::AssertionSuccess();
    }

    // Once `begun` is in the log, the stop signal: the program ends with
    // status 0 within seconds.
    void StopOnceLogged(const std::string& begun, const char* what) {
        ASSERT_TRUE(WaitUntil([&] { return Logged(begun); }, 60s))
            << what << " never began; the screen: " << KeepScreen("stop-during-long-work");
        ASSERT_EQ(::kill(ui_.pid, SIGTERM), 0);
        EXPECT_EQ(WaitForEnd("signal"), 0) << "the program's status after the signal";
    }

    // A request made through the proxy once the work `what` has ended is a
    // row within 2 s (times the wait scale). The probe looks at the newest
    // records only, whatever the session holds, so the time is the window's
    // and not that of a search through 150,000 rows.
    void ExpectLiveRowWithinTwoSeconds(const std::string& origin, const std::string& what) {
        const std::string marker = "live-after-the-" + what;
        // What one question to the window takes, for the figure below.
        const auto asked = std::chrono::steady_clock::now();
        ASSERT_TRUE(probe_.Ask({"newest 64 " + marker}, 60s).has_value()) << "the window did not answer";
        const auto askMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked).count();
        ASSERT_EQ(RunProgram({"curl", "-sS", "-o", "/dev/null", "--max-time", "30", "-x", proxyUrl(),
                              origin + "/hello?" + marker})
                      .code,
                  0);
        const auto answered = std::chrono::steady_clock::now();
        const auto since = [&answered] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - answered)
                .count();
        };
        long takenMs = -1, longestLateMs = 0;
        const bool shown = WaitUntil(
            [&] {
                const test::UiState state = probe_.Ask({"newest 64 " + marker}, 60s).value_or(test::UiState{});
                if (takenMs < 0 && state.newestTaken > 0) takenMs = since();
                longestLateMs = std::max(longestLateMs, state.loopLateMs);
                return state.newest > 0;
            },
            60s);
        const auto ms = since();
        std::cout << "live row after the " << what << " in " << ms << " ms, taken in by the window after " << takenMs
                  << " ms (one question to the window takes " << askMs << " ms; its loop stood still for up to "
                  << longestLateMs << " ms meanwhile)\n";
        ASSERT_TRUE(shown) << "the live request never became a row after the " << what;
        EXPECT_LE(ms, 2000 * test::WaitScale()) << "the live row came " << ms << " ms after its answer";
    }

    // Neither the file nor an unfinished temporary beside it is left.
    static void ExpectNothingWrittenAt(const std::filesystem::path& path) {
        EXPECT_FALSE(std::filesystem::exists(path)) << path << " is left";
        for (const auto& entry : std::filesystem::directory_iterator(path.parent_path()))
            EXPECT_EQ(entry.path().filename().string().find("QVZ"), std::string::npos)
                << entry.path() << " is left unfinished";
    }

    static constexpr size_t kRecords = 150000;
    // As many sessions as one import takes.
    static constexpr size_t kHarEntries = 10000;
};

TEST_F(StopDuringLongWork, AStopDuringALoadsReplayEndsTheProgramWithinSeconds) {
    const std::string sessionFile = WriteLargeSession();
    ASSERT_TRUE(StartLoad(sessionFile));
    ASSERT_TRUE(WaitUntil([&] { return Logged("Replaying 150000 loaded transactions"); }, 120s))
        << "the replay never began";
    ASSERT_EQ(::kill(ui_.pid, SIGTERM), 0);
    EXPECT_EQ(WaitForEnd("signal"), 0) << "the program's status after the signal";
    EXPECT_TRUE(Logged("The stop cut the load short")) << Log();
    EXPECT_EQ(FindFlockHolder(GatePath()), std::nullopt) << "the capture gate is free";
}

TEST_F(StopDuringLongWork, AStopDuringABodyFilesExportEndsTheProgramAndLeavesWholeFilesOnly) {
    test::ScreenRect row;
    ASSERT_TRUE(LoadLargeSession(&row));
    // Its sixth entry, after the workbook, JSON, XML, TSV and numbered files.
    ASSERT_TRUE(ChooseExport(row, 6));
    const std::filesystem::path out = dir / "bodies";
    std::filesystem::create_directories(out);
    // The folder picker opens on its recent places, where a typed folder is
    // not taken: home first, then into the folder, then Return again takes
    // the folder it shows.
    ASSERT_TRUE(WaitUntil([&] { return FramedWindows() >= 2; }, 30s)) << "the folder picker never opened";
    Keys({"alt+Home"});
    ASSERT_TRUE(ChooseInPicker(out.string() + "/"));
    ASSERT_TRUE(WaitUntil(
        [&] {
            if (FramedWindows() >= 2) {
                Keys({"Return"});
                return false;
            }
            return Logged("Writing the bodies of");
        },
        60s))
        << "the export never began; the screen: " << KeepScreen("stop-during-body-export");
    ASSERT_EQ(::kill(ui_.pid, SIGTERM), 0);
    EXPECT_EQ(WaitForEnd("signal"), 0) << "the program's status after the signal";
    EXPECT_TRUE(Logged("The stop cut the body files export")) << Log();
    // Every file the export left holds a whole body, none cut off.
    size_t files = 0, whole = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(out)) {
        if (!entry.is_regular_file()) continue;
        ++files;
        const std::string body = test::ReadFile(entry.path());
        const bool ok = body.starts_with("body of item ") && body.ends_with(" ends here\n");
        whole += ok ? 1 : 0;
        if (!ok) ADD_FAILURE() << entry.path() << " holds a body cut short: '" << body << "'";
    }
    EXPECT_EQ(whole, files);
    EXPECT_LT(files, kRecords) << "the export ran to its end before the stop";
}

TEST_F(StopDuringLongWork, AStopDuringASessionSaveEndsTheProgramAndLeavesNoFile) {
    test::ScreenRect row;
    ASSERT_TRUE(LoadLargeSession(&row));
    const std::filesystem::path saved = std::filesystem::path(dir / "saved") / "CorvaneSession.xml";
    std::filesystem::create_directories(saved.parent_path());
    ASSERT_TRUE(OpenSavePicker());
    ASSERT_TRUE(Paste(saved.string(), {"ctrl+a", "ctrl+v", "Return"}));
    ASSERT_NO_FATAL_FAILURE(StopOnceLogged("Saving 150000 transactions", "the save"));
    EXPECT_TRUE(Logged("The stop cut the save to " + saved.string() + " short")) << Log();
    ExpectNothingWrittenAt(saved);
}

// A download through the proxy at loopback speed keeps the capture intake
// busy without a pause for as long as it runs. The window's turns between
// the steps of a save must still end: the save goes on, and a close during
// it cuts it short at once rather than once the download has ended.
TEST_F(StopDuringLongWork, ACloseDuringASaveIsTakenAtOnceWhileADownloadStreamsThroughTheProxy) {
    ASSERT_NO_FATAL_FAILURE(LoadLargeSessionAndStartCapture());
    const std::optional<Window> frame = Frame();
    ASSERT_TRUE(frame.has_value()) << "the frame's window";

    // 64 GiB: more than the whole test could take to cross.
    const std::string origin = originUrl_.substr(0, originUrl_.find("/hello"));
    // Counted as read from curl's output, never kept.
    Child download = Keep(
        Spawn({"curl", "-sS", "--max-time", "900", "-x", proxyUrl(), origin + "/big/" + std::to_string(std::uint64_t{64} << 30)}));
    std::atomic<std::uintmax_t> received{0};
    std::thread counting([fd = download.out, &received] {
        std::vector<char> buffer(1 << 20);
        for (;;) {
            const ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            received += static_cast<std::uintmax_t>(n);
        }
    });
    const auto downloaded = [&received] { return received.load(); };
    struct Ended {
        pid_t pid;
        std::thread& counting;
        ~Ended() {
            ::kill(pid, SIGKILL);
            (void)WaitChild(pid, 30s);
            counting.join();
        }
    } ended{download.pid, counting};
    ASSERT_TRUE(WaitUntil([&] { return downloaded() >= (std::uintmax_t{64} << 20); }, 60s))
        << "the download never got under way";

    const std::filesystem::path saved = std::filesystem::path(dir / "saved") / "CorvaneSession.xml";
    std::filesystem::create_directories(saved.parent_path());
    ASSERT_TRUE(OpenSavePicker());
    ASSERT_TRUE(Paste(saved.string(), {"ctrl+a", "ctrl+v", "Return"}));
    // The download is a row too.
    ASSERT_TRUE(WaitUntil([&] { return Logged(" transactions to " + saved.string()); }, 60s))
        << "the save never began; the screen: " << KeepScreen("save-under-download");
    const std::uintmax_t before = downloaded();
    x11_.AskToClose(*frame);
    const auto asked = std::chrono::steady_clock::now();
    const std::string cut = "The stop cut the save to " + saved.string() + " short";
    const bool taken = WaitUntil([&] { return Logged(cut); }, 5s);
    const auto takenMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked).count();
    const std::uintmax_t meanwhile = downloaded() - before;
    std::cout << "the close cut the save short after " << takenMs << " ms; " << (meanwhile >> 20)
              << " MiB crossed the proxy meanwhile\n";
    EXPECT_TRUE(taken) << "the save was not cut short within 5 s of the close, while the download ran on: "
                       << Log();
    EXPECT_EQ(WaitForEnd("close"), 0) << "the program's status after the close";
    EXPECT_GT(downloaded(), before) << "the download stood still: the test showed nothing";
    ExpectNothingWrittenAt(saved);
}

TEST_F(StopDuringLongWork, AStopDuringAnXmlExportEndsTheProgramAndLeavesNoFile) {
    test::ScreenRect row;
    ASSERT_TRUE(LoadLargeSession(&row));
    // Its third entry, after the workbook and JSON.
    ASSERT_TRUE(ChooseExport(row, 3));
    const std::filesystem::path exported = std::filesystem::path(dir / "exported") / "httpdata.xml";
    std::filesystem::create_directories(exported.parent_path());
    ASSERT_TRUE(WaitUntil([&] { return FramedWindows() >= 2; }, 30s)) << "the save picker never opened";
    ASSERT_TRUE(Paste(exported.string(), {"ctrl+a", "ctrl+v", "Return"}));
    ASSERT_NO_FATAL_FAILURE(StopOnceLogged("Exporting the session as xml", "the export"));
    EXPECT_TRUE(Logged("The stop cut the export to " + exported.string() + " short")) << Log();
    ExpectNothingWrittenAt(exported);
}

// A HAR import as large as an import takes: its reading runs on the
// window's thread too.
TEST_F(StopDuringLongWork, AStopDuringAHarImportEndsTheProgramAndReplacesNoSession) {
    const std::filesystem::path har = WriteLargeHar();
    // The Export/Import button's pop-up: Export, Session, Settings, then
    // Import from HAR (past a separator, which the keys pass over).
    ASSERT_TRUE(ClickLeftButton(kExportImportLeftButton));
    Keys({"Down", "Down", "Down", "Down", "Return"});
    ASSERT_TRUE(ChooseInPicker(har.string()));
    ASSERT_NO_FATAL_FAILURE(StopOnceLogged("Importing " + har.string(), "the import"));
    EXPECT_TRUE(Logged("The stop cut the import of " + har.string() + " short")) << Log();
    EXPECT_FALSE(Logged("Replaying")) << "the import replaced the session: " << Log();
}

// A file-size limit on the program (ulimit -f): a Save Session or an
// export past it is refused by the system, and the user is told so in a
// box, as of a full disk; the window goes on with its session whole, and no
// file, whole or temporary, is left.
class RefusedWrite : public StopDuringLongWork {
protected:
    // The program's limit: above what its probe writes, below what one
    // saved or exported request of kBodyBytes takes.
    static constexpr rlim_t kFileSizeLimit = 512 * 1024;
    static constexpr size_t kBodyBytes = 1000000;

    // The box that came up, or empty after a generous wait.
    std::string BoxText() {
        std::string text;
        WaitUntil(
            [&] {
                for (const test::UiState::Dialog& d : Look().dialogs)
                    if (d.kind == "box") text = d.whole;
                return !text.empty();
            },
            30s * test::WaitScale());
        return text;
    }
    // How the program ended, or none while it runs.
    std::optional<int> Ended() {
        int status = 0;
        if (::waitpid(ui_.pid, &status, WNOHANG) != ui_.pid) return std::nullopt;
        return status;
    }
    // The program runs, its box is answered, and the rows are all there.
    void ExpectSessionKept(size_t rows, const char* after) {
        const std::optional<int> ended = Ended();
        ASSERT_FALSE(ended.has_value()) << "the program ended after " << after << ": "
                                        << (WIFSIGNALED(*ended) ? strsignal(WTERMSIG(*ended)) : "its own exit");
        Keys({"Return"});
        EXPECT_TRUE(WaitUntil([&] { return Look().dialogs.empty() && Look().rows.size() == rows; }, 30s))
            << "the session after " << after;
    }
};

TEST_F(RefusedWrite, ASaveAndAnExportPastTheFileSizeLimitAreToldAndLoseNothing) {
    const std::string big = originUrl_.substr(0, originUrl_.find("/hello")) + "/big/" + std::to_string(kBodyBytes);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(RunProgram({"curl", "-sS", "-o", "/dev/null", "--max-time", "30", "-x", proxyUrl(), big}).code, 0);
    test::ScreenRect row;
    ASSERT_TRUE(WaitUntil(
        [&] {
            const test::UiState state = Look();
            if (state.rows.size() != 3) return false;
            row = state.rows.front().second;
            return true;
        },
        30s))
        << "three rows";
    const rlimit limit{kFileSizeLimit, kFileSizeLimit};
    ASSERT_EQ(::prlimit(ui_.pid, RLIMIT_FSIZE, &limit, nullptr), 0) << std::strerror(errno);

    const std::filesystem::path saved = std::filesystem::path(dir / "saved") / "CorvaneSession.xml";
    std::filesystem::create_directories(saved.parent_path());
    ASSERT_TRUE(OpenSavePicker());
    ASSERT_TRUE(Paste(saved.string(), {"ctrl+a", "ctrl+v", "Return"}));
    const std::string saveBox = BoxText();
    EXPECT_NE(saveBox.find("cannot write temporary file: File too large"), std::string::npos)
        << "the box: '" << saveBox << "'; the screen: " << KeepScreen("refused-save");
    ASSERT_NO_FATAL_FAILURE(ExpectSessionKept(3, "the refused save"));
    ExpectNothingWrittenAt(saved);

    // Its third entry, after the workbook and JSON.
    ASSERT_TRUE(ChooseExport(row, 3));
    const std::filesystem::path exported = std::filesystem::path(dir / "exported") / "httpdata.xml";
    std::filesystem::create_directories(exported.parent_path());
    ASSERT_TRUE(WaitUntil([&] { return FramedWindows() >= 2; }, 30s)) << "the save picker never opened";
    ASSERT_TRUE(Paste(exported.string(), {"ctrl+a", "ctrl+v", "Return"}));
    const std::string exportBox = BoxText();
    EXPECT_NE(exportBox.find("File too large"), std::string::npos)
        << "the box: '" << exportBox << "'; the screen: " << KeepScreen("refused-export");
    ASSERT_NO_FATAL_FAILURE(ExpectSessionKept(3, "the refused export"));
    ExpectNothingWrittenAt(exported);

    ASSERT_EQ(::kill(ui_.pid, SIGTERM), 0);
    EXPECT_EQ(WaitChild(ui_.pid, 60s * test::WaitScale()), 0) << "the program's status after its stop";
}

// The long work of the close cases, started as a user starts it, or as an
// AI client asks for it (a WebSocket's messages written to a file for it).
enum class Work { Load, Save, LogImport, HarImport, SazImport, XmlExport, BodyFilesExport, McpBodyToFile, Find };

struct WorkCase {
    const char* name;
    Work work;
    // The progress counts steps, so its text changes as the work goes on
    // (an archive import says only what it imports).
    bool counted;
    // The work runs off the window's thread: the window holds no long work
    // meanwhile, and the status bar alone says it runs.
    bool offThread = false;
};

std::string PrintWorkCase(const ::testing::TestParamInfo<WorkCase>& info) { return info.param.name; }

// Long work runs on the window's thread in steps, or off it (an MCP body
// file): the window answers throughout, says how far the work is, and the
// window manager's close during it cuts the work short as a stop does and
// ends the program.
class CloseDuringLongWork : public StopDuringLongWork, public ::testing::WithParamInterface<WorkCase> {
protected:
    // What a started piece of work leaves to check: the log line that says
    // it began, the lines of which one says what the close cut short, and
    // the file or folder of its output.
    struct Started {
        // Empty: the work has begun once `emptied` holds a file, or, with
        // neither, once the window says it runs long work.
        std::string begun;
        std::vector<std::string> cut;
        std::filesystem::path written;
        // A folder the work writes its files in, left with none of them.
        std::filesystem::path emptied{};
    };

    bool McpServerOn() const override { return GetParam().work == Work::McpBodyToFile; }

    // One session of a dev server's hot-reload socket (permessage-deflate
    // with context takeover, a ~30 KB module graph per message with a few
    // changes each time, kept compressed as capture keeps it): its messages
    // decoded are kHotReloadMessages times ~30 KB.
    std::string WriteHotReloadSession() {
        std::unique_ptr<TransactionRecord> r = test::MakeWebSocketRecord("permessage-deflate");
        r->Id = 1;
        r->Url = "ws://localhost:5173/__hmr";
        r->IpAddr = "127.0.0.1:5173";
        r->App = "node";
        r->StatusCode = "101";
        r->Timings = {1, 2, 1000, 1100, 1200, 3500, 9, 9};
        test::HotReloadSocket socket;
        EXPECT_EQ(socket.AddMessages(*r, kHotReloadMessages), kHotReloadMessages - 1) << "kept compressed";
        const std::string path = dir / "hot-reload.xml";
        const HttpTransaction* const one[] = {r.get()};
        std::string error;
        EXPECT_TRUE(SaveSessionFile(one, path, &error)) << error;
        return path;
    }

    // The AI client's bridge, its session negotiated.
    ::testing::AssertionResult StartMcpClient() {
        client_ = std::make_unique<test::BridgeProcess>(CORVANE_MCP_BRIDGE, dir / "ipc", dir / "user");
        client_->Write(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
                       R"("capabilities":{},"clientInfo":{"name":"window-test","version":"1"}}})"
                       "\n");
        const std::string out = client_->ReadLines(1, 60000);
        if (out.find("\"protocolVersion\"") == std::string::npos)
            return ::testing::AssertionFailure() << "the bridge never negotiated: '" << out << "'";
        client_->Write(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
                       "\n");
        return ::testing::AssertionSuccess();
    }

    // A folder chosen in the toolkit's folder picker, which opens on its
    // recent places, where a typed folder is not taken: home first, then
    // into the folder, then Return until the picker has gone.
    ::testing::AssertionResult ChooseFolder(const std::filesystem::path& folder, const std::string& begun) {
        if (!WaitUntil([&] { return FramedWindows() >= 2; }, 30s))
            return ::testing::AssertionFailure() << "the folder picker never opened";
        Keys({"alt+Home"});
        if (auto chosen = ChooseInPicker(folder.string() + "/"); !chosen) return chosen;
        const bool taken = WaitUntil(
            [&] {
                if (FramedWindows() >= 2) {
                    Keys({"Return"});
                    return false;
                }
                return Logged(begun);
            },
            60s);
        return taken ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "the folder was never taken";
    }

    // The service's logs of an earlier run: `sets` file sets in one hour's folder.
    std::filesystem::path WriteLogFolder(size_t sets) {
        const std::filesystem::path logs = dir / "old-logs";
        const std::filesystem::path hour = logs / "2026-12-14/10 AM/0";
        std::filesystem::create_directories(hour);
        for (size_t id = 1; id <= sets; ++id) {
            const std::string base = (hour / std::to_string(id)).string();
            std::ofstream(base + "_details.txt") << "Url: http://logged.test/" << id
                                                 << "\r\nStatus: 200\r\nTimings: 1:2:1000:1100:1200:3500\r\n";
            std::ofstream(base + "_request_header.txt") << "GET /" << id << " HTTP/1.1\r\nHost: logged.test\r\n\r\n";
            std::ofstream(base + "_response_header.txt") << "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
        }
        return logs;
    }

    // A session archive of kSazSessions sessions, each with a 5,000-byte body.
    std::filesystem::path WriteLargeSaz() {
        const std::filesystem::path source = dir / "saz-source";
        std::filesystem::create_directories(source / "raw");
        for (size_t i = 1; i <= kSazSessions; ++i) {
            char number[16];
            std::snprintf(number, sizeof number, "%05zu", i);
            std::string body;
            while (body.size() < 5000) body += "item " + std::to_string(i) + " of the archive; ";
            std::ofstream(source / "raw" / (std::string(number) + "_c.txt"))
                << "GET http://saz.test/item/" << i << " HTTP/1.1\r\nHost: saz.test\r\n\r\n";
            std::ofstream(source / "raw" / (std::string(number) + "_s.txt"))
                << "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " << body.size() << "\r\n\r\n"
                << body;
        }
        const std::filesystem::path saz = dir / "large.saz";
        EXPECT_EQ(RunProgram({"sh", "-c", "cd '" + source.string() + "' && zip -q -r '" + saz.string() + "' raw"}).code, 0)
            << "zip made no archive";
        return saz;
    }

    void Start(Work work, Started& started) {
        switch (work) {
            case Work::Load: {
                const std::string large = WriteLargeSession();
                ASSERT_TRUE(StartLoad(large));
                started = {"Reading the session file " + large,
                           {"The stop cut the load of " + large + " short", "The stop cut the load short"},
                           {}};
                return;
            }
            case Work::Save: {
                test::ScreenRect row;
                ASSERT_TRUE(LoadLargeSession(&row));
                const std::filesystem::path saved = std::filesystem::path(dir / "saved") / "CorvaneSession.xml";
                std::filesystem::create_directories(saved.parent_path());
                ASSERT_TRUE(OpenSavePicker());
                ASSERT_TRUE(Paste(saved.string(), {"ctrl+a", "ctrl+v", "Return"}));
                started = {"Saving " + std::to_string(kRecords) + " transactions",
                           {"The stop cut the save to " + saved.string() + " short"},
                           saved};
                return;
            }
            case Work::LogImport: {
                const std::filesystem::path logs = WriteLogFolder(kLogSets);
                // The Export/Import button's pop-up: Export, Session,
                // Settings, then the imports of HAR, SAZ and logs.
                ASSERT_TRUE(ClickLeftButton(kExportImportLeftButton));
                Keys({"Down", "Down", "Down", "Down", "Down", "Down", "Return"});
                ASSERT_TRUE(ChooseFolder(logs, "Importing the logs in"));
                started = {"Importing the logs in", {"The stop cut the log import from"}, {}};
                return;
            }
            case Work::HarImport: {
                const std::filesystem::path har = WriteLargeHar();
                ASSERT_TRUE(ClickLeftButton(kExportImportLeftButton));
                Keys({"Down", "Down", "Down", "Down", "Return"});
                ASSERT_TRUE(ChooseInPicker(har.string()));
                // Cut while it reads the archive, or while its sessions replace the session.
                started = {"Importing " + har.string(),
                           {"The stop cut the import of " + har.string() + " short", "The stop cut the load short"},
                           {}};
                return;
            }
            case Work::SazImport: {
                const std::filesystem::path saz = WriteLargeSaz();
                ASSERT_TRUE(ClickLeftButton(kExportImportLeftButton));
                Keys({"Down", "Down", "Down", "Down", "Down", "Return"});
                ASSERT_TRUE(ChooseInPicker(saz.string()));
                started = {"Importing " + saz.string(),
                           {"The stop cut the import of " + saz.string() + " short", "The stop cut the load short"},
                           {}};
                return;
            }
            case Work::XmlExport: {
                test::ScreenRect row;
                ASSERT_TRUE(LoadLargeSession(&row));
                ASSERT_TRUE(ChooseExport(row, 3));
                const std::filesystem::path exported = std::filesystem::path(dir / "exported") / "httpdata.xml";
                std::filesystem::create_directories(exported.parent_path());
                ASSERT_TRUE(WaitUntil([&] { return FramedWindows() >= 2; }, 30s)) << "the save picker never opened";
                ASSERT_TRUE(Paste(exported.string(), {"ctrl+a", "ctrl+v", "Return"}));
                started = {"Exporting the session as xml",
                           {"The stop cut the export to " + exported.string() + " short"},
                           exported};
                return;
            }
            case Work::McpBodyToFile: {
                test::ScreenRect row;
                ASSERT_TRUE(LoadSession(WriteHotReloadSession(), 1, &row));
                ASSERT_TRUE(StartMcpClient());
                client_->Write(
                    R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"get_transaction",)"
                    R"("arguments":{"id":1,"toFile":true}}})"
                    "\n");
                // Beside the program's MCP socket; under way once its
                // unfinished file is there.
                started = {{},
                           {"The stop cut the write of transaction 1's response body to a file short"},
                           {},
                           std::filesystem::path(McpSocketPath()).parent_path() / "bodies"};
                return;
            }
            case Work::Find: {
                // Through every row of the large session, headers and
                // bodies, for words no row holds.
                test::ScreenRect row;
                ASSERT_TRUE(LoadSession(WriteLargeSession(kFindPadding), kRecords, &row));
                ASSERT_TRUE(SelectRow(row));
                Keys({"ctrl+f"});
                ASSERT_TRUE(WaitUntil([&] { return FramedWindows() >= 2; }, 30s)) << "the find dialog never opened";
                ASSERT_TRUE(Paste("words no row holds", {"ctrl+a", "ctrl+v", "Return"}));
                started = {{}, {"The stop cut the search for \"words no row holds\" short"}, {}};
                return;
            }
            case Work::BodyFilesExport: {
                test::ScreenRect row;
                ASSERT_TRUE(LoadLargeSession(&row));
                // Its sixth entry, after the workbook, JSON, XML, TSV and numbered files.
                ASSERT_TRUE(ChooseExport(row, 6));
                const std::filesystem::path out = dir / "bodies";
                std::filesystem::create_directories(out);
                ASSERT_TRUE(ChooseFolder(out, "Writing the bodies of"));
                started = {"Writing the bodies of", {"The stop cut the body files export to " + out.string()}, {}};
                return;
            }
        }
    }

    // An archive's sessions are read faster than a HAR's entries: enough
    // that reading and replaying them outlasts the window's questions twice
    // (within the archive limit of 50,000 entries: two for each session).
    static constexpr size_t kSazSessions = 20000;
    // Bodies long enough that a find through them takes seconds.
    static constexpr size_t kFindPadding = 1024;
    // Enough file sets that their import takes seconds.
    static constexpr size_t kLogSets = 20000;
    // Enough messages that writing them decoded takes several seconds.
    static constexpr size_t kHotReloadMessages = 60000;
    std::unique_ptr<test::BridgeProcess> client_;
};

TEST_P(CloseDuringLongWork, TheWindowAnswersShowsProgressAndACloseEndsTheWorkAndTheProgram) {
    const WorkCase& c = GetParam();
    const std::optional<Window> frame = Frame();
    ASSERT_TRUE(frame.has_value()) << "the frame's window";
    Started started;
    ASSERT_NO_FATAL_FAILURE(Start(c.work, started));
    const auto begun = [&] {
        if (!started.begun.empty()) return Logged(started.begun);
        if (started.emptied.empty()) return Look().longWork;
        std::error_code ec;
        return std::filesystem::directory_iterator(started.emptied, ec) != std::filesystem::directory_iterator();
    };
    ASSERT_TRUE(WaitUntil(begun, 120s))
        << "the work never began; the screen: " << KeepScreen(std::string("close-during-") + c.name);

    // A question every half second for two seconds, each answered within a
    // second by a loop that never stood still for half a second, while the
    // work runs and the status bar says how far it is. The first answer
    // also covers the moments before the work's first step.
    std::set<std::string> progress;
    std::string lastProgress;
    long longestLateMs = 0;
    for (int question = 0; question < 5; ++question) {
        const auto asked = std::chrono::steady_clock::now();
        const std::optional<test::UiState> state = probe_.Ask({}, 1s * test::WaitScale());
        ASSERT_TRUE(state.has_value()) << "question " << question
                                       << ": the window did not answer within a second (times the wait scale); the screen: "
                                       << KeepScreen(std::string("close-during-") + c.name);
        // Work off the window's thread is seen begun by its file, which the
        // status bar's next refresh (a timer's turn away) may not have
        // followed yet at the first answer.
        const bool shown = !(c.offThread && question == 0 && state->statusText.empty());
        if (c.offThread) {
            ASSERT_FALSE(state->longWork) << "question " << question << ": the window holds long work";
            if (shown) {
                ASSERT_EQ(state->statusText.rfind("MCP: writing", 0), 0u)
                    << "question " << question
                    << ": the work ended before the close, or the status bar never said it ran: '" << state->statusText
                    << "'; the screen: " << KeepScreen(std::string("close-during-") + c.name);
            }
        } else {
            ASSERT_TRUE(state->longWork) << "question " << question << ": the work ended before the close";
        }
        // Work off the window's thread took what it needed on it just
        // before: the first answer covers that too.
        if (question > 0 || c.offThread) {
            EXPECT_LT(state->loopLateMs, 500 * test::WaitScale()) << "question " << question;
        }
        if (shown) {
            EXPECT_FALSE(state->statusText.empty()) << "question " << question << ": no progress on the status bar";
            progress.insert(state->statusText);
            lastProgress = state->statusText;
        }
        longestLateMs = std::max<long>(longestLateMs, state->loopLateMs);
        std::this_thread::sleep_until(asked + 500ms);
    }
    if (c.counted) {
        EXPECT_GE(progress.size(), 2u) << "the progress never moved: " << *progress.begin();
    }
    std::cout << c.name << ": the loop at most " << longestLateMs << " ms late; " << progress.size()
              << " progress texts, the last '" << lastProgress << "'\n";

    x11_.AskToClose(*frame);
    const int status = WaitForEnd("close");
    EXPECT_EQ(status, 0) << "the program's status after the close";
    const std::string log = Log();
    EXPECT_NE(log.find("The window's close came during long work"), std::string::npos) << log;
    bool cut = false;
    for (const std::string& words : started.cut) cut = cut || log.find(words) != std::string::npos;
    EXPECT_TRUE(cut) << "the log does not say what the close cut short: " << log;
    if (!started.written.empty()) ExpectNothingWrittenAt(started.written);
    if (!started.emptied.empty()) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(started.emptied, ec))
            ADD_FAILURE() << entry.path() << " is left";
    }
    EXPECT_EQ(FindFlockHolder(GatePath()), std::nullopt) << "the capture gate is free";
    // The client that asked for the file got no path: an error reply, or
    // its bridge's end as the program went.
    if (client_ && status == 0) {
        const test::BridgeRun run = client_->Finish();
        std::istringstream lines(run.out);
        for (std::string line; std::getline(lines, line);) {
            const Result<Json::Value> reply = ParseMcpJson(line);
            ASSERT_TRUE(reply.ok()) << line;
            if (reply.value()["id"] != 2) continue;
            EXPECT_TRUE(reply.value().isMember("error") || reply.value()["result"]["isError"].asBool())
                << "the cut write answered as done: " << line;
            EXPECT_EQ(line.find("\"path\""), std::string::npos) << line;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryKind, CloseDuringLongWork,
                         ::testing::Values(WorkCase{"Load", Work::Load, true}, WorkCase{"Save", Work::Save, true},
                                           WorkCase{"LogImport", Work::LogImport, true},
                                           WorkCase{"HarImport", Work::HarImport, false},
                                           WorkCase{"SazImport", Work::SazImport, false},
                                           WorkCase{"XmlExport", Work::XmlExport, true},
                                           WorkCase{"BodyFilesExport", Work::BodyFilesExport, true},
                                           WorkCase{"McpBodyToFile", Work::McpBodyToFile, true, true},
                                           WorkCase{"Find", Work::Find, true}),
                         PrintWorkCase);

// Capture goes on while the window saves: an 8 MiB bundle and an event
// stream fetched through the proxy meanwhile are kept whole and decoded,
// and a request made once the save has ended is a row within 2 s.
TEST_F(StopDuringLongWork, ABundleAndAnEventStreamDuringASaveAreKeptWholeAndLiveRowsFollowAtOnce) {
    ASSERT_NO_FATAL_FAILURE(LoadLargeSessionAndStartCapture());

    const std::filesystem::path saved = std::filesystem::path(dir / "saved") / "CorvaneSession.xml";
    std::filesystem::create_directories(saved.parent_path());
    ASSERT_TRUE(OpenSavePicker());
    ASSERT_TRUE(Paste(saved.string(), {"ctrl+a", "ctrl+v", "Return"}));
    ASSERT_TRUE(WaitUntil([&] { return Logged("Saving " + std::to_string(kRecords) + " transactions"); }, 60s))
        << "the save never began";
    const std::string origin = originUrl_.substr(0, originUrl_.find("/hello"));
    const std::string bundle = dir / "bundle.js";
    Child fetch = Keep(Spawn({"curl", "-sS", "--max-time", "120", "--compressed", "-x", proxyUrl(), "-o", bundle,
                              origin + "/bundle/app.js"}));
    Child events = Keep(Spawn({"curl", "-sS", "-N", "--max-time", "120", "-x", proxyUrl(), origin + "/events"}));
    ASSERT_TRUE(Look().longWork) << "the save ended before the traffic came";
    EXPECT_EQ(WaitChild(fetch.pid, 120s), 0) << "the bundle through the proxy";
    EXPECT_EQ(WaitChild(events.pid, 120s), 0) << "the event stream through the proxy";

    ASSERT_TRUE(WaitUntil([&] { return !Look().longWork; }, 300s)) << "the save never ended";
    EXPECT_TRUE(std::filesystem::exists(saved)) << "the save ran to its end";
    ASSERT_NO_FATAL_FAILURE(ExpectLiveRowWithinTwoSeconds(origin, "save"));

    const std::uintmax_t bundleBytes = std::filesystem::file_size(bundle);
    ASSERT_EQ(bundleBytes, std::uintmax_t{8} << 20) << "the bundle curl read";
    const auto bodyOf = [&](const std::string& path) {
        return probe_.Ask({"bodyof " + path}, 60s).value_or(test::UiState{}).body;
    };
    const std::optional<test::UiState::Body> js = bodyOf("/bundle/app.js");
    ASSERT_TRUE(js.has_value()) << "no row of the bundle";
    EXPECT_EQ(js->decoded, static_cast<long>(bundleBytes));
    EXPECT_EQ(js->kept, static_cast<long>(bundleBytes)) << "the bundle was kept cut short";
    EXPECT_EQ(js->notDecoded, 0) << "the bundle was kept as received";
    const std::optional<test::UiState::Body> stream = bodyOf("/events");
    ASSERT_TRUE(stream.has_value()) << "no row of the event stream";
    EXPECT_EQ(stream->events, 5) << "the stream's events";
}

// Capture runs when a Load Session of a large session file begins, with an
// 8 MiB bundle and an event stream under way through the proxy, each
// halfway. The load replaces the session and leaves capture paused; the
// exchanges under way keep rows of their own: once Start Capture is pressed
// and the origin lets both go on to their ends, the bundle is kept whole and
// decoded, the stream has every event, and a request made once the load has
// ended is a row within 2 s.
TEST_F(StopDuringLongWork, ABundleAndAnEventStreamUnderWayThroughALoadAreKeptWholeAndLiveRowsFollowAtOnce) {
    const std::string origin = originUrl_.substr(0, originUrl_.find("/hello"));
    const std::string sessionFile = WriteLargeSession();
    if (Look().paused) {
        ASSERT_TRUE(ClickStartCapture());
    }

    const std::string bundle = dir / "bundle.js";
    Child events = Keep(Spawn({"curl", "-sS", "-N", "-o", "/dev/null", "--max-time", "300", "-x", proxyUrl(),
                               origin + "/events/held?load"}));
    Child fetch = Keep(Spawn({"curl", "-sS", "--compressed", "--max-time", "300", "-x", proxyUrl(), "-o", bundle,
                              origin + "/bundle/held?load"}));
    // Both under way: the stream's first event is on its row, the bundle's
    // first half has come through to curl, and its request is a row.
    ASSERT_TRUE(WaitUntil(
        [&] {
            const std::optional<test::UiState> state = probe_.Ask({"bodyof /events/held"}, 60s);
            return state && state->body && state->body->events >= 1;
        },
        60s))
        << "the event stream's first event never showed; " << WhatTheStoreSays("/events/held");
    ASSERT_TRUE(WaitUntil(
        [&] {
            std::error_code ec;
            return std::filesystem::file_size(bundle, ec) > 0 && !ec;
        },
        60s))
        << "the bundle's first half never came through";
    ASSERT_TRUE(WaitUntil([&] { return probe_.Ask({"find /bundle/held"}, 60s).value_or(test::UiState{}).found > 0; },
                          60s))
        << "the bundle's request never became a row";

    // The load, answered to replace the session the live rows are in.
    ASSERT_TRUE(StartLoad(sessionFile));
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (const test::UiState::Dialog& d : Look().dialogs)
                if (d.kind == "box") return true;
            return false;
        },
        60s))
        << "no question before the session was replaced; the screen: " << KeepScreen("load-under-way");
    Keys({"Return"});
    ASSERT_TRUE(WaitUntil([&] { return Logged("Replaying 150000"); }, 120s)) << "the load never began";
    ASSERT_TRUE(WaitUntil([&] { return !Look().longWork; }, 300s)) << "the load never ended";
    ASSERT_TRUE(Look().paused) << "a load leaves capture paused";
    ASSERT_TRUE(ClickStartCapture()) << "after the load";

    // The origin lets both go on to their ends.
    ASSERT_EQ(RunProgram({"curl", "-sS", "--noproxy", "*", "-o", "/dev/null", origin + "/release?load"}).code, 0);
    EXPECT_EQ(WaitChild(fetch.pid, 120s), 0) << "the bundle through the proxy";
    EXPECT_EQ(WaitChild(events.pid, 120s), 0) << "the event stream through the proxy";
    const std::uintmax_t bundleBytes = std::filesystem::file_size(bundle);
    ASSERT_EQ(bundleBytes, std::uintmax_t{8} << 20) << "the bundle curl read";

    ASSERT_NO_FATAL_FAILURE(ExpectLiveRowWithinTwoSeconds(origin, "load"));

    const auto bodyOf = [&](const std::string& path) {
        return probe_.Ask({"bodyof " + path}, 60s).value_or(test::UiState{}).body;
    };
    std::optional<test::UiState::Body> js;
    // The bundle's answer is reported once it has all come: its row may
    // still be taking it in.
    EXPECT_TRUE(WaitUntil(
        [&] {
            js = bodyOf("/bundle/held");
            return js && js->kept == static_cast<long>(bundleBytes);
        },
        60s));
    ASSERT_TRUE(js.has_value()) << "the bundle has no row of its own after the load";
    EXPECT_EQ(js->decoded, static_cast<long>(bundleBytes));
    EXPECT_EQ(js->kept, static_cast<long>(bundleBytes)) << "the bundle was kept cut short";
    EXPECT_EQ(js->notDecoded, 0) << "the bundle was kept as received";
    std::optional<test::UiState::Body> stream;
    EXPECT_TRUE(WaitUntil(
        [&] {
            stream = bodyOf("/events/held");
            return stream && stream->events == 5;
        },
        60s));
    ASSERT_TRUE(stream.has_value()) << "the event stream has no row of its own after the load";
    EXPECT_EQ(stream->events, 5) << "the stream's events";
}

}  // namespace
}  // namespace corvane::e2e
