// The desktop program beside the real service on a virtual display: curl
// sends traffic through the proxy, the window shows it, and the program holds
// and frees the capture gate, refuses a second instance and a start without
// the service, and ends cleanly when closed or stopped.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "e2e/ServiceRoad.h"
#include "ipc/IpcController.h"
#include "platform/certstore/CertificateStore.h"
#include "platform/ipc/CaptureGate.h"
#include "platform/ipc/IpcPlace.h"
#include "platform/process/FileLockHolder.h"
#include "platform/process/ProcessIdentity.h"
#include "shell/RespondTemplateSettings.h"
#include "support/BridgeProcess.h"
#include "support/UiProbeClient.h"
// Before the X11 headers, whose macros clash with their names.
#include "ui/mcp/McpJson.h"
#include "ui/mcp/McpUiService.h"
#include "ui/shell/commands/WebService.h"
#include "support/X11Windows.h"
#include "ui/toolkit/AppHelpers.h"
#include "ui/toolkit/AppTheme.h"
#include "ui/toolkit/MessageBarModel.h"
#include "ui/toolkit/ProfileStore.h"
#include "platform/registry/Registry.h"
#include "rules/RulesCatalog.h"
#include "rules/SettingsStorage.h"
#include "ui/model/TransactionRecord.h"
#include "ui/shell/commands/QuickRuleFactory.h"
#include "ui/shell/core/WindowPlacement.h"

namespace corvane::e2e {
namespace {

constexpr char kPython[] = "/usr/bin/python3";
// Where the left pane's help button is, in
// the frame's own pixels (GTK's default theme on the virtual display).
constexpr int kHelpButtonX = 30, kHelpButtonY = 700;
// The Home ribbon's Session drop-down and its Share Logs and Open Shared Logs
// entries; a dialog's OK (rightmost) button and the shared ID's Copy button,
// from the dialog's bottom right corner.
// All sit lower by the message bar's height while a bar is shown.
constexpr int kSessionButtonX = 165, kSessionButtonY = 97;
constexpr int kShareLogsX = 220, kShareLogsY = 188;
constexpr int kOpenSharedLogsX = 240, kOpenSharedLogsY = 213;
constexpr int kMessageBarHeight = 36;
constexpr int kDialogOkFromRight = 50, kDialogButtonFromBottom = 25;
constexpr int kCopyFromRight = 53, kCopyFromBottom = 100;
constexpr int kIdEditFromLeft = 60, kIdEditFromTop = 50;
// The update popup's fixed width.
constexpr int kUpdatePopupWidth = 250;

std::string GatePath() { return IpcPlace::ForMode(RunMode::Embedded).PathOf(kCaptureGateName); }

class CorvaneUiRoad : public ServiceRoad {
protected:
    void SetUp() override {
        ServiceRoad::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        CORVANE_REQUIRE_X11(x11_);
        for (const char* program : {"curl", kPython})
            if (!ProgramExists(program)) GTEST_SKIP() << program << " is not installed (scripts/setup installs it)";
    }

    // With its read-only probe, which tells where the grid draws its rows
    // and counts the presses and keys the program got.
    Child StartUi() {
        std::filesystem::create_directories(ProbeDir());
        return Keep(Spawn({"env", "CORVANE_UI_PROBE=" + ProbeDir(), CORVANE_UI_PROGRAM}));
    }
    std::string ProbeDir() { return dir / "probe"; }

    // Once the probe finds a row whose address holds `urlPart`: the grid's
    // first drawn row clicked where it is drawn (again only when the
    // program counted no press), then Ctrl+A and Ctrl+C; what the clipboard
    // then holds.
    std::string CopyEveryRow(pid_t ui, const std::string& urlPart) {
        test::UiProbeClient probe(ProbeDir());
        const auto dead = [ui] { return ::kill(ui, 0) != 0; };
        std::optional<test::UiState> state;
        if (!WaitUntil(
                [&] {
                    state = probe.Ask({"find " + urlPart}, 5s, dead);
                    return state && state->found > 0 && !state->rows.empty() && !state->rows.front().second.empty();
                },
                60s)) {
            ADD_FAILURE() << "no row of " << urlPart << " was drawn";
            return {};
        }
        bool pressed = false;
        for (int press = 0; press < 3 && !pressed; ++press) {
            const long before = state->presses;
            const test::ScreenRect row = state->rows.front().second;
            RunProgram({"xdotool", "mousemove", std::to_string(row.cx()), std::to_string(row.cy()), "click", "1"});
            pressed = WaitUntil(
                [&] {
                    if (auto now = probe.Ask({}, 5s, dead)) state = now;
                    return state->presses > before;
                },
                10s);
        }
        if (!pressed) {
            ADD_FAILURE() << "the display never delivered a press on the first row in 3 tries";
            return {};
        }
        const long keysBefore = state->keys;
        RunProgram({"xdotool", "key", "--clearmodifiers", "ctrl+a"});
        RunProgram({"xdotool", "key", "--clearmodifiers", "ctrl+c"});
        std::string copied;
        const bool holds = WaitUntil(
            [&] {
                copied = RunProgram({"xclip", "-o", "-selection", "clipboard"}).out;
                return copied.find(urlPart) != std::string::npos;
            },
            10s);
        if (!holds)
            if (auto now = probe.Ask({}, 5s, dead))
                ADD_FAILURE() << "the rows were not copied; the program got " << now->keys - keysBefore << " keys";
        return copied;
    }

    // The program's shown windows, once there are any.
    std::vector<Window> WaitForWindows(pid_t pid, std::chrono::milliseconds limit = 60s) {
        std::vector<Window> windows;
        WaitUntil([&] { return !(windows = x11_.WindowsOf(pid)).empty(); }, limit);
        return windows;
    }

    bool HoldsGate(pid_t pid) { return FindFlockHolder(GatePath()) == static_cast<uint32_t>(pid); }

    // The window's picture once it has stopped changing: the same on every
    // look for half a second (rows, bars and boxes still arriving redraw it).
    std::vector<uint32_t> SettledPixels(Window window, int* width = nullptr, int* height = nullptr) {
        int w = 0, h = 0;
        std::vector<uint32_t> last = x11_.Pixels(window, &w, &h);
        auto since = std::chrono::steady_clock::now();
        const bool settled = WaitUntil(
            [&] {
                std::vector<uint32_t> now = x11_.Pixels(window, &w, &h);
                if (now.empty() || now != last) {
                    last = std::move(now);
                    since = std::chrono::steady_clock::now();
                    return false;
                }
                return std::chrono::steady_clock::now() - since >= 500ms;
            },
            30s);
        EXPECT_TRUE(settled) << "the window kept changing";
        if (width) *width = w;
        if (height) *height = h;
        return last;
    }

    // Waits until the window shows something other than `before`.
    bool WaitForPictureChange(Window window, const std::vector<uint32_t>& before) {
        return WaitUntil(
            [&] {
                int w = 0, h = 0;
                const std::vector<uint32_t> now = x11_.Pixels(window, &w, &h);
                return !now.empty() && now != before;
            },
            30s);
    }

    void SetProfile(const char* name, const RegistryValue& value) {
        ASSERT_TRUE(Registry::ForHive(Hive::CurrentUser).Set(kProfileKey, name, value).ok());
    }

    // diagnose_capture's structured answer through the real CorvaneMcp,
    // started as an MCP client starts it: without the IPC or runtime
    // folders in its environment, its requests on its input. Tried again
    // while the program does not serve MCP yet; null when no answer came.
    Json::Value DiagnoseThroughTheBridge() {
        const std::string requests = dir / "bridge-requests.jsonl";
        test::WriteFile(requests,
                        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
                        R"("capabilities":{},"clientInfo":{"name":"e2e","version":"1"}}})"
                        "\n"
                        R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
                        "\n"
                        R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"diagnose_capture",)"
                        R"("arguments":{}}})"
                        "\n");
        const char* registry = std::getenv("CORVANE_REGISTRY_USER_DIR");
        Json::Value answer;
        std::string last;
        WaitUntil(
            [&] {
                test::BridgeProcess bridge(
                    {CORVANE_MCP_BRIDGE},
                    {std::string("CORVANE_REGISTRY_USER_DIR=") + (registry ? registry : ""), "PATH=/usr/bin:/bin"},
                    &requests);
                const test::BridgeRun run = bridge.Finish();
                last = "exit " + std::to_string(run.exitCode) + "\n" + run.out + run.err;
                std::istringstream lines(run.out);
                std::string line;
                while (std::getline(lines, line)) {
                    Result<Json::Value> parsed = ParseMcpJson(line);
                    if (parsed && ToCompactJson(parsed.value()["id"]) == "2") answer = parsed.value();
                }
                return run.exitCode == 0 && !answer.isNull();
            },
            60s);
        EXPECT_TRUE(answer.isMember("result")) << last;
        return answer["result"]["structuredContent"];
    }

    // The loopback stand-in for the maker's web service, over TLS with the
    // road's own certificate (trusted through SSL_CERT_FILE).
    uint16_t StartWebService(bool tls = true) {
        std::vector<std::string> argv = {kPython, CORVANE_COMMANDS_WEB_SERVICE};
        if (tls) argv.insert(argv.end(), {"--cert", originCert, "--key", originKey});
        return StartPeer(argv).port;
    }
    // The web service as the program's maker's, with no other bar in the
    // profile to compete with the update bar; its port, 0 if it did not start.
    uint16_t StartMakersWebService() {
        const uint16_t port = StartWebService();
        if (port == 0) return 0;
        SetProfile("WebServiceUrl", RegistryValue::String("https://127.0.0.1:" + std::to_string(port)));
        SetProfile("AskMissedFeatures", RegistryValue::Dword(1));
        SetProfile("SurveyShown", RegistryValue::Dword(1));
        return port;
    }
    std::string Received(uint16_t port) {
        return RunProgram({"curl", "-sS", "--cacert", originCert, "https://127.0.0.1:" + std::to_string(port) + "/__received"})
            .out;
    }

    // The wizard's main button: 64 px from the right edge, 56 px above the
    // bottom, 40 px high; 190 px wide on the first step, 286 on the second.
    void PressWizardMainButton(Window wizard, int step) {
        int width = 0, height = 0;
        (void)x11_.Pixels(wizard, &width, &height);
        const int x = width - 64 - (step == 0 ? 190 : 286) / 2;
        RunProgram({"xdotool", "mousemove", "--window", std::to_string(wizard), std::to_string(x),
                    std::to_string(height - 36), "click", "1"});
    }

    // The service first, as scripts/run starts it, with its root certificate
    // made and its store's folder emptied (or taken by a regular file), and
    // the program's first start with the wizard moved on to its install step
    // by a click on its main button.
    ::testing::AssertionResult StartAtTheInstallStep(bool storeBlocked, Child& ui, Window& wizard) {
        if (auto started = StartService(); !started) return started;
        if (!WaitUntil([&] { return ::access(GetRootCertificateFilePath(RunMode::Embedded).c_str(), R_OK) == 0; },
                       30s))
            return ::testing::AssertionFailure() << "the service made no root certificate";
        const std::string store = RootStoreSettings(RunMode::Embedded).folder;
        std::error_code ec;
        std::filesystem::remove_all(store, ec);
        if (storeBlocked) std::ofstream(store) << "not a folder";
        ui = StartUi();
        wizard = WaitForWizard(ui.pid);
        if (wizard == 0) return ::testing::AssertionFailure() << "the first start shows no welcome wizard";
        int width = 0;
        if (x11_.Pixels(wizard, &width).empty() || width != 900)
            return ::testing::AssertionFailure() << "the wizard is " << width << " px wide";
        // A click is taken only once the welcome step is on screen: two
        // looks in a row see the same drawn picture (more than one colour).
        std::vector<uint32_t> before;
        const bool drawn = WaitUntil(
            [&] {
                std::vector<uint32_t> now = x11_.Pixels(wizard);
                const bool settled = !now.empty() && now == before &&
                                     std::any_of(now.begin(), now.end(), [&](uint32_t p) { return p != now.front(); });
                before = std::move(now);
                return settled;
            },
            20s);
        if (!drawn) return ::testing::AssertionFailure() << "the welcome step was never drawn";
        PressWizardMainButton(wizard, 0);
        // The install step is on screen once the first progress mark shows
        // "done" (24 x 3 px in the wizard's fixed palette); a later click on
        // its main button would otherwise land on the welcome step's layout.
        constexpr uint32_t kMarkDone = 0x46616D;
        const bool installStep = WaitUntil(
            [&] {
                const std::vector<uint32_t> pixels = x11_.Pixels(wizard);
                return std::count(pixels.begin(), pixels.end(), kMarkDone) >= 72;
            },
            20s);
        if (!Shown(ui.pid, wizard)) return ::testing::AssertionFailure() << "continue closed the wizard";
        if (!installStep) return ::testing::AssertionFailure() << "continue never showed the install step";
        return ::testing::AssertionSuccess();
    }

    // The welcome wizard of a first start: the program's one window without
    // the frame's title.
    Window WaitForWizard(pid_t pid, std::chrono::milliseconds limit = 30s) {
        Window wizard = 0;
        WaitUntil(
            [&] {
                for (Window w : x11_.WindowsOf(pid))
                    if (x11_.TitleOf(w) != "Corvane") wizard = w;
                return wizard != 0;
            },
            limit);
        return wizard;
    }
    bool Shown(pid_t pid, Window window) {
        const std::vector<Window> windows = x11_.WindowsOf(pid);
        return std::find(windows.begin(), windows.end(), window) != windows.end();
    }
    // Closes the wizard as a window manager's close does, which cancels it
    // as Escape does (typed keys find no focus on a display without a window
    // manager); capture starts then.
    ::testing::AssertionResult CloseWizard(pid_t pid) {
        const Window wizard = WaitForWizard(pid);
        if (wizard == 0) return ::testing::AssertionFailure() << "the first start shows no welcome wizard";
        x11_.AskToClose(wizard);
        if (WaitUntil([&] { return !Shown(pid, wizard); }, 20s)) return ::testing::AssertionSuccess();
        // Which windows are up says why (a box over it, say).
        auto failure = ::testing::AssertionFailure() << "the welcome wizard did not close; windows:";
        for (Window other : x11_.WindowsOf(pid)) {
            int w = 0, h = 0;
            (void)x11_.Pixels(other, &w, &h);
            failure << " [\"" << x11_.TitleOf(other) << "\" " << w << "x" << h << "]";
        }
        return failure;
    }

    // Closes every shown window of the process as a window manager would and
    // returns its exit status (-1: it did not end within `limit`).
    int CloseAndWait(pid_t pid, std::chrono::milliseconds limit) {
        for (Window w : x11_.WindowsOf(pid)) x11_.AskToClose(w);
        return WaitChild(pid, limit);
    }

    std::optional<RegistryValue> Profile(const std::string& sub, const std::string& name) {
        return Registry::ForHive(Hive::CurrentUser).Get(sub.empty() ? kProfileKey : std::string(kProfileKey) + "\\" + sub, name);
    }

    struct Origin {
        uint16_t http = 0, https = 0;
    };
    Origin StartOrigin() {
        Child c = Keep(Spawn({kPython, CORVANE_ORIGIN_SERVER, "--cert", originCert, "--key", originKey}));
        unsigned h = 0, hs = 0, h2 = 0;
        Origin o;
        if (std::sscanf(ReadLine(c.out, 30s).c_str(), "ports %u %u %u", &h, &hs, &h2) == 3) {
            o.http = static_cast<uint16_t>(h);
            o.https = static_cast<uint16_t>(hs);
        }
        return o;
    }

    // The body curl got, through the proxy or directly.
    ProgramResult Fetch(const std::string& url, bool viaProxy) {
        std::vector<std::string> argv = {"curl", "-sS", "--http1.1", "--max-time", "30"};
        if (viaProxy) {
            argv.insert(argv.end(), {"-x", proxyUrl(), "--cacert", rootPem});
        } else {
            argv.insert(argv.end(), {"--cacert", originCert});
        }
        argv.push_back(url);
        return RunProgram(argv);
    }

    bool WriteRootPem() {
        rootPem = dir / "root.pem";
        return WaitUntil([&] { return ::access(GetRootCertificateFilePath(RunMode::Embedded).c_str(), R_OK) == 0; }, 30s) &&
               RunProgram({"openssl", "x509", "-inform", "der", "-in", GetRootCertificateFilePath(RunMode::Embedded),
                           "-out", rootPem})
                       .code == 0;
    }

    // The service with its root certificate written, the origin, and the
    // program with its one window up (the first start's wizard closed),
    // holding the capture gate.
    struct Running {
        Origin origin;
        Child ui;
        std::vector<Window> windows;
    };
    // The pointer goes away from where the window opens: left over a button
    // by an earlier step, it would raise a tooltip window there.
    void PointerAway() {
        if (ProgramExists("xdotool")) RunProgram({"xdotool", "mousemove", "1279", "1023"});
    }

    ::testing::AssertionResult StartAll(Running& run, bool firstStart = true) {
        if (auto started = StartService(); !started) return started;
        if (!WriteRootPem()) return ::testing::AssertionFailure() << "no root certificate";
        run.origin = StartOrigin();
        if (run.origin.http == 0) return ::testing::AssertionFailure() << "the origin did not start";
        PointerAway();
        run.ui = StartUi();
        if (firstStart)
            if (auto closed = CloseWizard(run.ui.pid); !closed) return closed;
        run.windows = WaitForWindows(run.ui.pid);
        if (run.windows.size() != 1u) return ::testing::AssertionFailure() << run.windows.size() << " windows";
        if (!WaitUntil([&] { return HoldsGate(run.ui.pid); }, 30s))
            return ::testing::AssertionFailure() << "the window's process does not hold the capture gate";
        return ::testing::AssertionSuccess();
    }

    // The message bar's fill over at least a bar's height of the frame's
    // width (the theme the program reads from the same profile).
    bool ShowsMessageBar(Window frame) {
        const COLORREF fill = GetMessageBarColors(GetAppTheme()).background;
        const uint32_t rgb = ((fill & 0xFF) << 16) | (fill & 0xFF00) | ((fill >> 16) & 0xFF);
        int width = 0;
        const std::vector<uint32_t> pixels = x11_.Pixels(frame, &width);
        return width > 0 && std::count(pixels.begin(), pixels.end(), rgb) >= static_cast<ptrdiff_t>(width) * 20;
    }

    // What the whole display shows, as a person would see it, kept as
    // "<artefacts>/<name>.png"; the path, or empty when nothing was written.
    std::string KeepRootScreenshot(const std::string& name) {
        const char* env = std::getenv("CORVANE_TEST_ARTEFACTS");
        const std::filesystem::path folder = env && *env ? env : "test-artefacts";
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        const std::string path = (folder / (name + ".png")).string();
        std::filesystem::remove(path, ec);
        if (RunProgram({"import", "-window", "root", path}).code != 0) return {};
        return std::filesystem::exists(path, ec) ? path : std::string();
    }
    // How many distinct colours a picture holds (a blank one holds one).
    size_t ColoursIn(const std::string& picture) {
        const ProgramResult counted = RunProgram({"identify", "-format", "%k", picture});
        return counted.code == 0 ? std::strtoul(counted.out.c_str(), nullptr, 10) : 0;
    }

    // Clicks at (x, y) of the window as a user does.
    void Click(Window window, int x, int y) {
        RunProgram({"xdotool", "mousemove", "--window", std::to_string(window), std::to_string(x), std::to_string(y),
                    "click", "1"});
    }

    // Clicks `fromRight` px left of the window's right edge and `fromBottom`
    // px above its bottom.
    void ClickFromBottomRight(Window window, int fromRight, int fromBottom) {
        int width = 0, height = 0;
        (void)x11_.Pixels(window, &width, &height);
        Click(window, width - fromRight, height - fromBottom);
    }
    // The program's shown window that `fits`, once there is one (0 if none
    // came within 20 s).
    template <typename Fits>
    Window WaitForWindowThat(pid_t pid, Fits fits) {
        Window found = 0;
        WaitUntil(
            [&] {
                for (Window w : x11_.WindowsOf(pid))
                    if (fits(w)) found = w;
                return found != 0;
            },
            20s);
        return found;
    }
    Window WaitForWindowTitled(pid_t pid, const std::string& title) {
        return WaitForWindowThat(pid, [&](Window w) { return x11_.TitleOf(w) == title; });
    }
    Window WaitForWindowBesides(pid_t pid, Window frame) {
        return WaitForWindowThat(pid, [&](Window w) { return w != frame; });
    }
    // Clicks the button at (x, y) of `frame` and waits for the drop-down it
    // opens (its own top-level window), so a loaded machine's late menu is
    // not clicked through; 0 if none opened.
    Window OpenDropDown(pid_t pid, Window frame, int x, int y) {
        Click(frame, x, y);
        return WaitForWindowBesides(pid, frame);
    }
    // Clicks the item at (x, y) of `frame` and waits until the drop-down has
    // gone, so the next window looked for is not the menu itself.
    bool PickFromDropDown(pid_t pid, Window frame, Window dropDown, int x, int y) {
        Click(frame, x, y);
        return WaitUntil([&] { return !Shown(pid, dropDown); }, 20s);
    }

    // The first box the program shows, as its probe tells; none if it
    // showed none within a minute or ended.
    std::optional<test::UiState::Dialog> WaitForBox(test::UiProbeClient& probe, pid_t pid) {
        std::optional<test::UiState> state;
        if (!WaitUntil(
                [&] {
                    state = probe.Ask({}, 5s, [&] { return ::kill(pid, 0) != 0; });
                    return state && !state->dialogs.empty();
                },
                60s))
            return std::nullopt;
        return state->dialogs.front();
    }

    // Where the frame lies against the work area, for a failure's message.
    static std::string DescribePlace(const std::optional<test::X11Session::Box>& frame,
                                     const test::X11Session::Box& area) {
        std::ostringstream out;
        if (frame)
            out << "the frame lies at " << frame->x << "," << frame->y << " " << frame->width << "x" << frame->height;
        out << "; the work area is " << area.x << "," << area.y << " " << area.width << "x" << area.height;
        return out.str();
    }
    // Everything up as for a later start of this version: no first-start guide.
    ::testing::AssertionResult StartWithoutTheGuide(Running& run) {
        SetProfile("FirstRun", RegistryValue::Dword(0));
        SetProfile("AppVer", RegistryValue::String(GetAppVersionText()));
        return StartAll(run, false);
    }

    // openbox with its default settings; the work area it announces, none
    // if it never did.
    std::optional<test::X11Session::Box> StartWindowManager() {
        const std::filesystem::path config = dir / "openbox-rc.xml";
        std::ofstream(config) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<openbox_config xmlns=\"http://openbox.org/3.4/rc\"/>\n";
        Keep(Spawn({"openbox", "--sm-disable", "--config-file", config.string()}));
        std::optional<test::X11Session::Box> area;
        WaitUntil([&] { return (area = x11_.WorkArea()).has_value(); }, 10s);
        return area;
    }

    test::X11Session x11_;
};

TEST_F(CorvaneUiRoad, CapturesBesideTheServiceAndEndsCleanlyWhenClosed) {
    Running run;
    ASSERT_TRUE(StartAll(run));
    const Origin& origin = run.origin;
    const Child& ui = run.ui;
    const std::vector<Window>& windows = run.windows;
    EXPECT_EQ(x11_.TitleOf(windows[0]), "Corvane");

    // A fresh profile's first start.
    ASSERT_TRUE(Profile("", "AppVer").has_value());
    EXPECT_EQ(Profile("", "Theme")->AsDword(), 2u);
    ASSERT_TRUE(WaitUntil([&] { return Profile("", "FirstRun") && Profile("", "FirstRun")->AsDword() == 0u; }, 10s));
    const std::string settingsPath = GetSettingsFilePath(RunMode::Embedded);
    ASSERT_TRUE(WaitUntil([&] { return ::access(settingsPath.c_str(), R_OK) == 0; }, 30s))
        << "the version step asked the service to write settings.xml";
    const std::string settings = test::ReadFile(settingsPath);
    EXPECT_NE(settings.find("<"), std::string::npos);

    int width = 0, height = 0;
    // The first-run capture starts once the wizard is closed; the list settles.
    const std::vector<uint32_t> before = SettledPixels(windows[0], &width, &height);
    ASSERT_FALSE(before.empty());

    const std::string urls[] = {"http://127.0.0.1:" + std::to_string(origin.http) + "/hello?one",
                                "https://127.0.0.1:" + std::to_string(origin.https) + "/hello?two",
                                "http://127.0.0.1:" + std::to_string(origin.http) + "/big/70000"};
    for (const std::string& url : urls) {
        SCOPED_TRACE(url);
        ProgramResult proxied = Fetch(url, true);
        ProgramResult direct = Fetch(url, false);
        EXPECT_EQ(proxied.code, 0);
        EXPECT_EQ(direct.code, 0);
        EXPECT_FALSE(proxied.out.empty());
        EXPECT_EQ(proxied.out, direct.out) << "bodies through the proxy are byte for byte the origin's";
    }
    // The rows change what the list shows.
    std::vector<uint32_t> after;
    EXPECT_TRUE(WaitUntil(
        [&] {
            int w = 0, h = 0;
            after = x11_.Pixels(windows[0], &w, &h);
            return w == width && h == height && after != before;
        },
        10s));
    size_t dark = 0;
    for (uint32_t p : after) dark += p != after.front();
    EXPECT_GT(dark, after.size() / 100) << "the screenshot is not blank";

    // A second program refuses to start: its box, then a failure status.
    Child second = StartUi();
    std::vector<Window> box = WaitForWindows(second.pid);
    ASSERT_FALSE(box.empty()) << "the already-running box";
    EXPECT_EQ(x11_.TitleOf(box[0]), "Corvane");
    EXPECT_NE(CloseAndWait(second.pid, 30s), 0);
    EXPECT_TRUE(HoldsGate(ui.pid)) << "the first keeps the gate";

    // Closing the window ends the program as its close button does.
    EXPECT_EQ(CloseAndWait(ui.pid, 60s), 0);
    EXPECT_EQ(FindFlockHolder(GatePath()), std::nullopt) << "the gate is free";
    auto placement = Profile("Layout\\CMainFrame", "WindowPlacement");
    ASSERT_TRUE(placement.has_value());
    EXPECT_EQ(placement->data.size(), 44u);
    EXPECT_EQ(test::ReadFile(settingsPath), settings) << "the exit leaves settings.xml alone";

    // The service goes on passing traffic, uncaptured.
    ProgramResult later = Fetch(urls[0], true);
    EXPECT_EQ(later.code, 0);
    EXPECT_EQ(later.out, Fetch(urls[0], false).out);
}

// From outside, as a user does it: click a row, select every row, copy; the
// clipboard holds every requested URL.
// A newcomer's first start as "scripts/run --port N" makes it: the window
// comes up as soon as the service's objects exist, while the service may
// still be storing the port it listens on. Whichever comes first, the
// service keeps running on its port, the port stays its setting, the
// window's own first-start values stay, and the guide is shown, and marked
// as shown only once it was.
TEST_F(CorvaneUiRoad, AFirstStartAndTheServicesPortSurviveEachOtherInEveryOrder) {
    if (!ProgramExists("xdotool")) GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
    struct Case {
        const char* name;
        bool windowDuringTheWrite;  // else once the port is stored
    };
    const Case cases[] = {{"window started while the service writes its port", true},
                          {"window started once the port is stored", false}};
    const std::string settingsKey = std::string(kProfileKey) + "\\Settings";
    const std::string hold = dir / "hold-port-keeping";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh profile, but for the AI client's switch set up before the
        // first start, which is the window's to keep.
        Registry user = Registry::ForHive(Hive::CurrentUser);
        ASSERT_TRUE(user.DeleteKey(kProfileKey).ok());
        ASSERT_TRUE(user.Set(settingsKey, "McpServerEnabled", RegistryValue::Dword(1)).ok());
        const std::filesystem::path settingsFolder =
            std::filesystem::path(*user.ValuesFilePath(settingsKey)).parent_path();
        const uint16_t port = test::FreePort();
        ASSERT_NE(port, 0);
        Child service;
        if (c.windowDuringTheWrite) {
            test::WriteFile(hold, "held");
            test::ScopedEnv held("CORVANE_HOLD_PORT_KEEPING", hold);
            service = Keep(Spawn({CORVANE_SERVICE_PROGRAM, "/run", "--port", std::to_string(port)}));
            // The write is held once its new file is complete beside the old.
            ASSERT_TRUE(WaitUntil(
                [&] {
                    std::error_code ec;
                    for (const auto& entry : std::filesystem::directory_iterator(settingsFolder, ec))
                        if (entry.path().filename().string().rfind("QVZ", 0) == 0) return true;
                    return false;
                },
                60s))
                << "the service never began to store its port";
        } else {
            service = Keep(Spawn({CORVANE_SERVICE_PROGRAM, "/run", "--port", std::to_string(port)}));
            ASSERT_TRUE(WaitUntil([&] { return user.Get(settingsKey, "ProxyPort").has_value(); }, 60s));
        }
        PointerAway();
        Child ui = StartUi();
        if (c.windowDuringTheWrite) {
            // The window's start reaches the settings: it waits for the
            // service's write, or (where it does not) goes on to its guide.
            struct stat lock{};
            ASSERT_EQ(::stat((settingsFolder / ".lock").c_str(), &lock), 0);
            const std::string waiter = " " + std::to_string(ui.pid) + " ";
            const std::string inode = ":" + std::to_string(lock.st_ino) + " ";
            EXPECT_TRUE(WaitUntil(
                [&] {
                    std::ifstream locks("/proc/locks");
                    for (std::string line; std::getline(locks, line);)
                        if (line.find("->") != std::string::npos && line.find(waiter) != std::string::npos &&
                            line.find(inode) != std::string::npos)
                            return true;
                    return !x11_.WindowsOf(ui.pid).empty();
                },
                60s));
            std::filesystem::remove(hold);
        }
        const Window wizard = WaitForWizard(ui.pid, 60s);
        ASSERT_NE(wizard, 0u) << "the first start shows no guide";
        std::optional<RegistryValue> firstRun = Profile("", "FirstRun");
        EXPECT_TRUE(!firstRun || firstRun->AsDword() != 0u) << "the guide was marked shown before it was closed";
        ASSERT_TRUE(CloseWizard(ui.pid));
        EXPECT_TRUE(WaitUntil([&] { return Profile("", "FirstRun") && Profile("", "FirstRun")->AsDword() == 0u; }, 20s));

        EXPECT_TRUE(WaitUntil([&] { return Accepts(port); }, 30s)) << "the proxy does not listen on its port";
        int status = 0;
        EXPECT_EQ(::waitpid(service.pid, &status, WNOHANG), 0) << "the service ended";
        std::optional<RegistryValue> kept = user.Get(settingsKey, "ProxyPort");
        ASSERT_TRUE(kept.has_value()) << "the service's port is gone";
        EXPECT_EQ(kept->AsDword(), std::optional<uint32_t>(port));
        std::optional<RegistryValue> mcp = user.Get(settingsKey, "McpServerEnabled");
        EXPECT_TRUE(mcp && mcp->AsDword() == 1u) << "the window's switch is gone";
        EXPECT_TRUE(Profile("", "AppVer").has_value());
        EXPECT_EQ(Profile("", "Theme")->AsDword(), std::optional<uint32_t>(2u));

        ::kill(ui.pid, SIGTERM);
        EXPECT_EQ(WaitChild(ui.pid, 60s), 0);
        ::kill(service.pid, SIGTERM);
        EXPECT_EQ(WaitChild(service.pid, 60s), 0);
        if (HasFatalFailure()) return;
    }
}

TEST_F(CorvaneUiRoad, TheGridsCopiedRowsHoldEveryRequestedUrl) {
    for (const char* program : {"xdotool", "xclip"})
        if (!ProgramExists(program)) GTEST_SKIP() << program << " is not installed (scripts/setup installs it)";
    Running run;
    ASSERT_TRUE(StartAll(run));
    const Origin& origin = run.origin;
    SettledPixels(run.windows[0]);  // the window settles after the wizard

    const std::string base = "http://127.0.0.1:" + std::to_string(origin.http);
    const std::vector<std::string> urls = {base + "/hello?copy-one", base + "/hello?copy-two",
                                           "https://127.0.0.1:" + std::to_string(origin.https) + "/hello?copy-three"};
    for (const std::string& url : urls) ASSERT_EQ(Fetch(url, true).code, 0) << url;

    const std::string copied = CopyEveryRow(run.ui.pid, "copy-three");
    for (const std::string& url : urls) EXPECT_NE(copied.find(url), std::string::npos) << "the clipboard holds: " << copied;
    EXPECT_EQ(std::count(copied.begin(), copied.end(), '\n'), 3) << "one line per row";
    EXPECT_EQ(CloseAndWait(run.ui.pid, 30s), 0);
}

// The first start's wizard as a user goes through it with the mouse
// (xdotool): continue, then install; the install asks the service for the
// certificate and the wizard closes once the service's store holds it.
TEST_F(CorvaneUiRoad, TheWizardsInstallStepPutsTheCertificateIntoTheServicesStore) {
    if (!ProgramExists("xdotool")) GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
    Child ui;
    Window wizard = 0;
    ASSERT_TRUE(StartAtTheInstallStep(false, ui, wizard));
    const std::string store = RootStoreSettings(RunMode::Embedded).folder;
    std::error_code ec;
    const std::vector<Window> before = x11_.WindowsOf(ui.pid);
    PressWizardMainButton(wizard, 1);
    // The first install's box comes over the wizard once the store holds
    // the certificate; the wizard closes with it.
    Window box = 0;
    EXPECT_TRUE(WaitUntil(
        [&] {
            for (Window w : x11_.WindowsOf(ui.pid))
                if (std::find(before.begin(), before.end(), w) == before.end()) box = w;
            return box != 0;
        },
        20s))
        << "no box once the store holds it";
    if (box != 0) x11_.AskToClose(box);
    EXPECT_TRUE(WaitUntil([&] { return !Shown(ui.pid, wizard); }, 20s)) << "closed once the store holds it";
    const auto hasCertificate = [&] {
        for (const auto& entry : std::filesystem::directory_iterator(store, ec))
            if (entry.is_regular_file()) return true;
        return false;
    };
    EXPECT_TRUE(hasCertificate()) << "the service's store holds the root certificate: " << store;
    ::kill(ui.pid, SIGTERM);
    EXPECT_EQ(WaitChild(ui.pid, 30s), 0);
}

// scripts/run's order: the service first, which makes the root certificate,
// then the window's first start. The guide's "Install certificate and
// continue" shows the same box as when the window comes first: where the
// certificate went and what each client needs, with the certificate's file.
TEST_F(CorvaneUiRoad, TheGuidesInstallAfterTheServiceSaysWhereTheCertificateIsAndWhatEachClientNeeds) {
    if (!ProgramExists("xdotool")) GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
    Child ui;
    Window wizard = 0;
    ASSERT_TRUE(StartAtTheInstallStep(false, ui, wizard));
    PressWizardMainButton(wizard, 1);
    test::UiProbeClient probe(ProbeDir());
    const auto dead = [&] { return ::kill(ui.pid, 0) != 0; };
    std::optional<test::UiState::Dialog> box;
    EXPECT_TRUE(WaitUntil(
        [&] {
            std::optional<test::UiState> state = probe.Ask({}, 5s, dead);
            if (!state) return false;
            for (const auto& dialog : state->dialogs)
                if (dialog.kind == "box") box = dialog;
            return box.has_value();
        },
        60s))
        << "no box after the guide's install";
    ASSERT_TRUE(box.has_value());
    std::string pem = GetRootCertificateFilePath(RunMode::Embedded);
    pem.replace(pem.rfind('.'), std::string::npos, ".pem");
    for (const std::string& words :
         {std::string("The root certificate \"CORVANE CA for DEBUG ONLY\" was installed"),
          std::string("into the Corvane service's own store"), std::string("What each client needs:"),
          std::string("- curl: --cacert "), std::string("NODE_EXTRA_CA_CERTS="), std::string("certutil"),
          std::string("keytool"), "Certificate file: " + pem})
        EXPECT_NE(box->whole.find(words), std::string::npos) << words << "\n" << box->whole;
    ::kill(ui.pid, SIGTERM);
    EXPECT_EQ(WaitChild(ui.pid, 30s), 0);
}

// With the store's folder taken by a regular file no one, root included, can
// import there: the install step shows its error box within 10 s and the
// wizard stays.
TEST_F(CorvaneUiRoad, TheWizardsInstallStepShowsItsErrorWhenTheStoreCannotTakeIt) {
    if (!ProgramExists("xdotool")) GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
    Child ui;
    Window wizard = 0;
    ASSERT_TRUE(StartAtTheInstallStep(true, ui, wizard));
    const auto pressed = std::chrono::steady_clock::now();
    PressWizardMainButton(wizard, 1);
    // The error box's fill (the wizard's fixed palette).
    constexpr uint32_t kErrorFill = 0x381C21;
    const bool shown = WaitUntil(
        [&] {
            const std::vector<uint32_t> pixels = x11_.Pixels(wizard);
            return std::count(pixels.begin(), pixels.end(), kErrorFill) > 1000;
        },
        60s);
    EXPECT_TRUE(shown) << "the error box, " << std::chrono::duration_cast<std::chrono::seconds>(
                                                  std::chrono::steady_clock::now() - pressed)
                                                  .count()
                      << " s after the press";
    EXPECT_TRUE(Shown(ui.pid, wizard)) << "the wizard stays for another try";
    ::kill(ui.pid, SIGTERM);
    EXPECT_EQ(WaitChild(ui.pid, 30s), 0);
}

// The automatic update check after start-up asks the maker's web service
// (here a loopback one) with the program's version, and remembers the day
// and the version it was told about.
TEST_F(CorvaneUiRoad, TheAutomaticUpdateCheckAsksTheWebServiceAndRemembersTheAnswer) {
    const uint16_t web = StartMakersWebService();
    ASSERT_NE(web, 0);
    Running run;
    ASSERT_TRUE(StartAll(run));
    EXPECT_TRUE(WaitUntil([&] { return Received(web).find("/tools/checkupdate2.ashx?ver=") != std::string::npos; },
                          30s))
        << Received(web);
    EXPECT_TRUE(WaitUntil([&] { return Profile("Settings", "UpdateVer").has_value(); }, 10s));
    ASSERT_TRUE(Profile("Settings", "UpdateDay").has_value());
    EXPECT_EQ(Profile("Settings", "UpdateVer")->AsString(), "9.9.9.9");
    // 9.9.9.9 is newer than this build: the frame shows the update bar.
    const Window frame = run.windows[0];
    EXPECT_TRUE(WaitUntil([&] { return ShowsMessageBar(frame); }, 20s)) << "the update bar";
    const std::string picture = KeepRootScreenshot("corvane-ui-update-bar");
    ASSERT_FALSE(picture.empty()) << "import -window root wrote no picture";
    EXPECT_GT(ColoursIn(picture), 16u) << "a blank screen: " << picture;
    EXPECT_EQ(CloseAndWait(run.ui.pid, 30s), 0);
}

// A check asked for from the Help menu (clicked as a user does) asks again
// and shows the update popup beside the bar.
TEST_F(CorvaneUiRoad, AForcedUpdateCheckFromTheHelpMenuShowsThePopup) {
    if (!ProgramExists("xdotool")) GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
    const uint16_t web = StartMakersWebService();
    ASSERT_NE(web, 0);
    Running run;
    ASSERT_TRUE(StartAll(run));
    const Window frame = run.windows[0];
    ASSERT_TRUE(WaitUntil([&] { return ShowsMessageBar(frame); }, 30s)) << "the automatic check's bar";
    const auto checks = [&] {
        const std::string received = Received(web);
        size_t n = 0;
        for (size_t at = received.find("checkupdate2.ashx?ver="); at != std::string::npos;
             at = received.find("checkupdate2.ashx?ver=", at + 1))
            ++n;
        return n;
    };
    ASSERT_EQ(checks(), 1u);
    const Window helpMenu = OpenDropDown(run.ui.pid, frame, kHelpButtonX, kHelpButtonY);
    ASSERT_NE(helpMenu, 0u) << "the help button's menu";
    // The menu opens beside the button: its entry is reached by the keyboard,
    // the fourth one (Web Site, Contact, Feedback, then Check for Updates
    // past the separator, which the keys pass over).
    RunProgram({"xdotool", "key", "--delay", "150", "Down", "Down", "Down", "Down", "Return"});
    ASSERT_TRUE(WaitUntil([&] { return !Shown(run.ui.pid, helpMenu); }, 20s)) << "the help menu closed";
    EXPECT_TRUE(WaitUntil([&] { return checks() == 2u; }, 20s)) << Received(web);
    const Window popup = WaitForWindowBesides(run.ui.pid, frame);
    EXPECT_NE(popup, 0u) << "the update popup";
    if (popup != 0) {
        int width = 0;
        (void)x11_.Pixels(popup, &width);
        EXPECT_EQ(width, kUpdatePopupWidth) << "the popup's fixed width";
    }
    KeepRootScreenshot("corvane-ui-update-popup");
    EXPECT_EQ(CloseAndWait(run.ui.pid, 30s), 0);
}

// Share logs from the Session drop-down uploads the session with its headers
// only and its credentials redacted, and shows the ID the web service
// returned (its Copy puts it on the clipboard); opening that ID in another
// run replaces that run's session with the shared one.
TEST_F(CorvaneUiRoad, SharedLogsGoUpRedactedAndOpenInAnotherRun) {
    for (const char* program : {"xdotool", "xclip"})
        if (!ProgramExists(program)) GTEST_SKIP() << program << " is not installed (scripts/setup installs it)";
    const uint16_t web = StartMakersWebService();
    ASSERT_NE(web, 0);
    Running run;
    ASSERT_TRUE(StartAll(run));
    const Window frame = run.windows[0];
    const std::string shared = "http://127.0.0.1:" + std::to_string(run.origin.http) + "/hello?shared-one";
    ASSERT_EQ(RunProgram({"curl", "-sS", "-o", "/dev/null", "-x", proxyUrl(), "-H", "Authorization: Bearer s3cret-token",
                          shared})
                  .code,
              0);
    // The maker's web service tells of a newer version, so the update bar
    // comes (at a time of its own) and moves the ribbon down: the drop-down
    // is opened once it is there.
    ASSERT_TRUE(WaitUntil([&] { return ShowsMessageBar(frame); }, 30s)) << "the automatic check's bar";
    const int drop = kMessageBarHeight;
    const Window sessionMenu = OpenDropDown(run.ui.pid, frame, kSessionButtonX, kSessionButtonY + drop);
    ASSERT_NE(sessionMenu, 0u) << "the session button's drop-down";
    KeepRootScreenshot("corvane-ui-session-menu");
    ASSERT_TRUE(PickFromDropDown(run.ui.pid, frame, sessionMenu, kShareLogsX, kShareLogsY + drop));
    const Window ask = WaitForWindowTitled(run.ui.pid, "Share logs");
    KeepRootScreenshot("corvane-ui-share-logs");
    ASSERT_NE(ask, 0u) << "the share logs dialog";
    ClickFromBottomRight(ask, kDialogOkFromRight, kDialogButtonFromBottom);
    const Window done = WaitForWindowTitled(run.ui.pid, "Your logs have been shared");
    KeepRootScreenshot("corvane-ui-share-logs-done");
    ASSERT_NE(done, 0u) << "the shared ID";
    ClickFromBottomRight(done, kCopyFromRight, kCopyFromBottom);
    std::string copied;
    EXPECT_TRUE(WaitUntil([&] { return (copied = RunProgram({"xclip", "-o", "-selection", "clipboard"}).out) == "LOG-1"; },
                          10s))
        << "the clipboard holds: " << copied;
    const std::string received = Received(web);
    EXPECT_NE(received.find("sharelogs.aspx?ver="), std::string::npos) << received;
    EXPECT_NE(received.find("shared-one"), std::string::npos) << received;
    EXPECT_EQ(received.find("s3cret-token"), std::string::npos) << "credentials never leave the machine";
    EXPECT_NE(received.find(kRedactedValue), std::string::npos) << received;
    EXPECT_EQ(received.find("hello from the origin"), std::string::npos) << "headers only: " << received;
    EXPECT_EQ(CloseAndWait(run.ui.pid, 30s), 0);

    // Another run with a session of its own opens the shared ID.
    PointerAway();
    run.ui = StartUi();
    run.windows = WaitForWindows(run.ui.pid);
    ASSERT_EQ(run.windows.size(), 1u);
    const Window again = run.windows[0];
    ASSERT_TRUE(WaitUntil([&] { return HoldsGate(run.ui.pid); }, 30s));
    const std::string own = "http://127.0.0.1:" + std::to_string(run.origin.http) + "/hello?own-one";
    const std::vector<uint32_t> empty = SettledPixels(again);
    ASSERT_EQ(Fetch(own, true).code, 0);
    ASSERT_TRUE(WaitForPictureChange(again, empty)) << "the row never reached the window";
    SettledPixels(again);
    const int dropAgain = ShowsMessageBar(again) ? kMessageBarHeight : 0;
    const Window againMenu = OpenDropDown(run.ui.pid, again, kSessionButtonX, kSessionButtonY + dropAgain);
    ASSERT_NE(againMenu, 0u) << "the session button's drop-down";
    ASSERT_TRUE(PickFromDropDown(run.ui.pid, again, againMenu, kOpenSharedLogsX, kOpenSharedLogsY + dropAgain));
    // The run's own session asks first whether it may be replaced: OK.
    const Window confirm = WaitForWindowBesides(run.ui.pid, again);
    ASSERT_NE(confirm, 0u) << "the box asking to replace the session";
    KeepRootScreenshot("corvane-ui-replace-session");
    ClickFromBottomRight(confirm, kDialogOkFromRight, kDialogButtonFromBottom);
    const Window open = WaitForWindowTitled(run.ui.pid, "Open logs");
    ASSERT_NE(open, 0u) << "the open logs dialog";
    Click(open, kIdEditFromLeft, kIdEditFromTop);
    RunProgram({"xdotool", "type", "--delay", "50", "LOG-1"});
    KeepRootScreenshot("corvane-ui-open-shared-logs");
    ClickFromBottomRight(open, kDialogOkFromRight, kDialogButtonFromBottom);
    // The fetch of the shared logs by their ID.
    EXPECT_TRUE(WaitUntil([&] { return Received(web).find("&id=LOG-1\"") != std::string::npos; },
                          20s))
        << Received(web);
    const std::string rows = CopyEveryRow(run.ui.pid, "shared-one");
    KeepRootScreenshot("corvane-ui-shared-logs-opened");
    EXPECT_NE(rows.find("shared-one"), std::string::npos) << "the grid's rows: " << rows;
    EXPECT_EQ(rows.find("own-one"), std::string::npos) << "the run's own session is replaced: " << rows;
    EXPECT_EQ(CloseAndWait(run.ui.pid, 30s), 0);
}

// An auto-responder rule made from the 200 OK template, in settings.xml
// before the start, answers curl with the body's real Content-Length.
TEST_F(CorvaneUiRoad, ARespondTemplateRuleAnswersWithTheBodysRealLength) {
    const uint16_t web = StartWebService(false);
    ASSERT_NE(web, 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(web) + "/answered-by-rule";
    const std::optional<AutoResponderRule> written = test::WriteRespondTemplateSettings(url);
    ASSERT_TRUE(written.has_value());
    const AutoResponderRule& rule = *written;
    // A later start of this version: the file goes to the service as it is.
    Running run;
    ASSERT_TRUE(StartWithoutTheGuide(run));
    ProgramResult r;
    ASSERT_TRUE(WaitUntil(
        [&] {
            r = RunProgram({"curl", "-sS", "--max-time", "10", "-x", proxyUrl(), "-D", "-", url});
            return r.code == 0 && r.out.find("200 OK") != std::string::npos;
        },
        30s))
        << r.code << " " << r.out;
    const size_t split = r.out.find("\r\n\r\n");
    ASSERT_NE(split, std::string::npos) << r.out;
    const std::string head = r.out.substr(0, split);
    EXPECT_NE(head.find("Content-Length: " + std::to_string(rule.ResponseContent.size())), std::string::npos)
        << "the answer carries the body's real length\n"
        << head;
    EXPECT_EQ(r.out.substr(split + 4), rule.ResponseContent);
    EXPECT_EQ(CloseAndWait(run.ui.pid, 30s), 0);
}

// A first start of a new version over a settings.xml that holds a rule: the
// service takes the version step's catalog, the file's rule and the default
// rules together, saves it, and the rule goes on answering.
TEST_F(CorvaneUiRoad, ANewVersionKeepsTheFilesRuleAndAddsTheDefaultRules) {
    const uint16_t web = StartWebService(false);
    ASSERT_NE(web, 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(web) + "/answered-after-the-version-step";
    const std::optional<AutoResponderRule> written = test::WriteRespondTemplateSettings(url);
    ASSERT_TRUE(written.has_value());
    ASSERT_FALSE(Profile("", "AppVer").has_value()) << "a fresh profile: the start is a version change";
    Running run;
    ASSERT_TRUE(StartAll(run));

    const std::string settingsPath = GetSettingsFilePath(RunMode::Embedded);
    RulesCatalog saved;
    const bool savedWithDefaults = WaitUntil(
        [&] {
            saved = RulesCatalog{};
            return saved.LoadFile(settingsPath, true) && saved.ActiveProfile() != nullptr &&
                   !saved.ActiveProfile()->HttpFilterRules.empty();
        },
        30s);
    EXPECT_TRUE(savedWithDefaults) << "the service saved the version step's catalog\n" << test::ReadFile(settingsPath);
    if (savedWithDefaults) {
        const RulesProfile& profile = *saved.ActiveProfile();
        EXPECT_FALSE(profile.HighlightingRules.empty());
        ASSERT_EQ(profile.AutoResponderRules.size(), 1u);
        EXPECT_EQ(profile.AutoResponderRules[0].Url, written->Url);
        EXPECT_EQ(profile.AutoResponderRules[0].ResponseContent, written->ResponseContent);
    }

    ProgramResult r;
    EXPECT_TRUE(WaitUntil(
        [&] {
            r = RunProgram({"curl", "-sS", "--max-time", "10", "-x", proxyUrl(), url});
            return r.code == 0 && r.out == written->ResponseContent;
        },
        30s))
        << "the file's rule still answers: " << r.code << " " << r.out;
    // A refusal would have put its box over the frame by the time it settles.
    SettledPixels(run.windows[0]);
    EXPECT_EQ(x11_.WindowsOf(run.ui.pid).size(), 1u) << "no box says the service refused the rules";
    EXPECT_EQ(CloseAndWait(run.ui.pid, 30s), 0);
}

// The frame filled a larger screen when it was closed; started on a smaller
// one under a window manager, the whole frame, its title bar and borders
// with it, opens inside the work area and stays there.
TEST_F(CorvaneUiRoad, APlaceSavedOnALargerScreenOpensInsideTheSmallerOnesWorkArea) {
    if (!ProgramExists("openbox")) GTEST_SKIP() << "openbox is not installed (scripts/setup installs it)";
    std::optional<test::X11Session::Box> area = StartWindowManager();
    ASSERT_TRUE(area.has_value()) << "the window manager never set the work area";
    SavedWindowPlacement saved;
    saved.right = 1600;
    saved.bottom = 1000;
    ASSERT_LT(area->width, saved.right) << "the screen must be smaller than the saved place";
    ASSERT_LT(area->height, saved.bottom) << "the screen must be smaller than the saved place";
    ASSERT_TRUE(Registry::ForHive(Hive::CurrentUser)
                    .Set(std::string(kProfileKey) + "\\Layout\\CMainFrame", "WindowPlacement",
                         RegistryValue::Binary(EncodeWindowPlacement(saved)))
                    .ok());
    Running run;
    ASSERT_TRUE(StartWithoutTheGuide(run));

    std::optional<test::X11Session::Box> frame;
    auto describe = [&] { return DescribePlace(frame, *area); };
    auto inside = [&] {
        frame = x11_.FrameOf(run.windows[0]);
        return frame && area->Contains(*frame);
    };
    EXPECT_TRUE(WaitUntil(inside, 30s)) << describe();
    // Once the ribbon and the panes have laid themselves out, nothing has
    // moved or grown it out again.
    SettledPixels(run.windows[0]);
    EXPECT_TRUE(inside()) << describe();
    EXPECT_EQ(CloseAndWait(run.ui.pid, 30s), 0);
}

// A frame closed at the top-left corner of the work area, where it fits,
// opens there again, the whole frame inside the work area, not where the
// window manager puts a new window (which may leave its bottom off the screen).
TEST_F(CorvaneUiRoad, AFrameSavedAtTheWorkAreasCornerReopensThere) {
    if (!ProgramExists("openbox")) GTEST_SKIP() << "openbox is not installed (scripts/setup installs it)";
    std::optional<test::X11Session::Box> area = StartWindowManager();
    ASSERT_TRUE(area.has_value()) << "the window manager never set the work area";
    SavedWindowPlacement saved;
    saved.left = area->x;
    saved.top = area->y;
    saved.right = saved.left + 1105;
    saved.bottom = saved.top + 746;
    ASSERT_LE(saved.right, area->x + area->width) << "the saved place must fit the screen";
    ASSERT_LE(saved.bottom, area->y + area->height) << "the saved place must fit the screen";
    ASSERT_TRUE(Registry::ForHive(Hive::CurrentUser)
                    .Set(std::string(kProfileKey) + "\\Layout\\CMainFrame", "WindowPlacement",
                         RegistryValue::Binary(EncodeWindowPlacement(saved)))
                    .ok());
    Running run;
    ASSERT_TRUE(StartWithoutTheGuide(run));

    std::optional<test::X11Session::Box> frame;
    auto describe = [&] { return DescribePlace(frame, *area); };
    auto atTheCorner = [&] {
        frame = x11_.FrameOf(run.windows[0]);
        return frame && frame->x == area->x && frame->y == area->y && area->Contains(*frame);
    };
    EXPECT_TRUE(WaitUntil(atTheCorner, 30s)) << describe();
    SettledPixels(run.windows[0]);
    EXPECT_TRUE(atTheCorner()) << describe();
    EXPECT_EQ(CloseAndWait(run.ui.pid, 30s), 0);
}

// Maximized by the window manager and closed, the frame opens maximized on
// the next start; the window manager's restore then brings it back to its
// place from before the maximize, the whole frame inside the work area.
TEST_F(CorvaneUiRoad, AMaximizedFrameRestoresInsideTheScreen) {
    if (!ProgramExists("openbox")) GTEST_SKIP() << "openbox is not installed (scripts/setup installs it)";
    std::optional<test::X11Session::Box> area = StartWindowManager();
    ASSERT_TRUE(area.has_value()) << "the window manager never set the work area";
    Running run;
    ASSERT_TRUE(StartWithoutTheGuide(run));
    std::optional<test::X11Session::Box> frame;
    auto describe = [&] { return DescribePlace(frame, *area); };
    SettledPixels(run.windows[0]);
    x11_.SetMaximized(run.windows[0], true);
    ASSERT_TRUE(WaitUntil([&] { return x11_.IsMaximized(run.windows[0]); }, 30s)) << "the frame never maximized";
    SettledPixels(run.windows[0]);
    ASSERT_EQ(CloseAndWait(run.ui.pid, 30s), 0);

    Child again = StartUi();
    std::vector<Window> windows = WaitForWindows(again.pid);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_TRUE(WaitUntil([&] { return x11_.IsMaximized(windows[0]); }, 30s)) << "the frame did not open maximized";
    SettledPixels(windows[0]);
    x11_.SetMaximized(windows[0], false);
    auto restoredInside = [&] {
        frame = x11_.FrameOf(windows[0]);
        return !x11_.IsMaximized(windows[0]) && frame && area->Contains(*frame) &&
               (frame->width < area->width || frame->height < area->height);
    };
    EXPECT_TRUE(WaitUntil(restoredInside, 30s)) << describe();
    SettledPixels(windows[0]);
    EXPECT_TRUE(restoredInside()) << describe();
    EXPECT_EQ(CloseAndWait(again.pid, 30s), 0);
}

TEST_F(CorvaneUiRoad, StopSignalEndsCleanlyAndAKilledProgramFreesTheGate) {
    ASSERT_TRUE(StartService());
    Child ui = StartUi();
    ASSERT_FALSE(WaitForWindows(ui.pid).empty());
    ASSERT_TRUE(WaitUntil([&] { return HoldsGate(ui.pid); }, 30s));
    const std::string settingsPath = GetSettingsFilePath(RunMode::Embedded);
    ASSERT_TRUE(WaitUntil([&] { return ::access(settingsPath.c_str(), R_OK) == 0; }, 30s));
    const std::string settings = test::ReadFile(settingsPath);
    ::kill(ui.pid, SIGTERM);
    EXPECT_EQ(WaitChild(ui.pid, 30s), 0);
    EXPECT_EQ(FindFlockHolder(GatePath()), std::nullopt);
    ASSERT_TRUE(Profile("Layout\\CMainFrame", "WindowPlacement").has_value());
    EXPECT_EQ(Profile("Layout\\CMainFrame", "WindowPlacement")->data.size(), 44u);

    // A second start of the same version leaves settings.xml as it was.
    Child again = StartUi();
    ASSERT_FALSE(WaitForWindows(again.pid).empty());
    ASSERT_TRUE(WaitUntil([&] { return HoldsGate(again.pid); }, 30s));
    ::kill(again.pid, SIGKILL);
    WaitChild(again.pid, 10s);
    EXPECT_EQ(FindFlockHolder(GatePath()), std::nullopt) << "freed by the kernel at once";
    EXPECT_EQ(test::ReadFile(settingsPath), settings);

    Child third = StartUi();
    ASSERT_FALSE(WaitForWindows(third.pid).empty()) << "the single-instance mark of the killed one is free too";
    EXPECT_TRUE(WaitUntil([&] { return HoldsGate(third.pid); }, 30s));
    ::kill(third.pid, SIGTERM);
    EXPECT_EQ(WaitChild(third.pid, 30s), 0);
}

TEST_F(CorvaneUiRoad, TheLauncherRunsBothAndClosingTheWindowStopsTheServiceItStarted) {
    Child launcher = Keep(Spawn({"bash", CORVANE_LAUNCHER, CORVANE_SERVICE_PROGRAM, CORVANE_UI_PROGRAM}));
    std::optional<uint32_t> ui;
    ASSERT_TRUE(WaitUntil([&] { return (ui = FindFlockHolder(GatePath())).has_value(); }, 60s))
        << "CorvaneUI came up holding the gate";
    EXPECT_TRUE(WaitUntil([&] { return Accepts(proxyPort); }, 30s)) << "the service it started listens";
    std::vector<Window> windows = WaitForWindows(static_cast<pid_t>(*ui));
    ASSERT_FALSE(windows.empty());
    for (Window w : windows) x11_.AskToClose(w);
    EXPECT_EQ(WaitChild(launcher.pid, 30s), 0) << "the launcher ends with CorvaneUI's status";
    EXPECT_FALSE(Accepts(proxyPort)) << "the service it started was stopped";
}

// The processes whose parent is `parent` and whose name is `name`.
std::vector<pid_t> ChildrenNamed(pid_t parent, const std::string& name) {
    std::vector<pid_t> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string stat = test::ReadFile(entry.path() / "stat");
        // "pid (name) state ppid ...": the name may hold spaces.
        const size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 > stat.size()) continue;
        const long ppid = std::strtol(stat.c_str() + close + 4, nullptr, 10);
        if (ppid == parent && stat.substr(open + 1, close - open - 1) == name)
            found.push_back(static_cast<pid_t>(std::strtol(stat.c_str(), nullptr, 10)));
    }
    return found;
}

// Reads a program's output lines into `said` until one holds `words`, or
// `limit` passes; whether it came.
bool ReadLinesUntil(int fd, const std::string& words, std::chrono::milliseconds limit, std::string& said) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string line = ReadLine(fd, std::chrono::seconds(1));
        said += line.empty() ? "" : line + "\n";
        if (line.find(words) != std::string::npos) return true;
    }
    return false;
}

// scripts/run again beside a window whose service ended: a second window
// would be refused, so the launcher starts the service alone for the open
// one and its terminal says so, and says when that service ends.
TEST_F(CorvaneUiRoad, TheLauncherBesideAnOpenWindowStartsTheServiceAloneAndSaysWhenItEnds) {
    if (!ProgramExists("python3")) GTEST_SKIP() << "python3 is not installed (scripts/setup installs it)";
    // The open window: a process of this account holding the capture gate.
    const std::string gate = GatePath();
    // The folder as the window's earlier service left it: its own, closed to others.
    const std::string folder = std::filesystem::path(gate).parent_path().string();
    ASSERT_TRUE(::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) << folder;
    const Child window = Keep(Spawn({"python3", "-c",
                                     "import fcntl, sys, time\n"
                                     "gate = open(sys.argv[1], 'a')\n"
                                     "fcntl.flock(gate, fcntl.LOCK_EX)\n"
                                     "sys.stdin.read()\n",
                                     gate}));
    ASSERT_TRUE(WaitUntil([&] { return HoldsGate(window.pid); }, 30s)) << "the stand-in window never held the gate";

    Child launcher = Keep(Spawn({"bash", "-c", "exec 2>&1; exec bash \"$0\" \"$1\" \"$2\"", CORVANE_LAUNCHER,
                                 CORVANE_SERVICE_PROGRAM, CORVANE_UI_PROGRAM}));
    std::string said;
    const auto sayFirst = [&](const std::string& words, std::chrono::milliseconds limit) {
        return ReadLinesUntil(launcher.out, words, limit, said);
    };
    EXPECT_TRUE(sayFirst("a Corvane window is already open; starting the capture service alone", 30s)) << said;
    EXPECT_TRUE(WaitUntil([&] { return Accepts(proxyPort); }, 30s)) << "the service it started listens";
    EXPECT_TRUE(HoldsGate(window.pid)) << "no second window took the gate";
    // Stopped from outside: it has no time limit of its own.
    const std::vector<pid_t> services = ChildrenNamed(launcher.pid, "CorvaneSvc");
    ASSERT_EQ(services.size(), 1u) << said;
    ::kill(services[0], SIGTERM);
    EXPECT_TRUE(sayFirst("run: the capture service ended (status 0)", 60s)) << said;
    EXPECT_EQ(WaitChild(launcher.pid, 30s), 0) << said;
    EXPECT_TRUE(HoldsGate(window.pid)) << "the open window is still the one holding the capture";
}

// scripts/run's ordinary road, the service it started ending first (stopped
// from outside): its terminal says so, the window stays open, and closing
// the window later ends the launcher with its status.
TEST_F(CorvaneUiRoad, TheLauncherSaysWhenTheServiceItStartedEndsAndTheWindowStaysOpen) {
    Child launcher = Keep(Spawn({"bash", "-c", "exec 2>&1; exec bash \"$0\" \"$1\" \"$2\"", CORVANE_LAUNCHER,
                                 CORVANE_SERVICE_PROGRAM, CORVANE_UI_PROGRAM}));
    std::string said;
    const auto sayFirst = [&](const std::string& words, std::chrono::milliseconds limit) {
        return ReadLinesUntil(launcher.out, words, limit, said);
    };
    std::optional<uint32_t> ui;
    ASSERT_TRUE(WaitUntil([&] { return (ui = FindFlockHolder(GatePath())).has_value(); }, 60s))
        << "CorvaneUI came up holding the gate";
    ASSERT_FALSE(WaitForWindows(static_cast<pid_t>(*ui)).empty());
    EXPECT_TRUE(Accepts(proxyPort)) << "the service it started listens";

    const std::vector<pid_t> services = ChildrenNamed(launcher.pid, "CorvaneSvc");
    ASSERT_EQ(services.size(), 1u) << said;
    ::kill(services[0], SIGTERM);
    EXPECT_TRUE(sayFirst("run: the capture service ended (status 0) while the window is open", 60s)) << said;
    EXPECT_FALSE(Accepts(proxyPort)) << "the service ended";
    EXPECT_EQ(::waitpid(launcher.pid, nullptr, WNOHANG), 0) << "the launcher ended with the service: " << said;
    EXPECT_TRUE(HoldsGate(static_cast<pid_t>(*ui))) << "the window is still open";
    std::vector<Window> windows = WaitForWindows(static_cast<pid_t>(*ui));
    ASSERT_FALSE(windows.empty()) << "the window is still on the screen";
    for (Window w : windows) x11_.AskToClose(w);
    EXPECT_EQ(WaitChild(launcher.pid, 30s), 0) << "the launcher ends with CorvaneUI's status: " << said;
}

// scripts/run's service is the capture of a working day, not the diagnostic
// run: with the run's limit shortened (CORVANE_RUN_MS), a bare "/run" ends
// by itself, while the service the launcher starts under the same limit
// still captures well past it, and ends when the window does.
TEST_F(CorvaneUiRoad, TheLaunchersServiceOutlastsTheConsoleRunsLimitAndEndsWithTheWindow) {
    const auto run = std::chrono::milliseconds(4000) * test::WaitScale();
    test::ScopedEnv shortRun("CORVANE_RUN_MS", std::to_string(run.count()));
    {
        Child bare = Keep(Spawn({CORVANE_SERVICE_PROGRAM, "/run"}));
        ASSERT_TRUE(WaitUntil([&] { return Accepts(proxyPort); }, 30s)) << "a bare /run listens";
        ASSERT_EQ(WaitChild(bare.pid, run + 60s), 0) << "a bare /run ends by itself at the shortened limit";
    }
    const Origin origin = StartOrigin();
    ASSERT_NE(origin.http, 0);
    std::filesystem::create_directories(ProbeDir());
    test::ScopedEnv probeEnv("CORVANE_UI_PROBE", ProbeDir());
    Child launcher = Keep(Spawn({"bash", "-c", "exec 2>&1; exec bash \"$0\" \"$1\" \"$2\"", CORVANE_LAUNCHER,
                                 CORVANE_SERVICE_PROGRAM, CORVANE_UI_PROGRAM}));
    std::string said;
    EXPECT_TRUE(ReadLinesUntil(launcher.out, "runs until stopped", 60s, said)) << said;
    std::optional<uint32_t> ui;
    ASSERT_TRUE(WaitUntil([&] { return (ui = FindFlockHolder(GatePath())).has_value(); }, 60s))
        << "CorvaneUI came up holding the gate";
    const pid_t window = static_cast<pid_t>(*ui);
    ASSERT_TRUE(CloseWizard(window));

    // Twice the bare run's limit, and the service has not ended.
    EXPECT_FALSE(ReadLinesUntil(launcher.out, "the capture service ended", 2 * run, said)) << said;
    ASSERT_TRUE(Accepts(proxyPort)) << "the service still listens: " << said;
    const std::string url = "http://127.0.0.1:" + std::to_string(origin.http) + "/hello?past-the-limit";
    const ProgramResult fetched = RunProgram({"curl", "-sS", "--max-time", "30", "-x", proxyUrl(), url});
    EXPECT_EQ(fetched.code, 0) << fetched.out;
    test::UiProbeClient probe(ProbeDir());
    const auto dead = [window] { return ::kill(window, 0) != 0; };
    EXPECT_TRUE(WaitUntil(
        [&] {
            std::optional<test::UiState> state = probe.Ask({"find past-the-limit"}, 5s, dead);
            return state && state->found > 0;
        },
        60s))
        << "the request made past the limit is no row";

    for (Window w : WaitForWindows(window)) x11_.AskToClose(w);
    EXPECT_EQ(WaitChild(launcher.pid, 60s), 0) << said;
    for (std::string line; !(line = ReadLine(launcher.out, 1s)).empty();) said += line + "\n";
    EXPECT_FALSE(Accepts(proxyPort)) << "the service ended with the window";
    EXPECT_EQ(said.find("while the window is open"), std::string::npos) << said;
}

// A script that starts scripts/run in the background runs it with SIGINT
// ignored, as every background job of a script: the terminal's Ctrl+C then
// reaches neither the launcher nor the service and window it started, and
// the launcher's end, when the window closes, says nothing of the service.
TEST_F(CorvaneUiRoad, ALauncherStartedInTheBackgroundOfAScriptLetsCtrlCPassAndEndsQuietly) {
    Child launcher = Keep(Spawn({"setsid", "bash", "-c", "exec 2>&1; trap '' INT; exec bash \"$0\" \"$1\" \"$2\"",
                                 CORVANE_LAUNCHER, CORVANE_SERVICE_PROGRAM, CORVANE_UI_PROGRAM}));
    std::optional<uint32_t> ui;
    ASSERT_TRUE(WaitUntil([&] { return (ui = FindFlockHolder(GatePath())).has_value(); }, 60s))
        << "CorvaneUI came up holding the gate";
    const pid_t window = static_cast<pid_t>(*ui);
    ASSERT_FALSE(WaitForWindows(window).empty());
    const std::vector<pid_t> services = ChildrenNamed(launcher.pid, "CorvaneSvc");
    ASSERT_EQ(services.size(), 1u);
    ASSERT_EQ(::kill(-launcher.pid, SIGINT), 0);
    // The window's close comes after the Ctrl+C, which a process that takes
    // it has by then.
    for (Window w : WaitForWindows(window)) x11_.AskToClose(w);
    std::string said;
    int status = 0;
    const bool ended = WaitUntil(
        [&] {
            for (std::string line; !(line = ReadLine(launcher.out, 1s)).empty();) said += line + "\n";
            return ::waitpid(launcher.pid, &status, WNOHANG) == launcher.pid;
        },
        60s);
    ASSERT_TRUE(ended) << said;
    for (std::string line; !(line = ReadLine(launcher.out, 1s)).empty();) said += line + "\n";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;
    EXPECT_EQ(said.find("while the window is open"), std::string::npos) << said;
    EXPECT_FALSE(Accepts(proxyPort)) << "the service it started was stopped";
}

// "scripts/run --port N" with N held by another program: the service says
// why and ends before any window starts, and the launcher ends with its
// status, its terminal holding the service's words and nothing else.
TEST_F(CorvaneUiRoad, TheLauncherEndsWithTheServicesOwnWordsBeforeAnyWindowWhenThePortIsTaken) {
    uint16_t taken = 0;
    const int holder = test::ListenOnLoopback(taken);
    ASSERT_GE(holder, 0);
    Child launcher = Keep(Spawn({"bash", "-c", "exec 2>&1; exec bash \"$0\" \"$@\"", CORVANE_LAUNCHER,
                                 CORVANE_SERVICE_PROGRAM, CORVANE_UI_PROGRAM, "--port", std::to_string(taken)}));
    std::string said;
    std::vector<pid_t> windows;
    int status = 0;
    const bool ended = WaitUntil(
        [&] {
            for (std::string line; !(line = ReadLine(launcher.out, 1s)).empty();) said += line + "\n";
            if (windows.empty()) windows = ChildrenNamed(launcher.pid, "CorvaneUI");
            return ::waitpid(launcher.pid, &status, WNOHANG) == launcher.pid;
        },
        60s);
    for (pid_t window : windows) ::kill(window, SIGKILL);
    ::close(holder);
    EXPECT_TRUE(windows.empty()) << "a window started: " << said;
    ASSERT_TRUE(ended) << "the launcher still runs: " << said;
    for (std::string line; !(line = ReadLine(launcher.out, 1s)).empty();) said += line + "\n";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << said;
    EXPECT_NE(said.find("Port " + std::to_string(taken) + " on 127.0.0.1 is taken by another program"),
              std::string::npos)
        << said;
    std::istringstream lines(said);
    for (std::string line; std::getline(lines, line);)
        EXPECT_TRUE(line.rfind("CorvaneSvc: ", 0) == 0 || line.rfind("  ", 0) == 0) << "not the service's: " << line;
}

// Ctrl+C in the terminal reaches the launcher, the window and the service
// alike: the window ends cleanly, the launcher with its status, and the
// service ending on the way is no news for the terminal.
TEST_F(CorvaneUiRoad, ControlCOfTheLauncherEndsItQuietlyWithTheWindowsStatus) {
    // A group of its own, as a terminal's foreground job is.
    Child launcher = Keep(Spawn({"setsid", "bash", "-c", "exec 2>&1; exec bash \"$0\" \"$1\" \"$2\"", CORVANE_LAUNCHER,
                                 CORVANE_SERVICE_PROGRAM, CORVANE_UI_PROGRAM}));
    std::optional<uint32_t> ui;
    ASSERT_TRUE(WaitUntil([&] { return (ui = FindFlockHolder(GatePath())).has_value(); }, 60s))
        << "CorvaneUI came up holding the gate";
    ASSERT_FALSE(WaitForWindows(static_cast<pid_t>(*ui)).empty());
    ASSERT_EQ(::kill(-launcher.pid, SIGINT), 0);
    std::string said;
    int status = 0;
    const bool ended = WaitUntil(
        [&] {
            for (std::string line; !(line = ReadLine(launcher.out, 1s)).empty();) said += line + "\n";
            return ::waitpid(launcher.pid, &status, WNOHANG) == launcher.pid;
        },
        60s);
    ASSERT_TRUE(ended) << said;
    for (std::string line; !(line = ReadLine(launcher.out, 1s)).empty();) said += line + "\n";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;
    EXPECT_EQ(said.find("while the window is open"), std::string::npos) << said;
    EXPECT_FALSE(Accepts(proxyPort)) << "the service it started was stopped";
}

TEST_F(CorvaneUiRoad, WithoutTheServiceTheProgramSaysSoAndFails) {
    Child ui = StartUi();
    std::vector<Window> box = WaitForWindows(ui.pid);
    ASSERT_FALSE(box.empty()) << "the service-not-running box";
    EXPECT_EQ(x11_.TitleOf(box[0]), "Corvane");
    EXPECT_EQ(CloseAndWait(ui.pid, 30s), 1);

    // A stop signal ends the box as Cancel, and the start with it.
    Child stopped = StartUi();
    ASSERT_FALSE(WaitForWindows(stopped.pid).empty());
    ::kill(stopped.pid, SIGTERM);
    EXPECT_EQ(WaitChild(stopped.pid, 30s), 1);
}

// Started before its service, the program's box says that no service runs
// and how to start the user's own by its full path (no PATH holds it); the
// service started while the box shows is taken up: the box goes, and the
// frame comes up holding the capture.
TEST_F(CorvaneUiRoad, TheBoxOfAWindowStartedFirstNamesTheServiceAndTakesItUpWhenItComes) {
    const std::filesystem::path probeFolder = dir / "probe";
    std::filesystem::create_directories(probeFolder);
    test::ScopedEnv probeEnv("CORVANE_UI_PROBE", probeFolder.string());
    Child ui = StartUi();
    test::UiProbeClient probe(probeFolder);
    const std::optional<test::UiState::Dialog> shown = WaitForBox(probe, ui.pid);
    ASSERT_TRUE(shown) << "the program showed no box";
    const test::UiState::Dialog& box = *shown;
    EXPECT_EQ(box.text, "The Corvane service is not running.") << box.whole;
    const std::string service = std::filesystem::weakly_canonical(CORVANE_SERVICE_PROGRAM).string();
    EXPECT_NE(box.whole.find("'" + service + "' /run"), std::string::npos) << box.whole;

    ASSERT_TRUE(StartService());
    EXPECT_TRUE(WaitUntil([&] { return HoldsGate(ui.pid); }, 60s * test::WaitScale())) << "the window never took the service up";
    const std::vector<Window> windows = WaitForWindows(ui.pid);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(x11_.TitleOf(windows[0]), "Corvane");
    std::optional<test::UiState> state;
    EXPECT_TRUE(WaitUntil(
        [&] {
            state = probe.Ask({}, 5s, [&] { return ::kill(ui.pid, 0) != 0; });
            // The box is gone; the first start's guide may come over the frame.
            return state && state->store >= 0 &&
                   std::none_of(state->dialogs.begin(), state->dialogs.end(),
                                [](const test::UiState::Dialog& d) { return d.kind == "box"; });
        },
        60s * test::WaitScale()))
        << "the box still shows over the frame";
    EXPECT_EQ(CloseAndWait(ui.pid, 30s), 0);
}

// Started before its service, the program's box waits for one. A service
// started then on a port another program holds makes its objects, says why
// and ends with 1: the window does not take it up; its box stays and says
// the service's own words. A service that listens after that is taken up.
TEST_F(CorvaneUiRoad, TheBoxOfAWindowStartedFirstSaysWhyAServiceThatNeverListenedEnded) {
    const std::filesystem::path probeFolder = dir / "probe";
    std::filesystem::create_directories(probeFolder);
    test::ScopedEnv probeEnv("CORVANE_UI_PROBE", probeFolder.string());
    Child ui = StartUi();
    test::UiProbeClient probe(probeFolder);
    const auto dead = [&] { return ::kill(ui.pid, 0) != 0; };
    const std::optional<test::UiState::Dialog> first = WaitForBox(probe, ui.pid);
    ASSERT_TRUE(first) << "the program showed no box";
    EXPECT_EQ(first->text, "The Corvane service is not running.") << first->whole;

    uint16_t taken = 0;
    const int holder = test::ListenOnLoopback(taken);
    ASSERT_GE(holder, 0);
    const ProgramResult failed = RunProgram({"bash", "-c", "exec 2>&1; exec \"$0\" \"$@\"", CORVANE_SERVICE_PROGRAM,
                                             "/run", "--port", std::to_string(taken)},
                                            60s);
    const std::string words = "Port " + std::to_string(taken) + " on 127.0.0.1 is taken by another program";
    EXPECT_EQ(failed.code, 1) << failed.out;
    ASSERT_NE(failed.out.find(words), std::string::npos) << failed.out;

    // The box says it within a few of its looks, and the window holds nothing.
    std::optional<test::UiState> state;
    EXPECT_TRUE(WaitUntil(
        [&] {
            state = probe.Ask({}, 5s, dead);
            return state && state->dialogs.size() == 1 && state->dialogs[0].whole.find(words) != std::string::npos;
        },
        30s * test::WaitScale()))
        << "the box says: " << (state && !state->dialogs.empty() ? state->dialogs[0].whole : std::string("nothing"));
    EXPECT_FALSE(HoldsGate(ui.pid)) << "the window took up a service that never listened";
    EXPECT_EQ(x11_.WindowsOf(ui.pid).size(), 1u) << "a frame came up beside the box";
    ::close(holder);

    ASSERT_TRUE(StartService());
    EXPECT_TRUE(WaitUntil([&] { return HoldsGate(ui.pid); }, 60s * test::WaitScale())) << "the window never took the service up";
    EXPECT_TRUE(WaitUntil(
        [&] {
            state = probe.Ask({}, 5s, dead);
            // The box is gone; the first start's guide may come over the frame.
            return state && state->store >= 0 &&
                   std::none_of(state->dialogs.begin(), state->dialogs.end(),
                                [](const test::UiState::Dialog& d) { return d.kind == "box"; });
        },
        60s * test::WaitScale()))
        << "the box still shows over the frame";
    EXPECT_EQ(CloseAndWait(ui.pid, 30s), 0);
}

// Beside the installed service a user outside its group finds its folder
// closed: the program's box says that the installed service is for its
// group's members and how to join (the system mode page's usermod line), not that no
// service runs, and its OK ends the start.
TEST_F(CorvaneUiRoad, AUserOutsideTheInstalledServicesGroupIsToldHowToJoinIt) {
    const bool root = ::geteuid() == 0;
    const std::string machine = dir / "machine", home = dir / "outsider";
    test::ScopedEnv noIpc("CORVANE_IPC_DIR", std::nullopt);
    test::ScopedEnv noData("CORVANE_DATA_DIR", std::nullopt);
    test::ScopedEnv installedRoot("CORVANE_SYSTEM_ROOT", machine);
    // The installed service's folder: root's and its group's alone.
    std::filesystem::create_directories(machine + "/run/corvane");
    for (const std::string& open : {dir.path(), machine, machine + "/run"}) ASSERT_EQ(::chmod(open.c_str(), 0755), 0);
    ASSERT_EQ(::chmod((machine + "/run/corvane").c_str(), root ? 0750 : 0), 0);
    for (const char* sub : {"/run", "/data", "/config", "/registry", "/logs", "/probe"})
        std::filesystem::create_directories(home + sub);
    // Root runs the program as nobody, a user of no group of the service's.
    std::vector<std::string> argv;
    if (root) {
        ASSERT_EQ(RunProgram({"chown", "-R", "65534:65534", home}).code, 0);
        argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    }
    for (const std::string& a :
         {std::string("env"), std::string("-u"), std::string("CORVANE_MODE"), "HOME=" + home,
          "XDG_RUNTIME_DIR=" + home + "/run", "XDG_DATA_HOME=" + home + "/data", "XDG_CONFIG_HOME=" + home + "/config",
          "XDG_STATE_HOME=" + home + "/config", "XDG_CACHE_HOME=" + home + "/config",
          "CORVANE_REGISTRY_USER_DIR=" + home + "/registry", "CORVANE_LOG_DIR=" + home + "/logs",
          "CORVANE_UI_PROBE=" + home + "/probe", std::string(CORVANE_UI_PROGRAM)})
        argv.push_back(a);
    Child ui = Keep(Spawn(argv));

    test::UiProbeClient probe(home + "/probe");
    const std::optional<test::UiState::Dialog> shown = WaitForBox(probe, ui.pid);
    ASSERT_TRUE(shown) << "the program showed no box";
    const test::UiState::Dialog& box = *shown;
    EXPECT_EQ(box.kind, "box");
    EXPECT_EQ(box.title, "Corvane");
    EXPECT_EQ(box.text,
              "The installed Corvane service is for root and the members of the group corvane only, and this user is "
              "not one of them.")
        << "the box says: " << box.text;
    const std::string join =
        "sudo usermod -aG corvane " + AccountName(root ? 65534 : ::getuid()).value_or("USER") + ", then";
    EXPECT_NE(box.whole.find(join), std::string::npos) << box.whole;
    EXPECT_EQ(box.whole.find("CorvaneSvc /run"), std::string::npos) << box.whole;
    EXPECT_EQ(CloseAndWait(ui.pid, 30s), 1);
}

// Beside the installed service, whose objects are in the system mode's place
// and whose root certificate is under its own data folder, the program works
// with that service's certificate: once it is there no bar asks to install
// it; when it is not, the bar does. An MCP client's diagnose_capture through
// the real bridge says the same each time.
TEST_F(CorvaneUiRoad, BesideTheInstalledServiceTheProgramSeesThatServicesCertificate) {
    test::ScopedEnv noIpc("CORVANE_IPC_DIR", std::nullopt);
    test::ScopedEnv noData("CORVANE_DATA_DIR", std::nullopt);
    test::ScopedEnv installedRoot("CORVANE_SYSTEM_ROOT", dir / "machine");
    test::ScopedEnv userRuntime("XDG_RUNTIME_DIR", dir / "user-run");
    test::ScopedEnv userData("XDG_DATA_HOME", dir / "user-data");
    // No other bar competes with the certificate's.
    SetProfile("AskMissedFeatures", RegistryValue::Dword(1));
    SetProfile("SurveyShown", RegistryValue::Dword(1));
    // MCP on, for the bridge that asks the program about the certificate.
    ASSERT_TRUE(
        Registry::ForHive(Hive::CurrentUser).Set(kMcpSettingsKey, kMcpEnabledValue, RegistryValue::Dword(1)).ok());

    // The installed service's objects, where it makes them, with readers that
    // keep the inbound channels free as it does.
    struct Drop final : IIPCObserver {
        void OnMessage(IpcBuffer&) override {}
    } commands, settings;
    IPCControllerServer service;
    ASSERT_TRUE(service.Create(IpcPlace::ForMode(RunMode::System)));
    ASSERT_EQ(service.place().folder(), dir / "machine/run/corvane");
    // A window takes up only a service whose proxy listens.
    ASSERT_TRUE(service.MarkListening());
    service.StartObserver(kIpcEngineCommandChannel, commands);
    service.StartObserver(kIpcSettingsChannel, settings);
    IPCControllerClient engine;
    ASSERT_TRUE(engine.Connect(IpcPlace::ForMode(RunMode::System)));
    const std::string certificate = GetRootCertificateFilePath(RunMode::System);
    ASSERT_EQ(certificate, dir / "machine/var/lib/corvane/Cert/SSL/CORVANE CA for DEBUG ONLY 3.cer");
    std::filesystem::create_directories(std::filesystem::path(certificate).parent_path());
    ASSERT_EQ(RunProgram({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                          "-nodes", "-days", "1", "-subj", "/CN=CORVANE CA for DEBUG ONLY 3", "-keyout",
                          dir / "installed.key", "-outform", "der", "-out", certificate})
                  .code,
              0);
    ASSERT_FALSE(RootCertificateFileExists(RunMode::Embedded)) << "the user's own folder holds no certificate";

    // The first start: the wizard's close shows the start's bar (if any) and
    // lets capture run, which relabels the ribbon's capture button at the
    // frame's top left; once that corner has changed and the frame is drawn
    // the start's bar is up or will not come.
    PointerAway();
    Child ui = StartUi();
    const Window frame = WaitForWindowTitled(ui.pid, "Corvane");
    ASSERT_NE(frame, 0u);
    auto corner = [&] {
        int width = 0;
        const std::vector<uint32_t> pixels = x11_.Pixels(frame, &width);
        std::vector<uint32_t> out;
        for (size_t row = 0; width > 0 && row < 30 && (row + 1) * width <= pixels.size(); ++row)
            out.insert(out.end(), pixels.begin() + row * width, pixels.begin() + row * width + 130);
        return out;
    };
    std::vector<uint32_t> paused;
    ASSERT_TRUE(WaitUntil(
        [&] {
            std::vector<uint32_t> now = corner();
            const bool drawn = !now.empty() && now == paused &&
                               std::any_of(now.begin(), now.end(), [&](uint32_t p) { return p != now.front(); });
            paused = std::move(now);
            return drawn;
        },
        30s));
    ASSERT_TRUE(CloseWizard(ui.pid));
    std::vector<uint32_t> before;
    ASSERT_TRUE(WaitUntil(
        [&] {
            std::vector<uint32_t> now = x11_.Pixels(frame);
            const bool settled = !now.empty() && now == before && corner() != paused;
            before = std::move(now);
            return settled;
        },
        30s))
        << "capture never started after the wizard";
    const std::string withCertificate = KeepRootScreenshot("installed-service-certificate-found");
    EXPECT_FALSE(ShowsMessageBar(frame)) << "a bar asks to install the certificate: " << withCertificate;
    // An MCP client asking the running program through the bridge hears the same.
    const Json::Value found = DiagnoseThroughTheBridge();
    EXPECT_TRUE(found["sslCertificateInstalled"].isBool()) << ToCompactJson(found);
    EXPECT_TRUE(found["sslCertificateInstalled"].asBool()) << ToCompactJson(found);
    EXPECT_EQ(CloseAndWait(ui.pid, 60s), 0);

    // Without the installed service's certificate the same start asks for it.
    ASSERT_EQ(::unlink(certificate.c_str()), 0);
    Child again = StartUi();
    std::vector<Window> windows = WaitForWindows(again.pid);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_TRUE(WaitUntil([&] { return ShowsMessageBar(windows[0]); }, 30s))
        << "no certificate bar: " << KeepRootScreenshot("installed-service-certificate-missing");
    (void)KeepRootScreenshot("installed-service-certificate-missing");
    const Json::Value missing = DiagnoseThroughTheBridge();
    EXPECT_TRUE(missing["sslCertificateInstalled"].isBool()) << ToCompactJson(missing);
    EXPECT_FALSE(missing["sslCertificateInstalled"].asBool()) << ToCompactJson(missing);
    EXPECT_EQ(CloseAndWait(again.pid, 60s), 0);
    engine.Disconnect();
    service.Close();
}

}  // namespace
}  // namespace corvane::e2e
