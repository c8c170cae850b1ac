// A soak of the desktop program as a user meets it: the sanitizer-built
// CorvaneUI started beside the real service (CorvaneSvc /run) with folders of
// its own, live traffic of every kind through the proxy from threads of its
// own, and a seeded random user who acts only through the display's input at
// the places the widgets are drawn: clicks with and without Shift and Ctrl,
// keys, the grid's header, the quick filter, the main and detail tabs, the
// pane groups' tabs, the ribbon, bookmarks, a row menu's filter rule that
// prunes the session, loads and imports of files that carry real timers
// followed by Start Capture, each beside a long live event stream, a request
// composed and sent from the composer, an export through the menu and the
// file picker, and an auto-responder rule added in its editor whose answer a
// live request then gets. The memory guard's box is met as a user meets it:
// it is answered, the traffic cleared and capture started again.
//
// Across the whole run a developer's page reloads one gzip bundle of 8 MiB
// through the proxy every two seconds, three reloads of four over the one
// connection it keeps alive: at the end every reload still in the session is
// clicked in the grid and reads decoded in the response's Content tab, so a
// bound on what one connection or one server may have decoded, met after a
// few reloads, fails the run. In the middle of the run the window is closed
// as a user closes it and started again beside the same service: the rules
// the run added are still listed and still answer, and no box says they were
// not applied. One seed in four ends the run with a stop signal while a menu
// is open: the program ends by itself within the bound.
//
// A load or an import that did not happen (the toolkit's picker did not take
// the file) is tried again and fails the run when it never happens;
// a load is the run's first action and the replays come again every four
// actions, two loads to one import, so every run, a minute long too, replays
// files. The rule editor comes early in every run and every sixteen actions
// after. The two actions after each replay's first follow are the kinds the
// run has not yet done, so a run of a quarter of an hour does every kind.
//
// A widget is pressed once it was painted, and pressed again only when its
// own count of the presses that reached it (the probe's) did not grow: the
// display never delivered the press. A press the widget got that changed
// nothing fails the run, and so does an action that did nothing. The run
// ends by printing what it really did: the loads and imports replayed, the
// requests composed, the exports written, the rules added, the memory
// guard's boxes answered, and each kind of action, how often it was drawn and
// how often it was proven to have happened; a kind drawn that never happened
// fails the run, and a run of ten minutes or more must have done every kind.
//
// After every action: no sanitizer report, the program alive, the grids
// holding every record of the store, and every pane group showing the page
// its selected tab names; after a load or an import and Start Capture, a new
// live request becomes a row, and the live stream beside it keeps its own. Where the widgets are and what the window
// holds is read through the program's read-only probe (CORVANE_UI_PROBE).
//
//   CORVANE_SOAK_ACTIONS  how many actions the user makes; the run fails
//                         when its time bound (CORVANE_SOAK_SECONDS, else
//                         300 s times the suite's wait scale) ends it first.
//                         A count, not a time, so a loaded machine's run
//                         does as much as a quiet one's.
//   CORVANE_SOAK_SECONDS  without a count: how long the user acts (default 60)
//   CORVANE_SOAK_SEED     the seed; the same seed chooses the same actions
//                         (default: from the clock). The seed and every
//                         action are printed, one line each.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "e2e/ServiceRoad.h"
#include "platform/registry/Registry.h"
#include "transfer/ArchiveFixtures.h"
#include "ui/model/SessionFile.h"
#include "ui/model/capture/TransactionStore.h"
#include "ui/toolkit/AppHelpers.h"
#include "ui/toolkit/ProfileStore.h"
// Before the X11 headers, whose macros clash with the product's names.
#include "support/UiProbeClient.h"
#include "support/X11Windows.h"

namespace corvane::e2e {
namespace {

constexpr char kPython[] = "/usr/bin/python3";
constexpr uint64_t kBigBody = 20u << 20;  // 20 MiB

// Commands of the ribbon, by their number in the command table.
constexpr int kStart = 32831, kStop = 32832, kClear = 32783, kLoadSession = 32838, kPanes = 32854;
// The ribbon's layout with the lists over the detail panes, as wide as the window.
constexpr int kBottomLayout = 32792;
constexpr int kHomePage = 130;
// The left pane's Export/Import button and its import entries.
constexpr int kExportImportButton = 10;
constexpr int kImportHar = 33613, kImportSaz = 33614;
// The left pane's composer button; the composer's address field and Send
// button (window ids of its form).
constexpr int kComposerButton = 0;
constexpr int kComposerUrlId = 2003, kComposerSendId = 1030;
// The Export/Import menu's Export submenu (the first submenu) and its JSON
// entry (the second).
constexpr int kExportSubmenu = 0;
// Tries of a load or an import whose file was not taken.
constexpr int kLoadTries = 3;
// Presses on one widget the display never delivered to it before the run
// fails: each is pressed again only when the widget counted no press.
constexpr int kPressTries = 4;
// A replay comes at the first action and every this many after: two loads of
// a session file, then an import (a SAZ and a HAR in turn). A load is the
// slowest action, and the run is there to replay many of them.
constexpr uint64_t kLoadEvery = 4;
// The rule editor's action comes at this step of every run and every this
// many steps after (and at random besides): a long run adds rules again and
// again through the same list.
constexpr uint64_t kRuleEditorStep = 2, kRuleEvery = 16;
// The auto responder's list (a ribbon command that shows its pane), the list
// and the editor's fields by their window names, and the status the rules
// answer with (the origin answers their paths with 404).
constexpr int kShowAutoResponder = 32845;
constexpr char kResponderRules[] = "AutoResponderRules";
constexpr char kResponderEditor[] = "AutoResponderEditor";
constexpr char kRuleStatus[] = "203 Soak Rule";
constexpr char kRuleStatusCode[] = "203";
// The memory guard's box, by its first line.
constexpr char kMemoryGuardText[] = "Capture was paused to keep Corvane from running out of memory.";
// Ribbon commands the user clicks at random: capture, clear, editing, the
// panes of every kind (enough of them to overflow a pane group), layout and
// theme. Those that leave the program (web pages, the manual), ask for a
// file or install a certificate are not among them.
constexpr int kRandomRibbonCommands[] = {kStart, kStop,  kClear, 57634, 32809, 33366, 59395, 59396, 32851,
                                         32906,  32901,  32907,  32900, 33460, 33375, 32845, 32830, 32841,
                                         32829,  32893,  33354,  32828, 32792, 32793, 32806, 32808, kPanes};
// The kinds of action the user draws, by their number in the soak's choice.
// The last two are not drawn at random: the window's restart comes once in
// the middle of every run, and the stop under a menu ends one run in four.
constexpr int kKinds = 24;
constexpr int kRestartKind = 22, kStopUnderMenuKind = 23;
constexpr const char* kKindNames[kKinds] = {
    "click row",   "shift+click row", "ctrl+click row", "move key",       "Delete",          "Ctrl+L",
    "header click", "quick filter",   "main tab",       "detail tab",     "pane tab",        "ribbon",
    "F2",           "load or import", "filter rule",    "clear button",   "capture button",  "select all",
    "composer",     "click and ctrl+click", "export",    "auto responder rule", "window restart",
    "stop under a menu"};
// The seeds whose run ends with a stop under a menu: one in this many.
constexpr uint64_t kStopUnderMenuEvery = 4;
// The two actions after a replay's and the one after it are the next kind
// not yet proven to have happened in the run, in this order (the composer and
// the export first, so that a minute's run has them too), until every kind
// has: a run of a quarter of an hour does every kind, and a run this long
// must have done every one.
constexpr uint64_t kOwedFrom = 2;
constexpr int kOwedOrder[] = {18, 20, 14, 11, 6, 7, 8, 9, 10, 12, 15, 16, 17, 19, 0, 1, 2, 3, 4, 5, 21, 13};
static_assert(std::size(kOwedOrder) == kRestartKind);
constexpr uint64_t kEveryKindSeconds = 600;
// A run to a count of actions ends at the latest after this long (times the
// suite's wait scale): far past what a loaded machine takes for it.
constexpr uint64_t kActionsBoundSeconds = 300;
// The steps an owed kind that had nothing to act on waits before it is owed again.
constexpr uint64_t kOwedAfterNothing = 8;
// The bundle a developer's page reloads through the proxy across the run,
// by its address (each reload asks ?v=N), one reload begun every this long
// (or when the last one ended), three of four over the one connection the
// page keeps alive and the fourth over a connection of its own, as a browser
// does. The bundle is 8 MiB decoded, so a minute's run carries more than
// 64 MiB inflated over the kept connection, and a long run hundreds of
// megabytes from the one server.
constexpr char kBundlePath[] = "/bundle/app.js";
// The reloads in a row the kept connection carries at least by the end: on a
// machine so loaded that the run made fewer, the last ones come before the
// end's check (80 MiB inflated over one connection).
constexpr uint64_t kKeptRunAtLeast = 10;
constexpr auto kBundleEvery = 2s;
constexpr uint64_t kBundleNewEvery = 4;
// What the response view's Content tab shows of a body this large: its first
// bytes (and a notice after them that the rest is not shown).
constexpr size_t kShownBodyBytes = 2097152;
// What the Content tab says above a response that capture paused part-way,
// and in place of one whose answer came while capture was paused.
constexpr char kPausedPartsNote[] = "The response body was not kept whole: parts of it came while capture was paused.";
constexpr char kPausedAnswerNote[] = "The response was not kept: it came while capture was paused.";
constexpr int kContentTab = 1002;
// Texts typed into the quick filter ("" clears it).
const char* const kFilterTexts[] = {"", "hello", "127.0.0.1", "gzip", "zzz-none", "", "", "ws", "json"};
// What the row menu's rule by path may take away: never the live check's own path.
constexpr char kLivePath[] = "/soak-live-";

uint64_t EnvNumber(const char* name, uint64_t fallback) {
    const char* text = std::getenv(name);
    if (!text || !*text) return fallback;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    return end && *end == '\0' ? value : fallback;
}

// One line of the soak's log, with the seconds since the run began.
void Say(const std::string& line) {
    static const auto began = std::chrono::steady_clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    char at[32];
    std::snprintf(at, sizeof at, "%7.2f", static_cast<double>(ms.count()) / 1000.0);
    std::cout << "soak " << at << ": " << line << std::endl;
}

// Milliseconds since this machine started.
int64_t UptimeMs() {
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

class SoakRoad : public ServiceRoad {
protected:
    void SetUp() override {
        ServiceRoad::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!x11_.ok()) GTEST_SKIP() << "no X display";
        for (const char* program : {"curl", kPython, "xdotool", "xclip"})
            if (!ProgramExists(program)) GTEST_SKIP() << program << " is not installed (scripts/setup installs it)";
        probeDir_ = dir / "probe";
        sanitizerDir_ = dir / "sanitizer";
        std::filesystem::create_directories(probeDir_);
        std::filesystem::create_directories(sanitizerDir_);
        // Every program of the road writes its sanitizer report into a file
        // of its own there, which the soak reads after every action.
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
            const char* old = std::getenv(name);
            std::string value = old && *old ? std::string(old) + ":" : std::string();
            value += "log_path=" + sanitizerDir_ + "/report";
            env_.push_back(std::make_unique<test::ScopedEnv>(name, value));
        }
        env_.push_back(std::make_unique<test::ScopedEnv>("CORVANE_UI_PROBE", probeDir_));
        probe_ = test::UiProbeClient(probeDir_);
        // A later start of this version: no welcome wizard in the way.
        Registry user = Registry::ForHive(Hive::CurrentUser);
        ASSERT_TRUE(user.Set(kProfileKey, "FirstRun", RegistryValue::Dword(0)).ok());
        ASSERT_TRUE(user.Set(kProfileKey, "AppVer", RegistryValue::String(GetAppVersionText())).ok());

        ASSERT_TRUE(StartService());
        rootPem = dir / "root.pem";
        ASSERT_TRUE(WaitUntil([&] { return ::access(GetRootCertificateFilePath(RunMode::Embedded).c_str(), R_OK) == 0; },
                              30s));
        ASSERT_EQ(RunProgram({"openssl", "x509", "-inform", "der", "-in",
                              GetRootCertificateFilePath(RunMode::Embedded), "-out", rootPem})
                      .code,
                  0);
        Child origin = Keep(Spawn({kPython, CORVANE_ORIGIN_SERVER, "--cert", originCert, "--key", originKey}));
        unsigned h = 0, hs = 0, h2 = 0;
        ASSERT_EQ(std::sscanf(ReadLine(origin.out, 30s).c_str(), "ports %u %u %u", &h, &hs, &h2), 3);
        http_ = static_cast<uint16_t>(h);
        https_ = static_cast<uint16_t>(hs);
        h2_ = static_cast<uint16_t>(h2);
        grpc_ = StartPeer({kPython, CORVANE_STREAMING_PEERS, "grpc-serve", "h2c"}).port;
        latin1Body_ = dir / "latin1.bin";
        std::ofstream(latin1Body_, std::ios::binary) << std::string("caf\xE9 \0na\xEFve\0\xFF", 14);
        MakeFixtures();
        if (HasFatalFailure()) return;

        StartWindow();
    }

    // A live request to a rule's address gets the rule's status within
    // `bound`. The rules reach the service a moment after the save, so the
    // request is sent again until it does (capture started again when the
    // memory guard or a user's click paused it); `answer` is the last status.
    bool RuleAnswers(const std::string& url, std::string& answer, std::chrono::seconds bound) {
        return WaitUntil(
            [&] {
                if (HasFailure()) return true;
                if (Look().paused) StartCapture();
                SettleDialogs();
                AfterMemoryGuard();
                answer = RunProgram(CurlArgs({"-w", "%{http_code}", url})).out;
                if (answer == kRuleStatusCode) return true;
                std::this_thread::sleep_for(300ms);
                return false;
            },
            bound);
    }

    // The window started beside the service, up once its frame is on the
    // display and its probe answers.
    void StartWindow() {
        ui_ = Keep(Spawn({CORVANE_UI_PROGRAM}));
        uiEnded_ = false;
        uiStatus_ = 0;
        frame_ = 0;
        ASSERT_TRUE(WaitUntil(
            [&] {
                for (Window w : x11_.WindowsOf(ui_.pid))
                    if (x11_.TitleOf(w) == "Corvane") frame_ = w;
                return frame_ != 0 || !UiAlive();
            },
            120s) && frame_ != 0)
            << "CorvaneUI showed no window (" << (UiAlive() ? "running" : "ended") << ")";
        std::optional<test::UiState> state;
        ASSERT_TRUE(WaitUntil(
            [&] {
                state = probe_.Ask({}, 5s);
                return state && state->captureControl && !state->ribbonTabs.empty();
            },
            120s))
            << "the window's probe never answered";
    }

    void TearDown() override {
        StopBundleReloads();
        StopTraffic();
        ServiceRoad::TearDown();
    }

    // --- fixtures: files that carry real timers ---------------------------------------

    void MakeFixtures() {
        archives_ = std::make_unique<test::ArchiveFolder>();
        // A SAZ whose sessions carry their timers, as a capture saved on
        // another machine on a real day does.
        const auto metadata = [](const char* day) {
            return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Session SID=\"1\" BitFlags=\"0\">\r\n"
                               "  <SessionTimers ClientConnected=\"") +
                   day + "T10:00:00.0000000Z\" ClientBeginRequest=\"" + day +
                   "T10:00:00.0100000Z\" ClientDoneRequest=\"" + day + "T10:00:00.0200000Z\" ServerConnected=\"" +
                   day + "T10:00:00.0300000Z\" ClientBeginResponse=\"" + day +
                   "T10:00:00.0400000Z\" ClientDoneResponse=\"" + day + "T10:00:00.0500000Z\" />\r\n"
                   "  <SessionFlags />\r\n</Session>";
        };
        ASSERT_TRUE(test::MakeArchiveOf(
            *archives_, "timed.saz",
            {{"raw/01_c.txt", "GET http://saz.test/one HTTP/1.1\r\nHost: saz.test\r\n\r\n"},
             {"raw/01_s.txt", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"},
             {"raw/01_m.xml", metadata("2026-12-14")},
             {"raw/02_c.txt", "GET http://saz.test/two HTTP/1.1\r\nHost: saz.test\r\n\r\n"},
             {"raw/02_s.txt", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"},
             {"raw/02_m.xml", metadata("2025-03-01")}}));
        sazPath_ = archives_->File("timed.saz");
        harPath_ = CORVANE_HAR_FIXTURE;
        // A session saved on a machine that had run a month longer than this one.
        TransactionList list;
        const int64_t later = UptimeMs() + 30ll * 24 * 3600 * 1000;
        for (uint32_t n = 1; n <= 3; ++n) {
            auto t = std::make_unique<HttpTransaction>();
            t->Id = n;
            t->Url = "http://long.test/run/" + std::to_string(n);
            t->Request.HeaderText = "GET /run/" + std::to_string(n) + " HTTP/1.1\r\nHost: long.test\r\n\r\n";
            t->Response.HeaderText = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
            t->StatusCode = "200";
            const int64_t at = later + n * 1000;
            t->Timings = TransactionTimings{at, at + 1, at + 2, at + 3, at + 4, at + 5, 0, 0};
            list.push_back(std::move(t));
        }
        sessionPath_ = dir / "long-running.xml";
        std::string error;
        ASSERT_TRUE(SaveSessionFile(list, sessionPath_, &error)) << error;
    }

    // --- traffic, from threads of its own ----------------------------------------------

    void StartTraffic(uint64_t seed) {
        for (uint64_t client = 0; client < kTrafficClients; ++client)
            traffic_.emplace_back([this, seed, client] {
                std::mt19937_64 random(seed + client);
                uint64_t n = client;
                while (!stop_.load()) RunOneExchange(random, n += kTrafficClients);
            });
    }
    void StopTraffic() {
        stop_ = true;
        for (std::thread& t : traffic_)
            if (t.joinable()) t.join();
        traffic_.clear();
    }
    static constexpr uint64_t kTrafficClients = 3;

    std::vector<std::string> CurlArgs(std::vector<std::string> extra) const {
        std::vector<std::string> argv = {"curl", "-sS", "-o", "/dev/null", "-x", proxyUrl(), "--cacert", rootPem,
                                         "--max-time", "30"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return argv;
    }

    void RunOneExchange(std::mt19937_64& random, uint64_t n) {
        const std::string origin = "http://127.0.0.1:" + std::to_string(http_);
        const std::string secure = "https://127.0.0.1:" + std::to_string(https_);
        const std::string proxyPortText = std::to_string(proxyPort);
        const std::string number = std::to_string(n);
        switch (random() % 12) {
            case 0: RunProgram(CurlArgs({"--compressed", origin + "/gzip?" + number})); break;
            case 1: RunProgram(CurlArgs({secure + "/hello?" + number})); break;
            case 2:
                // The big body now and then: it is the slow one.
                if (n % 4 < 2) RunProgram(CurlArgs({origin + "/big/" + std::to_string(kBigBody)}));
                else RunProgram(CurlArgs({origin + "/data.json"}));
                break;
            case 3:
                RunProgram(CurlArgs({"--data-binary", "@" + latin1Body_, "-H", "X-Latin1: caf\xE9 na\xEFve",
                                     origin + "/latin1"}));
                break;
            case 4: RunProgram(CurlArgs({origin + "/broken"})); break;
            case 5: RunProgram(CurlArgs({origin + "/close?" + number})); break;
            case 6: RunProgram(CurlArgs({"http://127.0.0.1:1/refused"})); break;
            case 7: RunProgram(CurlArgs({origin + "/events"})); break;
            case 8: RunProgram({kPython, CORVANE_ORIGIN_SERVER, "--ws-client", proxyPortText, std::to_string(http_)}, 30s); break;
            case 9:
                if (h2_) RunProgram(CurlArgs({"--http2", "https://127.0.0.1:" + std::to_string(h2_) + "/h2?" + number}));
                break;
            case 10:
                if (h2_) RunProgram({kPython, CORVANE_ORIGIN_SERVER, "--ws2-client", proxyPortText, std::to_string(h2_), rootPem}, 30s);
                break;
            case 11:
                if (grpc_) RunProgram({kPython, CORVANE_STREAMING_PEERS, "grpc-client", proxyPortText, std::to_string(grpc_), "h2c"}, 30s);
                break;
        }
    }

    // --- the bundle a developer's page reloads -----------------------------------------

    // A client of the origin that reloads its bundle through the proxy, from
    // a thread of its own every kBundleEvery until the run's end.
    void StartBundleReloads() {
        bundleClient_ = Keep(Spawn({kPython, CORVANE_ORIGIN_SERVER, "--bundle-client", std::to_string(proxyPort),
                                    std::to_string(http_)}));
        bundleThread_ = std::thread([this] {
            while (!stop_.load() && !bundleStop_.load()) {
                const auto next = std::chrono::steady_clock::now() + kBundleEvery;
                ReloadBundle(bundleReloads_ % kBundleNewEvery != kBundleNewEvery - 1);
                while (std::chrono::steady_clock::now() < next && !stop_.load() && !bundleStop_.load())
                    std::this_thread::sleep_for(100ms);
            }
        });
    }
    void StopBundleReloads() {
        bundleStop_ = true;
        if (bundleThread_.joinable()) bundleThread_.join();
    }
    // One reload, over the kept-alive connection or a new one; the number of
    // the reload once the proxy answered it with the whole bundle, else 0
    // (its answer kept for the run's failure).
    uint64_t ReloadBundle(bool keep) {
        const uint64_t n = ++bundleReloads_;
        const std::string line = (keep ? "keep " : "new ") + std::to_string(n) + "\n";
        const auto began = std::chrono::steady_clock::now();
        if (::write(bundleClient_.in, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 0;
        const std::string answer = ReadLine(bundleClient_.out, 120s * test::WaitScale());
        {
            std::lock_guard<std::mutex> lock(bundleMutex_);
            reloadSpans_.push_back({began, std::chrono::steady_clock::now()});
        }
        unsigned status = 0, reused = 0;
        unsigned long long wire = 0;
        if (std::sscanf(answer.c_str(), "ok %u %llu %u", &status, &wire, &reused) == 3) {
            ++(keep ? bundleKept_ : bundleNew_);
            // The kept connection's reloads in a row (it starts again when
            // the proxy closes it).
            if (keep) bundleKeptRun_ = reused ? bundleKeptRun_ + 1 : 1;
            bundleLongestKeptRun_ = std::max(bundleLongestKeptRun_.load(), bundleKeptRun_.load());
            return n;
        }
        std::lock_guard<std::mutex> lock(bundleMutex_);
        if (bundleFailure_.empty()) bundleFailure_ = "reload " + std::to_string(n) + ": " + answer;
        return 0;
    }

    // At the end: every reload of the bundle still in the session reads
    // decoded where a user reads it, each row clicked in the grid (the quick
    // filter narrowed to the bundle) and the response view's Content tab
    // showing the bundle's text with no word that capture kept it as
    // received. One reload more over the kept connection comes first, so the
    // session holds at least the last of the longest road.
    void CheckBundleRows() {
        StopBundleReloads();
        {
            std::lock_guard<std::mutex> lock(bundleMutex_);
            if (!bundleFailure_.empty()) {
                ADD_FAILURE() << "a reload of the bundle through the proxy failed (" << bundleFailure_ << "), seed "
                              << seed_;
                return;
            }
        }
        const std::string bundleFile = dir / "bundle.js";
        const std::string origin = "http://127.0.0.1:" + std::to_string(http_);
        ASSERT_EQ(RunProgram({"curl", "-sS", "--noproxy", "*", "--compressed", "-o", bundleFile, origin + kBundlePath})
                      .code,
                  0);
        const std::string bundle = test::ReadFile(bundleFile);
        ASSERT_GT(bundle.size(), kShownBodyBytes);
        uint64_t hash = 14695981039346656037ull;  // FNV-1a, as the probe hashes
        for (const char c : std::string_view(bundle).substr(0, kShownBodyBytes))
            hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        char hashText[24];
        std::snprintf(hashText, sizeof hashText, "%016llx", static_cast<unsigned long long>(hash));
        std::string head = bundle.substr(0, 160);
        std::replace(head.begin(), head.end(), '\n', ' ');

        SettleDialogs();
        AfterMemoryGuard();
        if (Look().paused) StartCapture();
        if (HasFailure()) return;
        ShowEveryOutgoingRow();
        uint64_t last = 0;
        do {
            last = ReloadBundle(true);
            ASSERT_NE(last, 0u) << "the last reload of the bundle failed (" << bundleFailure_ << "), seed " << seed_;
        } while (bundleKeptRun_.load() < kKeptRunAtLeast);
        Say("bundle: the kept connection carried " + std::to_string(bundleKeptRun_.load()) + " reloads in a row");
        const std::string lastPath = std::string(kBundlePath) + "?v=" + std::to_string(last);
        if (!WaitForRow(lastPath)) {
            if (!HasFailure())
                ADD_FAILURE() << "the last reload of the bundle (" << lastPath << ") never became a row, seed "
                              << seed_ << "\n" << Look().text;
            return;
        }
        // The quick filter narrowed to the bundle's rows, as a user looking
        // for them does.
        test::UiState state = Look();
        if (!QuickFilterInView()) {
            if (!HasFailure())
                ADD_FAILURE() << "no quick filter on the screen, seed " << seed_ << "\n" << Look().text;
            return;
        }
        const std::string query = std::string(kBundlePath).substr(1) + "?v=";
        const long rows = Look({"find " + query}).found;
        // Pasted, as a typed key may reach the box before it has the focus;
        // typed when a paste did not show (a menu the last action left open
        // takes the first click and keys, so Escape goes first).
        bool narrowed = false;
        for (int round = 0; round < 3 && !narrowed && !HasFailure(); ++round) {
            Keys({"Escape"});
            const std::optional<test::ScreenRect> box = QuickFilterInView();
            if (!box) break;
            ClickAt(*box);
            if (round == 0) {
                Paste(query);
                Keys({"ctrl+a", "ctrl+v"});
            } else {
                Keys({"ctrl+a", "BackSpace"});
                Type(query);
            }
            narrowed = WaitUntil(
                [&] {
                    state = Look();
                    return (state.filterText == query && state.grids[0].shown == rows && !state.rows.empty()) ||
                           HasFailure();
                },
                30s);
        }
        if (HasFailure()) return;
        if (!narrowed) {
            KeepScreenOnce("soak-bundle-filter");
            ADD_FAILURE() << "the quick filter '" << query << "' never showed the " << rows
                          << " rows of the bundle, seed " << seed_ << "\n" << state.text;
            return;
        }
        Say("bundle: " + std::to_string(rows) + " of " + std::to_string(bundleReloads_.load()) +
            " reloads are rows (the run's clears, deletes, rules and loads took the rest); each is read");
        // The first row clicked, the next ones reached by Down as a user
        // reading down the list does: the grid keeps the keys while nothing
        // else was clicked, else its focused row is clicked first.
        std::vector<long> read;
        bool gridHasKeys = false;
        long keysBefore = -1;
        int rowClicksAgain = 0;
        for (long row = 0; row < rows && !HasFailure(); ++row) {
            state = Look();
            const long target = row == 0 ? 0 : row - 1;
            if (row == 0 || !gridHasKeys) {
                const auto at = std::find_if(state.rows.begin(), state.rows.end(),
                                             [&](const auto& r) { return r.first == target; });
                if (at == state.rows.end()) {
                    ADD_FAILURE() << "the bundle's row " << target << " is not drawn, seed " << seed_ << "\n"
                                  << state.text;
                    return;
                }
                ClickAt(at->second);
                gridHasKeys = true;
            }
            if (row > 0) {
                keysBefore = Look().keys;
                Keys({"Down"});
            }
            test::UiState shown;
            auto tabClicked = std::chrono::steady_clock::time_point{};
            const std::string ask = "response " + std::to_string(kShownBodyBytes);
            const bool filled = WaitUntil(
                [&] {
                    shown = Look({ask});
                    if (shown.responseSelected != kContentTab && shown.responseTab &&
                        std::chrono::steady_clock::now() - tabClicked > 3s) {
                        ClickAt(*shown.responseTab);
                        tabClicked = std::chrono::steady_clock::now();
                        gridHasKeys = false;
                    }
                    // The tab took the grid's keys before Down: the row
                    // clicked again, then Down.
                    if (row > 0 && !gridHasKeys && shown.responseSelected == kContentTab &&
                        shown.grids[0].focused == row - 1)
                        return true;
                    // A reload still on its way has its row before its
                    // answer: an empty body is waited out.
                    return (shown.grids[0].focused == row && shown.responseSelected == kContentTab &&
                            shown.responseId >= 0 && shown.responseId == shown.responseFocused &&
                            !shown.responseRefilling && shown.responseBytes > 0) ||
                           HasFailure();
                },
                60s);
            if (HasFailure()) return;
            if (row > 0 && !gridHasKeys && shown.grids[0].focused == row - 1 && ++rowClicksAgain <= kPressTries) {
                --row;
                continue;
            }
            if (!filled) {
                ADD_FAILURE() << "the bundle's row " << row << " never showed in the Content tab (the program took "
                              << (row > 0 ? std::to_string(shown.keys - keysBefore) : std::string("no"))
                              << " keys meanwhile), seed " << seed_ << "\n" << shown.text;
                return;
            }
            if (std::find(read.begin(), read.end(), shown.responseId) != read.end()) {
                ADD_FAILURE() << "the bundle's row " << row << " showed transaction " << shown.responseId
                              << " again, seed " << seed_;
                return;
            }
            read.push_back(shown.responseId);
            // A reload under way when capture went off or on says so above
            // the part it kept, which is the bundle's beginning; as many such
            // rows as reloads were under way then, no more.
            const bool partsNoted = shown.responseHead.starts_with(kPausedPartsNote);
            if (partsNoted || shown.responseHead == kPausedAnswerNote) {
                std::string rest =
                    partsNoted ? shown.responseHead.substr(std::string_view(kPausedPartsNote).size()) : std::string();
                rest.erase(0, rest.find_first_not_of(' '));
                const size_t across = ReloadsAcrossCaptureTurns();
                if (++rowsNotedPaused_ <= across && (partsNoted ? !rest.empty() && head.starts_with(rest) : true)) {
                    Say("    row " + std::to_string(row) + " was under way as capture went off or on, and says so");
                    continue;
                }
                KeepScreenOnce("soak-bundle-not-decoded");
                ADD_FAILURE() << "the bundle's row " << row << " (transaction " << shown.responseId
                              << ") says parts of it came while capture was paused, but " << across
                              << " reloads were under way as capture went off or on and " << rowsNotedPaused_
                              << " rows say so; it shows '" << shown.responseHead << "', seed " << seed_;
                return;
            }
            if (shown.responseHash != hashText || shown.responseHead != head ||
                static_cast<size_t>(shown.responseBytes) < kShownBodyBytes) {
                KeepScreenOnce("soak-bundle-not-decoded");
                ADD_FAILURE() << "the bundle's row " << row << " (transaction " << shown.responseId << ", of "
                              << rows << " rows of " << bundleReloads_.load()
                              << " reloads) does not read decoded in the Content tab: it shows "
                              << shown.responseBytes << " bytes beginning '" << shown.responseHead << "', seed "
                              << seed_;
                return;
            }
            ++bundleRowsRead_;
        }
        Say("bundle: " + std::to_string(bundleRowsRead_) + " rows read decoded");
        // What is on the screen stays as a user leaves it: the filter emptied.
        ShowEveryOutgoingRow();
    }

    // --- the display's input -----------------------------------------------------------

    void Xdo(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        RunProgram(args, 30s);
    }
    // A click at a point of the screen, with the modifier keys ("shift",
    // "ctrl") held meanwhile.
    void ClickAt(int x, int y, const std::vector<std::string>& modifiers = {}, int button = 1) {
        std::vector<std::string> args = {"mousemove", std::to_string(x), std::to_string(y)};
        for (const std::string& m : modifiers) args.insert(args.end(), {"keydown", m});
        args.insert(args.end(), {"click", std::to_string(button)});
        for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m) args.insert(args.end(), {"keyup", *m});
        Xdo(args);
    }
    void ClickAt(const test::ScreenRect& r, const std::vector<std::string>& modifiers = {}, int button = 1) {
        ClickAt(r.cx(), r.cy(), modifiers, button);
    }
    void PointAt(const test::ScreenRect& r) { Xdo({"mousemove", std::to_string(r.cx()), std::to_string(r.cy())}); }
    // Keys as xdotool names them ("Delete", "ctrl+l", "shift+Down").
    void Keys(const std::vector<std::string>& keys) {
        std::vector<std::string> args = {"key", "--delay", "40"};
        args.insert(args.end(), keys.begin(), keys.end());
        Xdo(args);
    }
    void Type(const std::string& text) { Xdo({"type", "--delay", "20", text}); }
    // Puts the text on the clipboard (xclip holds it until another takes it).
    // The xclip that holds it takes the clipboard a moment after the one
    // started here ends: until the clipboard gives the text back, a paste
    // would bring what was there before (the last file's name in a picker).
    void Paste(const std::string& text) {
        RunProgram({"sh", "-c", "printf '%s' \"$1\" | xclip -selection clipboard >/dev/null 2>&1", "sh", text}, 30s);
        WaitUntil([&] { return RunProgram({"xclip", "-selection", "clipboard", "-o"}, 30s).out == text; }, 10s);
    }

    // --- the window, read from outside -------------------------------------------------

    test::UiState Look(const std::vector<std::string>& extra = {}) {
        const auto asked = std::chrono::steady_clock::now();
        std::optional<test::UiState> state =
            probe_.Ask(extra, 120s, [&] { return !SanitizerReports().empty() || !UiAlive(); });
        const auto took = std::chrono::steady_clock::now() - asked;
        if (took > 1s)
            Say("    the window answered after " +
                std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()) + " ms");
        if (!state) {
            if (!HasFailure()) FailWithReport("the window did not answer within two minutes (hung?)");
            return test::UiState{};
        }
        NoteCaptureState(state->paused, asked);
        return *state;
    }

    // When capture went off or on again, as closely as the looks tell: from
    // the last look that saw it one way to the first that saw it the other
    // (or from a window's close to its successor's first look). A reload of
    // the bundle under way across such a moment may rightly have a row that
    // says parts of it came while capture was paused.
    using Moment = std::chrono::steady_clock::time_point;
    void NoteCaptureState(bool paused, Moment asked) {
        const Moment now = std::chrono::steady_clock::now();
        std::lock_guard<std::mutex> lock(bundleMutex_);
        if (windowDownSince_) {
            captureTurns_.push_back({*windowDownSince_, now});
            windowDownSince_.reset();
        } else if (lastLook_ && lastLook_->paused != paused) {
            captureTurns_.push_back({lastLook_->at, now});
        }
        lastLook_ = SeenCapture{paused, asked};
    }
    void NoteWindowGoing() {
        std::lock_guard<std::mutex> lock(bundleMutex_);
        if (!windowDownSince_) windowDownSince_ = std::chrono::steady_clock::now();
    }
    // The reloads under way across a moment capture went off or on.
    size_t ReloadsAcrossCaptureTurns() {
        std::lock_guard<std::mutex> lock(bundleMutex_);
        size_t across = 0;
        for (const auto& [began, ended] : reloadSpans_)
            for (const auto& [from, to] : captureTurns_)
                if (began <= to && from <= ended) {
                    ++across;
                    break;
                }
        return across;
    }

    // What the display shows, kept as "<artefacts>/<name>.png" for a person
    // to look at after a failed run.
    void KeepScreen(const std::string& name) {
        const char* env = std::getenv("CORVANE_TEST_ARTEFACTS");
        const std::filesystem::path folder = env && *env ? env : "test-artefacts";
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        const std::string path = (folder / (name + ".png")).string();
        if (RunProgram({"import", "-window", "root", path}, 30s).code == 0) Say("screen kept in " + path);
    }

    std::string SanitizerReports() {
        std::string text;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(sanitizerDir_, ec))
            if (entry.is_regular_file() && entry.file_size() > 0)
                text += "--- " + entry.path().filename().string() + "\n" + test::ReadFile(entry.path().string());
        return text;
    }
    bool UiAlive() {
        if (uiEnded_) return false;
        int status = 0;
        if (::waitpid(ui_.pid, &status, WNOHANG) == ui_.pid) {
            uiEnded_ = true;
            uiStatus_ = status;
            return false;
        }
        return true;
    }
    std::string LastActions() const {
        std::string text;
        for (const std::string& a : actions_) text += "\n  " + a;
        return text;
    }

    // Fails with the sanitizer's report (whole once the program has ended)
    // or the program's end, else with `otherwise`.
    void FailWithReport(const std::string& otherwise) {
        if (!SanitizerReports().empty()) WaitUntil([&] { return !UiAlive(); }, 120s);
        const std::string reports = SanitizerReports();
        const auto ran = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - began_);
        const std::string when = ", seed " + std::to_string(seed_) + ", " + std::to_string(ran.count()) +
                                 " s into the run, after " + LastActions();
        if (!reports.empty())
            ADD_FAILURE() << "a sanitizer report" << when << "\n" << reports;
        else if (!UiAlive())
            ADD_FAILURE() << "CorvaneUI ended (status " << uiStatus_ << ")" << when;
        else
            ADD_FAILURE() << otherwise << when;
    }

    // What must hold after every action; false (with the failure added) when
    // it does not.
    bool Checked() {
        if (!SanitizerReports().empty() || !UiAlive()) {
            FailWithReport("");
            return false;
        }
        if (!Look().dialogs.empty() && !SettleDialogs()) return false;
        // The grids hold every record of the store (those not yet handed
        // to them wait in the store's pending rows). Counted at one tick.
        test::UiState state;
        std::string why;
        const bool agree = WaitUntil(
            [&] {
                state = Look();
                why.clear();
                if (state.store != state.outRows + state.inRows + state.pending)
                    why = "store " + std::to_string(state.store) + " but grids " + std::to_string(state.outRows) +
                          " + " + std::to_string(state.inRows) + " and " + std::to_string(state.pending) +
                          " pending";
                for (const test::UiState::Notebook& book : state.notebooks)
                    if (book.dock >= 0 && book.count > 0 &&
                        (book.shownPages != std::vector<int>{book.selected} || book.activeTab != book.selected))
                        why = "pane group " + std::to_string(book.key) + " selects tab " +
                              std::to_string(book.selected) + " (drawn active: " + std::to_string(book.activeTab) +
                              ") but shows page(s) " + ShownText(book);
                return why.empty() || HasFailure();
            },
            10s);
        if (!agree) {
            ADD_FAILURE() << why << ", seed " << seed_ << ", after " << LastActions() << "\n" << state.text;
            return false;
        }
        return !HasFailure();
    }
    static std::string ShownText(const test::UiState::Notebook& book) {
        std::string text;
        for (int page : book.shownPages) text += (text.empty() ? "" : ",") + std::to_string(page);
        return text.empty() ? "none" : text;
    }

    // --- boxes, file pickers and menus -------------------------------------------------

    // Answers what opened over the window: a file picker gets `path` (typed
    // into its location field), a box its default button, anything else
    // Escape. True once nothing is open any more. The file picker is the
    // toolkit's native one, which only the display knows of.
    bool SettleDialogs(const std::string& path = {}) {
        int returns = 0;
        for (int round = 0; round < 40; ++round) {
            if (HasFailure() || !UiAlive()) return false;
            Window window = OpenDialog();
            if (window == 0) {
                // Nothing on the display; one the toolkit shows but has not
                // mapped yet is answered after the next look.
                if (round == 0 && path.empty()) return true;
                const test::UiState state = Look();
                if (state.dialogs.empty() && OpenDialog() == 0) return true;
                std::this_thread::sleep_for(100ms);
                continue;
            }
            const test::UiState state = Look();
            // A box that came over a picker (the memory guard's comes at any
            // moment) holds the keys and the clicks: it is answered first.
            for (const test::UiState::Dialog& d : state.dialogs)
                if (d.kind == "box")
                    if (const Window box = DialogTitled(d.title)) {
                        window = box;
                        break;
                    }
            const std::string title = x11_.TitleOf(window);
            std::string kind = "picker", text;
            bool guard = false;
            for (const test::UiState::Dialog& d : state.dialogs)
                if (d.title == title && d.kind != "file") {
                    kind = d.kind;
                    text = d.text;
                    guard = guard || (d.kind == "box" && d.text == kMemoryGuardText);
                }
            // The memory guard paused capture: its box is answered here and
            // what it asks for (Clear, Start Capture) done once no box is open.
            if (guard) {
                guardPending_ = true;
                ++guardBoxes_;
            }
            PointAtWindow(window);
            ++dialogsAnswered_;
            if (kind == "picker" && !path.empty() && returns++ < 4) {
                // The picker reads its folder for a moment after it maps, and
                // takes keys only then: the name is typed again (over what
                // the location field holds) until it goes.
                Say("    file picker '" + title + "': " + path);
                std::this_thread::sleep_for(returns == 1 ? 700ms : 300ms);
                // Pasted, not typed: the location field completes a name
                // typed a key at a time with what the folder holds.
                Paste(path);
                Keys({"ctrl+l", "ctrl+a", "ctrl+v"});
                ClickPickersOpen(window);
            } else {
                if (kind == "picker" && !path.empty()) {
                    pickerGivenUp_ = true;
                    // What the picker showed with the name in it, for a person
                    // to see why it was refused (the first few of a run).
                    if (++pickersRefused_ <= 3) KeepScreen("soak-picker-refused-" + std::to_string(pickersRefused_));
                }
                const char* key = kind == "box" ? "Return" : "Escape";
                Say("    " + std::string(guard ? "the memory guard's box" : kind) + " '" + title + "'" +
                    (guard ? " (" + MemoryWeighed() + ")" : text.empty() ? std::string() : " (" + text + ")") +
                    ": " + key);
                Keys({key});
                if (round > 10) x11_.AskToClose(window);
            }
            WaitUntil([&] { return OpenDialog() != window; }, 4s);
        }
        ADD_FAILURE() << "a dialog stays open, seed " << seed_ << ", after " << LastActions();
        return false;
    }
    // What the memory guard weighs: the program's private memory, in MiB
    // (-1 when it cannot be read), said beside its box.
    long ProgramPrivateMiB() const {
        std::ifstream in("/proc/" + std::to_string(ui_.pid) + "/status");
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::optional<uint64_t> bytes = ParsePrivateBytes(text);
        return bytes ? static_cast<long>(*bytes >> 20) : -1;
    }
    std::string MemoryWeighed() const {
        return "the program holds " + std::to_string(ProgramPrivateMiB()) + " MiB, its limit " +
               std::to_string(kMemoryLimitBytes >> 20) + " MiB";
    }
    // The boxes and pickers answered, less the memory guard's: that box may
    // come over the window at any moment, and a click it takes opens nothing.
    uint64_t CommandDialogsAnswered() const { return dialogsAnswered_ - guardBoxes_; }
    // Whether a command's picker or box came since `answeredBefore` (a count
    // of `CommandDialogsAnswered()`): one answered, or one open now that is
    // not the memory guard's box.
    bool CommandDialogSeen(const test::UiState& state, uint64_t answeredBefore) {
        if (CommandDialogsAnswered() != answeredBefore) return true;
        return !GuardBoxShown(state) && (!state.dialogs.empty() || OpenDialog() != 0);
    }
    // A window of the program besides the main one, not a pop-up (0: none);
    // the topmost when there are more.
    Window OpenDialog() {
        Window top = 0;
        // The display lists them from the bottom of the stack up.
        for (Window w : x11_.WindowsOf(ui_.pid))
            if (w != frame_ && !x11_.IsPopup(w)) top = w;
        return top;
    }
    // The program's window besides the main one titled `title` (0: none).
    Window DialogTitled(const std::string& title) {
        for (Window w : x11_.WindowsOf(ui_.pid))
            if (w != frame_ && !x11_.IsPopup(w) && x11_.TitleOf(w) == title) return w;
        return 0;
    }
    // True once a menu of the program is on the display, so keys reach it.
    // A click that opened none (its place just changed) is said and the
    // action left.
    bool WaitForMenu() {
        const bool shown = WaitUntil(
            [&] {
                for (Window w : x11_.WindowsOf(ui_.pid))
                    if (x11_.IsMenu(w)) return true;
                return HasFailure() || !UiAlive();
            },
            30s);
        if (!shown) Say("    no menu opened");
        return shown && !HasFailure() && UiAlive();
    }
    // The picker's Open button, its rightmost one at the bottom (the
    // toolkit's file chooser on the virtual display).
    void ClickPickersOpen(Window window) {
        int width = 0, height = 0;
        if (!x11_.SizeOf(window, &width, &height)) return;
        Xdo({"mousemove", "--window", std::to_string(window), std::to_string(width - 50), std::to_string(height - 25),
             "click", "1"});
    }
    void PointAtWindow(Window window) {
        Xdo({"mousemove", "--window", std::to_string(window), "40", "40"});
    }

    // Moves through an open popup menu (Down from the top, past separators
    // and greyed entries) to the entry that `fits` and presses `last` there
    // (Return takes it, Right opens its submenu). False when no enabled
    // entry fits (the menu is closed then).
    bool PickFromMenu(const std::vector<test::UiState::MenuItem>& items,
                      const std::function<bool(const test::UiState::MenuItem&, int)>& fits,
                      const std::string& last = "Return") {
        int downs = 0, submenus = 0;
        for (const test::UiState::MenuItem& item : items) {
            if (item.separator || !item.enabled) continue;
            ++downs;
            if (fits(item, item.submenu ? submenus++ : -1)) {
                std::vector<std::string> keys(static_cast<size_t>(downs), "Down");
                keys.push_back(last);
                Keys(keys);
                return true;
            }
        }
        Keys({"Escape"});
        return false;
    }
    bool PickCommand(const std::vector<test::UiState::MenuItem>& items, int command) {
        return PickFromMenu(items, [&](const test::UiState::MenuItem& item, int) { return item.command == command; });
    }

    // --- the user ----------------------------------------------------------------------

    void Note(uint64_t step, const std::string& what) {
        const std::string line = std::to_string(step) + " " + what;
        Say(line);
        actions_.push_back(line);
        if (actions_.size() > 12) actions_.pop_front();
    }

    // How a press on a widget went, told by the widget's own count of the
    // presses that reached it (the window's probe counts them).
    enum class Press { Reached, Lost, NotDrawn, Gone };
    using CountsOf = std::function<std::optional<test::InputCounts>(const test::UiState&)>;
    // A press at `place`, made once the widget was painted more than
    // `paintsBefore` times (a press before its first paint lands where GTK
    // has not placed it yet, and is lost). Reached once the widget counted
    // it; Lost when it counted nothing within the bound: the display never
    // delivered it, which alone lets a caller press again. Gone when the
    // widget left the screen before it was painted.
    Press PressWidget(const test::ScreenRect& place, const std::vector<std::string>& ask, const CountsOf& counts,
                      long paintsBefore = 0) {
        std::optional<test::InputCounts> before;
        const bool drawn = WaitUntil(
            [&] {
                before = counts(Look(ask));
                return !before || before->paints > paintsBefore || HasFailure();
            },
            20s);
        if (!before) return Press::Gone;
        if (!drawn || HasFailure()) return Press::NotDrawn;
        ClickAt(place);
        const bool reached = WaitUntil(
            [&] {
                const auto now = counts(Look(ask));
                return !now || now->presses > before->presses || HasFailure();
            },
            5s);
        return reached ? Press::Reached : Press::Lost;
    }
    static std::optional<test::InputCounts> RibbonCounts(const test::UiState& state) {
        if (state.ribbonInput.presses < 0) return std::nullopt;
        return state.ribbonInput;
    }
    static std::optional<test::InputCounts> LeftButtonCounts(const test::UiState& state, int index) {
        const auto found = state.leftInput.find(index);
        if (found == state.leftInput.end()) return std::nullopt;
        return found->second;
    }
    // The failure of a press the display never delivered in all its tries, or
    // of a widget never painted.
    void FailPress(Press press, const std::string& widget) {
        if (HasFailure()) return;
        ADD_FAILURE() << (press == Press::NotDrawn ? widget + " was never painted"
                                                   : "the display never delivered a press on " + widget + " in " +
                                                         std::to_string(kPressTries) + " tries")
                      << ", seed " << seed_ << ", after " << LastActions() << "\n" << Look().text;
    }

    // Clicks the ribbon tab of the page, then the command's button there;
    // false when it is not on the page or greyed (or with the failure added).
    // A press the ribbon never got is made again; a press on a tab that
    // reached it and did not show the tab's page fails the run.
    bool ClickRibbonCommand(int page, int command) {
        test::UiState state = Look();
        for (int press = 0; state.ribbonPage != page && !HasFailure(); ++press) {
            auto tab = state.ribbonTabs.find(page);
            if (tab == state.ribbonTabs.end()) return false;
            if (press == kPressTries) {
                FailPress(Press::Lost, "the ribbon's tab " + std::to_string(page));
                return false;
            }
            if (press > 0) SettleDialogs();
            const long paints = state.ribbonInput.paints;
            const Press pressed = PressWidget(tab->second, {}, RibbonCounts);
            if (pressed == Press::Lost) {
                ++pressesLost_;
                Say("    the ribbon never got the press on its tab " + std::to_string(page) + "; pressed again");
                state = Look();
                continue;
            }
            if (pressed != Press::Reached) {
                FailPress(pressed, "the ribbon");
                return false;
            }
            // The page shown and drawn before its buttons are pressed.
            if (!WaitUntil(
                    [&] {
                        state = Look();
                        return (state.ribbonPage == page && state.ribbonInput.paints > paints) || HasFailure();
                    },
                    10s)) {
                ADD_FAILURE() << "a press the ribbon's tab " << page << " got did not show its page (page "
                              << state.ribbonPage << " shown), seed " << seed_ << ", after " << LastActions() << "\n"
                              << state.text;
                return false;
            }
        }
        if (HasFailure()) return false;
        for (int press = 0; press < kPressTries && !HasFailure(); ++press) {
            if (press > 0) {
                SettleDialogs();
                state = Look();
                if (state.ribbonPage != page) return ClickRibbonCommand(page, command);
            }
            const auto button = std::find_if(state.buttons.begin(), state.buttons.end(),
                                             [&](const test::UiState::Button& b) { return b.command == command; });
            if (button == state.buttons.end() || !button->enabled) return false;
            const Press pressed = PressWidget(button->place, {}, RibbonCounts);
            if (pressed == Press::Reached) return true;
            if (pressed != Press::Lost) {
                FailPress(pressed, "the ribbon");
                return false;
            }
            ++pressesLost_;
            Say("    the ribbon never got the press on " + std::to_string(command) + "; pressed again");
        }
        FailPress(Press::Lost, "the ribbon's button " + std::to_string(command));
        return false;
    }
    // The quick filter box where it is drawn. The list's filter row puts
    // the box right of its field buttons even past the pane's edge, so a
    // narrow list (the side layout's) hides it; a user looking for it gives
    // the list the window's width with the bottom layout, as is done here.
    // Nothing when even then it is not in view.
    std::optional<test::ScreenRect> QuickFilterInView() {
        test::UiState state = Look();
        if (state.filter || HasFailure()) return state.filter;
        Say("    the quick filter is past its pane's edge; the bottom layout brings it into view");
        if (!ClickRibbonCommand(PageOf(kBottomLayout), kBottomLayout)) return std::nullopt;
        WaitUntil(
            [&] {
                state = Look();
                return state.filter.has_value() || HasFailure();
            },
            10s);
        return state.filter;
    }

    int PageOf(int command) const {
        static const std::pair<int, std::vector<int>> kPages[] = {
            {130, {32831, 32832, 32783, 32836, 32838, 32777, 33429}},
            {131, {57634, 32809, 33366, 33357, 32810, 57636, 33424}},
            {132, {33460, 33375, 32845, 32830, 32841, 32829, 32893, 33354, 32828}},
            {133, {59395, 59396, 32851, 32906, 32901, 32907, 32900}},
            {134, {32854, 32792, 32793, 32840, 32806, 32808, 32894}},
        };
        for (const auto& [page, commands] : kPages)
            if (std::find(commands.begin(), commands.end(), command) != commands.end()) return page;
        return -1;
    }

    // The whole program's count of the presses that reached it, as a
    // widget's count: the quick controls left of the ribbon's tabs have no
    // count of their own, and the soak is the display's only user.
    static std::optional<test::InputCounts> ProgramCounts(const test::UiState& state) {
        if (state.presses < 0) return std::nullopt;
        return test::InputCounts{state.presses, 1};
    }

    // One of the quick controls left of the ribbon's tabs, pressed once
    // where it is drawn; again only when the program counted no press (a
    // drop-down the last action opened takes the click, which closes it).
    // True once a press reached the program, with `state` the look it was
    // made from; false with the failure added, or when it is not shown.
    bool PressQuickControl(const std::string& what, std::optional<test::ScreenRect> test::UiState::*control,
                           test::UiState& state) {
        for (int press = 0; !HasFailure(); ++press) {
            if (press == kPressTries) {
                FailPress(Press::Lost, what);
                return false;
            }
            if (press > 0) SettleDialogs();
            state = Look();
            if (!(state.*control)) return false;
            const Press pressed = PressWidget(*(state.*control), {}, ProgramCounts);
            if (pressed == Press::Reached) return true;
            if (pressed != Press::Lost) {
                FailPress(pressed, what);
                return false;
            }
            ++pressesLost_;
            Say("    the program never got the press on " + what + "; pressed again");
        }
        return false;
    }

    // The clear button, pressed once (PressQuickControl). A press that
    // reached the program must leave no record the session held before it:
    // none of those is still in the store or the grids once it is taken
    // (capture may be on, so rows of new traffic may come right after).
    bool ClearAll() {
        test::UiState state = Look();
        if (Cleared(-1, state)) return true;
        if (!PressQuickControl("the clear button", &test::UiState::clearControl, state)) {
            if (!HasFailure())
                ADD_FAILURE() << "the clear button is not shown, seed " << seed_ << ", after " << LastActions()
                              << "\n" << state.text;
            return false;
        }
        const long before = state.store;
        const bool cleared = WaitUntil(
            [&] {
                state = Look();
                return Cleared(before, state) || HasFailure();
            },
            60s);
        EXPECT_TRUE(cleared) << "a press the clear button got left the " << before << " records the session held, seed "
                             << seed_ << ", after " << LastActions() << "\n" << state.text;
        return cleared && !HasFailure();
    }
    // The session's `before` records are gone: the store emptied, or holds
    // fewer than before with the grids no longer than the store (what came
    // in since the clear, one live request at a time).
    static bool Cleared(long before, const test::UiState& state) {
        if (state.store == 0 && state.outRows == 0 && state.inRows == 0) return true;
        return before > 0 && state.store >= 0 && state.store < before && state.outRows + state.inRows <= state.store;
    }

    // The capture button, pressed once (PressQuickControl). A press it got
    // must turn capture on or off, as the button's caption said; false when
    // the memory guard paused capture meanwhile.
    bool ToggleCaptureButton() {
        test::UiState state;
        if (!PressQuickControl("the capture button", &test::UiState::captureControl, state)) return false;
        const bool wasPaused = state.paused;
        bool guard = false;
        const bool toggled = WaitUntil(
            [&] {
                state = Look();
                guard = guardPending_ || GuardBoxShown(state);
                return state.paused != wasPaused || guard || HasFailure();
            },
            30s);
        if (HasFailure() || (guard && state.paused == wasPaused)) return false;
        EXPECT_TRUE(toggled) << "a press the capture button got left capture " << (wasPaused ? "paused" : "on")
                             << " (the button read '" << state.captureLabel << "'), seed " << seed_ << ", after "
                             << LastActions() << "\n" << state.text;
        return toggled;
    }

    // What the memory guard's box asks of the user, once it was answered:
    // the captured traffic cleared and capture started again.
    void AfterMemoryGuard() {
        if (!guardPending_ || HasFailure()) return;
        guardPending_ = false;
        ++guardAnswers_;
        Say("    after the memory guard: Clear, then Start Capture");
        SettleDialogs();
        if (!ClearAll()) return;
        StartCapture(true);
    }
    static bool GuardBoxShown(const test::UiState& state) {
        for (const test::UiState::Dialog& d : state.dialogs)
            if (d.kind == "box" && d.text == kMemoryGuardText) return true;
        return false;
    }

    // Start Capture as the user does: Home, then Start, once the button
    // takes clicks (a load replays its file into the window first). The
    // button is pressed again only when the ribbon never got the press
    // (ClickRibbonCommand); a press it got must start capture.
    void StartCapture(bool afterGuard = false) {
        bool pressed = false;
        const bool on = WaitUntil(
            [&] {
                const test::UiState state = Look();
                if (!state.paused || HasFailure()) return true;
                SettleDialogs();
                // Over the memory guard's limit Start alone is paused again
                // at once: the session is cleared first, as its box asks.
                if (guardPending_) return true;
                if (!pressed && ClickRibbonCommand(kHomePage, kStart)) {
                    Say("    Start Capture");
                    pressed = true;
                }
                return HasFailure();
            },
            90s);
        if (HasFailure()) return;
        if (guardPending_) {
            if (!afterGuard) {
                AfterMemoryGuard();
                return;
            }
            ADD_FAILURE() << "the memory guard paused capture again right after Clear (" << MemoryWeighed()
                          << "), seed " << seed_ << ", after "
                          << LastActions() << "\n" << Look().text;
            return;
        }
        if (!on)
            ADD_FAILURE() << (pressed ? "a press the ribbon's Start Capture got did not start capture within 90 s"
                                      : "Start Capture never took a press within 90 s")
                          << ", seed " << seed_ << ", after " << LastActions() << "\n" << Look().text;
    }

    // A new live request through the proxy becomes a row within a bounded
    // wait (the quick filter emptied first, as a user looking for it would).
    // The outgoing grid in front with no quick filter, so that every live
    // row is shown; the window as it was then.
    test::UiState ShowEveryOutgoingRow() {
        test::UiState state = Look();
        if (!state.filterText.empty()) {
            if (const std::optional<test::ScreenRect> box = QuickFilterInView()) {
                ClickAt(*box);
                Keys({"ctrl+a", "BackSpace"});
            }
            state = Look();
        }
        if (state.activeGrid != 0 && state.mainTabs.count(0)) ClickAt(state.mainTabs[0]);
        return state;
    }

    // True once a row whose address holds `path` is shown; false when the
    // memory guard paused capture first (its box is answered then, and
    // Clear and Start Capture done) or nothing came within 90 s.
    bool WaitForRow(const std::string& path, long* refused = nullptr, bool* guarded = nullptr) {
        long found = 0;
        bool guard = false;
        // The bound is a loaded machine's (the window itself can take 20 s
        // to answer there).
        WaitUntil(
            [&] {
                const test::UiState seen = Look({"find " + path});
                found = seen.found;
                if (refused) *refused = seen.refused;
                guard = found <= 0 && (guardPending_ || GuardBoxShown(seen));
                return found > 0 || guard || HasFailure();
            },
            90s);
        if (guarded) *guarded = guard;
        if (guard) {
            Say("    the memory guard paused capture before " + path + " became a row");
            guardPending_ = true;
            SettleDialogs();
            AfterMemoryGuard();
        }
        return found > 0 && !HasFailure();
    }

    void CheckLiveRowAppears(const std::string& after) {
        // A request the memory guard kept out is sent again once the user
        // answered it; a guard at every try would be the run's fault.
        for (int round = 0; round < 3 && !HasFailure(); ++round) {
            test::UiState state = ShowEveryOutgoingRow();
            // Ended by a dot, so that no path of an earlier check begins another's
            // (the row menu's rule takes what a URL starts with).
            const std::string path = kLivePath + std::to_string(++liveChecks_) + ".";
            const std::string url = "http://127.0.0.1:" + std::to_string(http_) + path;
            const long refusedBefore = state.refused;
            const ProgramResult sent = RunProgram(CurlArgs({"-w", "%{http_code}", url}));
            long refused = refusedBefore;
            bool guarded = false;
            // Refusals meanwhile are named: other traffic runs beside this
            // request, so a refusal alone is not this request's.
            if (WaitForRow(path, &refused, &guarded)) {
                Say("    live request " + path + " is a row");
                ++liveRows_;
                return;
            }
            if (guarded || HasFailure()) continue;
            const test::UiState now = Look();
            ADD_FAILURE() << "after " << after << " and Start Capture a live request (" << path << ") "
                          << "never became a row within 90 s; the store's traffic window refused "
                          << (refused - refusedBefore) << " live requests meanwhile"
                          << " (curl ended with " << sent.code << ", the proxy's answer "
                          << (sent.out.empty() ? std::string("none") : sent.out) << "); capture "
                          << (now.paused ? "paused" : "on")
                          << ", seed " << seed_ << ", after " << LastActions() << "\n" << now.text;
            return;
        }
        if (!HasFailure())
            ADD_FAILURE() << "the memory guard paused capture before each of three live requests after " << after
                          << ", seed " << seed_ << ", after " << LastActions();
    }

    // The composer as a user opens it (its button in the left pane): a GET to
    // the origin typed into its address field and sent with its Send button;
    // the request becomes a row.
    void Compose(uint64_t step) {
        const std::string path = "/soak-composed-" + std::to_string(step) + ".";
        const std::string url = "http://127.0.0.1:" + std::to_string(http_) + path;
        Note(step, "composer: GET " + path);
        // The composer sends nothing while capture is paused (it says so).
        if (Look().paused) StartCapture();
        if (HasFailure()) return;
        const std::vector<std::string> ask = {"place " + std::to_string(kComposerUrlId),
                                              "place " + std::to_string(kComposerSendId)};
        std::optional<test::ScreenRect> field, send;
        auto find = [&](const test::UiState& state) {
            field.reset();
            send.reset();
            for (const test::UiState::Place& p : state.places) {
                if (p.id == kComposerUrlId && !p.place.empty()) field = p.place;
                if (p.id == kComposerSendId && p.label == "Send" && !p.place.empty()) send = p.place;
            }
            return field && send;
        };
        // Its button, until the form is on the screen: a press the button
        // never counted (a menu closing or a box in the way took it) is made
        // again; a press it got that showed no form fails the run.
        const auto buttonCounts = [](const test::UiState& state) { return LeftButtonCounts(state, kComposerButton); };
        for (int press = 0; !find(Look(ask)) && !HasFailure(); ++press) {
            if (press == kPressTries) {
                FailPress(Press::Lost, "the composer's button");
                return;
            }
            SettleDialogs();
            const test::UiState state = Look(ask);
            const auto button = state.leftButtons.find(kComposerButton);
            if (button == state.leftButtons.end()) {
                ADD_FAILURE() << "the composer's button is not on the screen, seed " << seed_ << ", after "
                              << LastActions() << "\n" << state.text;
                return;
            }
            const Press pressed = PressWidget(button->second, ask, buttonCounts);
            if (pressed == Press::Lost) {
                ++pressesLost_;
                Say("    the composer's button never got the press; pressed again");
                continue;
            }
            if (pressed != Press::Reached) {
                FailPress(pressed, "the composer's button");
                return;
            }
            WaitUntil(
                [&] {
                    if (OpenDialog() != 0) SettleDialogs();
                    return find(Look(ask)) || HasFailure();
                },
                20s);
            if (HasFailure()) return;
            if (!field || !send) {
                ADD_FAILURE() << "a press the composer's button got showed no form, seed " << seed_ << ", after "
                              << LastActions() << "\n" << Look(ask).text;
                return;
            }
        }
        if (HasFailure()) return;
        ClickAt(*field);
        // Pasted, not typed: the field's completion would take keys typed
        // one at a time.
        Paste(url);
        Keys({"ctrl+a", "ctrl+v"});
        ClickAt(*send);
        SettleDialogs();
        bool guarded = false;
        if (WaitForRow(path, nullptr, &guarded)) {
            Say("    the composed request is a row");
            ++composed_;
            return;
        }
        if (guarded || HasFailure()) return;
        ADD_FAILURE() << "the composer's request " << path << " never became a row within 90 s, seed " << seed_
                      << ", after " << LastActions() << "\n" << Look().text;
    }

    // The Export/Import button pressed until its menu is on the display:
    // true then. A press the button never counted is made again; one it got
    // that opened no menu fails the run (false, with the failure added).
    bool OpenExportImportMenu(const std::string& what) {
        const auto buttonCounts = [](const test::UiState& state) {
            return LeftButtonCounts(state, kExportImportButton);
        };
        for (int press = 0; press < kPressTries && !HasFailure(); ++press) {
            if (press > 0) SettleDialogs();
            const test::UiState state = Look();
            const auto button = state.leftButtons.find(kExportImportButton);
            if (button == state.leftButtons.end()) {
                ADD_FAILURE() << "the Export/Import button is not on the screen for " << what << ", seed " << seed_
                              << ", after " << LastActions() << "\n" << state.text;
                return false;
            }
            const Press pressed = PressWidget(button->second, {}, buttonCounts);
            if (pressed == Press::Lost) {
                ++pressesLost_;
                Say("    the Export/Import button never got the press; pressed again");
                continue;
            }
            if (pressed != Press::Reached) {
                FailPress(pressed, "the Export/Import button");
                return false;
            }
            // The menu maps; keys before it go to the frame.
            if (WaitForMenu()) return true;
            if (!HasFailure())
                ADD_FAILURE() << "a press the Export/Import button got opened no menu for " << what << ", seed "
                              << seed_ << ", after " << LastActions() << "\n" << Look().text;
            return false;
        }
        FailPress(Press::Lost, "the Export/Import button");
        return false;
    }

    // Export > JSON from the Export/Import menu, saved through the file
    // picker to a fresh file, which then holds the export. Made again only
    // when no key reached the menu or the picker refused the name; an export
    // that never wrote its file fails the run.
    void Export(uint64_t step) {
        const std::string file = dir / ("export-" + std::to_string(step) + ".json");
        Note(step, "Export > JSON to " + file);
        std::string cause;
        for (int attempt = 1; attempt <= kLoadTries && !HasFailure(); ++attempt) {
            if (attempt > 1) Say("    again (" + cause + "), try " + std::to_string(attempt) + " of " +
                                 std::to_string(kLoadTries));
            bool greyed = false;
            if (ExportOnce(file, &cause, &greyed)) return;
            if (greyed) return;
        }
        if (!HasFailure())
            ADD_FAILURE() << "the export to " << file << " did not happen in " << kLoadTries << " tries: " << cause
                          << ", seed " << seed_ << ", after " << LastActions() << "\n" << Look().text;
    }
    // One try of the export: true once the file holds it; false with the
    // cause when the try may be made again, or with `greyed` set when the
    // menu greys the export (nothing to export), or with the failure added.
    bool ExportOnce(const std::string& file, std::string* cause, bool* greyed) {
        const test::UiState menu = Look({"leftmenu " + std::to_string(kExportImportButton)});
        const long highlights = menu.menuHighlights;
        if (!OpenExportImportMenu("the export")) return false;
        if (!PickFromMenu(
                menu.menu, [](const test::UiState::MenuItem&, int submenu) { return submenu == kExportSubmenu; },
                "Right")) {
            Say("    greyed");
            *greyed = true;
            return false;
        }
        Keys({"Down", "Return"});
        // The keys that moved to the entries reached the menu, or none did.
        if (!WaitUntil([&] { return Look().menuHighlights > highlights || HasFailure(); }, 5s)) {
            if (HasFailure()) return false;
            Keys({"Escape", "Escape"});
            *cause = "no key reached the Export/Import menu";
            Say("    " + *cause);
            return false;
        }
        pickerGivenUp_ = false;
        // The picker comes late on a loaded machine (a large export before
        // it still being written): it is answered when it comes.
        const uint64_t answeredBefore = CommandDialogsAnswered();
        const auto clicked = std::chrono::steady_clock::now();
        bool sawDialog = false;
        std::uintmax_t bytes = 0;
        WaitUntil(
            [&] {
                std::error_code ec;
                bytes = std::filesystem::file_size(file, ec);
                if (ec) bytes = 0;
                if (bytes > 0 || pickerGivenUp_ || HasFailure()) return true;
                const test::UiState state = Look();
                sawDialog = sawDialog || CommandDialogSeen(state, answeredBefore);
                if (!sawDialog && std::chrono::steady_clock::now() - clicked > 30s * test::WaitScale()) return true;
                SettleDialogs(file);
                return false;
            },
            120s);
        if (HasFailure()) return false;
        if (bytes > 0) {
            Say("    written, " + std::to_string(bytes) + " bytes");
            ++exports_;
            return true;
        }
        if (pickerGivenUp_) {
            // The toolkit's own picker, which counts nothing for the probe:
            // its location field did not take the pasted name.
            *cause = "the picker did not take the name";
            Say("    " + *cause);
            return false;
        }
        ADD_FAILURE() << (sawDialog ? "the export to " + file + " wrote nothing within 120 s"
                                    : "the Export menu's JSON entry was reached and no file picker came")
                      << ", seed " << seed_ << ", after " << LastActions() << "\n" << Look().text;
        return false;
    }

    // Where the window at the path of names is drawn (nothing when it is
    // not shown), and a rules list's row there whose text `fits`.
    static std::optional<test::UiState::Named> FindNamed(const test::UiState& state, const std::string& path) {
        for (const test::UiState::Named& n : state.named)
            if (n.path == path && !n.place.empty()) return n;
        return std::nullopt;
    }
    static std::string PlaceText(const std::optional<test::ScreenRect>& place) {
        if (!place) return "nowhere";
        return std::to_string(place->x) + "," + std::to_string(place->y) + " " + std::to_string(place->w) + "x" +
               std::to_string(place->h);
    }
    static std::optional<test::ScreenRect> NamedPlace(const test::UiState& state, const std::string& path) {
        const auto named = FindNamed(state, path);
        return named ? std::optional<test::ScreenRect>(named->place) : std::nullopt;
    }
    static std::optional<test::ScreenRect> NamedRowPlace(const test::UiState& state, const std::string& path,
                                                         const std::function<bool(int, const std::string&)>& fits) {
        for (const test::UiState::NamedRow& r : state.namedRows)
            if (r.path == path && !r.place.empty() && fits(r.row, r.text)) return r.place;
        return std::nullopt;
    }

    // The text field at the path clicked and `text` typed or pasted over
    // what it holds, until the field shows it: a paste arrives a moment
    // after its keys, and a button pressed before would read the old text.
    // Typed again only when the program counted fewer keys than were sent
    // (the display dropped some); a field that got every key and shows
    // other text fails the run.
    bool FillField(const std::vector<std::string>& ask, const std::string& field, const std::string& text,
                   bool typed) {
        // The keys sent at the least: ctrl+a and a key a character, or the
        // two of ctrl+a and ctrl+v.
        const long sent = typed ? static_cast<long>(text.size()) + 1 : 2;
        for (int round = 0; round < 3 && !HasFailure(); ++round) {
            const auto place = NamedPlace(Look(ask), field);
            if (!place) break;
            const Press pressed = PressWidget(*place, ask, ProgramCounts);
            if (pressed == Press::Lost) {
                ++pressesLost_;
                Say("    the program never got the press on " + field + "; pressed again");
                continue;
            }
            if (pressed != Press::Reached) {
                FailPress(pressed, "the field " + field);
                return false;
            }
            const test::UiState before = Look(ask);
            if (typed) {
                Keys({"ctrl+a"});
                Type(text);
            } else {
                Paste(text);
                Keys({"ctrl+a", "ctrl+v"});
            }
            std::string shown;
            if (WaitUntil(
                    [&] {
                        const auto named = FindNamed(Look(ask), field);
                        shown = named ? named->label : std::string();
                        return shown == text || HasFailure();
                    },
                    10s))
                return !HasFailure();
            const long got = Look(ask).keys - before.keys;
            if (got >= sent) {
                ADD_FAILURE() << "the field " << field << " got " << got << " keys for '" << text << "' and shows '"
                              << shown << "', seed " << seed_ << ", after " << LastActions() << "\n"
                              << Look(ask).text;
                return false;
            }
            Say("    " + field + " shows '" + shown + "' after " + std::to_string(got) + " of " +
                std::to_string(sent) + " keys; again");
        }
        if (!HasFailure())
            ADD_FAILURE() << "the field " << field << " never showed '" << text << "', seed " << seed_ << ", after "
                          << LastActions() << "\n" << Look(ask).text;
        return false;
    }

    // The auto responder's list, shown from the ribbon with its add row in
    // view: true then, with `state` the window's look (false with the failure
    // added). A press the ribbon never got is made again there, and one it
    // got must show the list. A list scrolled down to its last rules (a
    // saved rule is scrolled into view) is scrolled back up to its add row
    // by the wheel.
    bool ShowResponderList(const std::vector<std::string>& ask, test::UiState& state) {
        const std::string list = kResponderRules;
        const auto addButton = [&](const test::UiState& look) {
            return NamedRowPlace(look, list, [](int row, const std::string&) { return row == 0; });
        };
        const auto listCounts = [&](const test::UiState& look) -> std::optional<test::InputCounts> {
            const auto named = FindNamed(look, list);
            return named ? std::optional<test::InputCounts>(named->input) : std::nullopt;
        };
        // The first row the list draws: where its scrolling stands.
        const auto topRow = [&](const test::UiState& look) {
            int top = -1;
            for (const test::UiState::NamedRow& r : look.namedRows)
                if (r.path == list && (top < 0 || r.row < top)) top = r.row;
            return top;
        };
        state = Look(ask);
        int lost = 0, scrolled = 0;
        while (!addButton(state) && !HasFailure()) {
            if (lost == kPressTries) {
                FailPress(Press::Lost, "the auto responder's list (the wheel)");
                return false;
            }
            SettleDialogs();
            if (const auto shown = NamedPlace(state, list)) {
                // Turned again while each burst scrolls the list up (the
                // display may merge a burst of turns into fewer steps); a
                // burst the list got that moved nothing fails.
                const auto before = listCounts(state);
                const int topBefore = topRow(state);
                PointAt(*shown);
                Xdo({"click", "--repeat", "10", "--delay", "30", "4"});
                bool got = false;
                const bool moved = WaitUntil(
                    [&] {
                        const auto now = listCounts(state = Look(ask));
                        got = got || !now || !before || now->presses > before->presses;
                        return addButton(state) || (got && topRow(state) != topBefore) || HasFailure();
                    },
                    5s);
                if (HasFailure()) return false;
                if (addButton(state)) break;
                if (!got) {
                    ++lost;
                    ++pressesLost_;
                    Say("    the list never got the wheel's turns; turned again");
                    continue;
                }
                if (!moved || ++scrolled == 100) {
                    ADD_FAILURE() << "the auto responder's list got the wheel's turns and did not scroll up to its "
                                  << "add row, seed " << seed_ << ", after " << LastActions() << "\n" << state.text;
                    return false;
                }
                continue;
            }
            ++lost;
            if (!ClickRibbonCommand(PageOf(kShowAutoResponder), kShowAutoResponder)) {
                if (HasFailure()) return false;
                ADD_FAILURE() << "the auto responder's ribbon button is greyed or not shown, seed " << seed_
                              << ", after " << LastActions() << "\n" << state.text;
                return false;
            }
            // The list as it was left: scrolled down, the wheel goes on above.
            if (!WaitUntil([&] { return NamedPlace(state = Look(ask), list) || HasFailure(); }, 20s) &&
                !HasFailure()) {
                ADD_FAILURE() << "the auto responder's list never showed after a press that reached the ribbon, seed "
                              << seed_ << ", after " << LastActions() << "\n" << state.text;
                return false;
            }
        }
        if (HasFailure()) return false;
        Say("    the list is shown");
        return true;
    }

    // One add of the rule through the list and the editor: true once the
    // list shows it; false with `refused` set when a box refused the save and
    // took the form away, else with the failure added.
    bool SaveResponderRule(const std::string& name, const std::string& url, bool* refused) {
        *refused = false;
        const std::string list = kResponderRules;
        const std::string form = kResponderEditor;
        const std::string nameField = form + "/RuleName", urlField = form + "/RuleUrl",
                          statusField = form + "/RuleStatus", saveButton = form + "/RuleSave";
        const std::vector<std::string> ask = {"named " + list, "named " + nameField, "named " + urlField,
                                              "named " + statusField, "named " + saveButton};
        const auto addButton = [&](const test::UiState& state) {
            return NamedRowPlace(state, list, [](int row, const std::string&) { return row == 0; });
        };
        const auto formShown = [&](const test::UiState& state) {
            return NamedPlace(state, nameField) && NamedPlace(state, urlField) && NamedPlace(state, statusField) &&
                   NamedPlace(state, saveButton);
        };
        const auto listCounts = [&](const test::UiState& state) -> std::optional<test::InputCounts> {
            const auto named = FindNamed(state, list);
            return named ? std::optional<test::InputCounts>(named->input) : std::nullopt;
        };
        test::UiState state;
        if (!ShowResponderList(ask, state)) return false;
        // Its add button, until the editor's form is on the screen. A press
        // the list's cells never counted (a box over the window held the
        // display's input, the list was not yet where it is drawn) is made
        // again; a press the list's cells counted that opened no editor
        // fails the run, wherever the list is drawn now.
        for (int press = 0; !formShown(state) && !HasFailure(); ++press) {
            if (press == kPressTries) {
                FailPress(Press::Lost, "the auto responder's add button");
                return false;
            }
            SettleDialogs();
            // Pressed where two looks in a row see it: a pane just shown may
            // still be taking its place.
            std::optional<test::ScreenRect> add;
            WaitUntil(
                [&] {
                    const auto before = addButton(Look(ask));
                    add = addButton(state = Look(ask));
                    return (before && add && before->x == add->x && before->y == add->y) || HasFailure();
                },
                10s);
            if (HasFailure()) return false;
            if (!add) {
                ADD_FAILURE() << "the auto responder's add button left the screen, seed " << seed_ << ", after "
                              << LastActions() << "\n" << state.text;
                return false;
            }
            const auto listAtPress = NamedPlace(state, list);
            const Press pressed = PressWidget(*add, ask, listCounts);
            if (pressed == Press::Lost) {
                ++addPressesLost_;
                Say("    the list never got the press on its add button; pressed again");
                state = Look(ask);
                continue;
            }
            if (pressed != Press::Reached) {
                FailPress(pressed, "the auto responder's list");
                return false;
            }
            // A box may come over the window meanwhile (the memory guard's):
            // it is answered, and the editor the press opened is under it.
            WaitUntil(
                [&] {
                    if (OpenDialog() != 0) SettleDialogs();
                    return formShown(state = Look(ask)) || HasFailure();
                },
                20s);
            if (formShown(state) || HasFailure()) break;
            KeepScreenOnce("soak-rule-no-editor");
            ADD_FAILURE() << "a press the auto responder's add button got opened no editor, seed " << seed_
                          << ", after " << LastActions() << "; the list at " << PlaceText(listAtPress) << " then "
                          << PlaceText(NamedPlace(state, list)) << ", add at " << PlaceText(add) << "\n" << state.text;
            return false;
        }
        if (HasFailure()) return false;
        if (!formShown(state)) {
            ADD_FAILURE() << "the auto responder's add button opened no editor, seed " << seed_ << ", after "
                          << LastActions() << "\n" << state.text;
            return false;
        }
        Say("    the editor is open");
        KeepScreenOnce("soak-rule-editor");
        // The name typed over the default one; the address and the status
        // pasted over what the form put there (a row selected in the grid
        // gives its address).
        if (!FillField(ask, nameField, name, true) || !FillField(ask, urlField, url, false) ||
            !FillField(ask, statusField, kRuleStatus, false))
            return false;
        Say("    typed");
        KeepScreenOnce("soak-rule-typed");
        const uint64_t answeredBefore = dialogsAnswered_;
        if (const auto save = NamedPlace(Look(ask), saveButton)) ClickAt(*save);
        SettleDialogs();
        // Saved: the editor goes and the list shows the rule. A box answered
        // meanwhile that took the form away refused the save (the rules
        // changed under the form, say), which the caller may try again as a
        // user does.
        const bool boxed = dialogsAnswered_ != answeredBefore;
        bool listed = false;
        WaitUntil(
            [&] {
                state = Look(ask);
                const bool formGone = !NamedPlace(state, saveButton);
                listed = formGone && NamedRowPlace(state, list, [&](int row, const std::string& text) {
                             return row > 0 && text == name;
                         });
                *refused = formGone && !listed && boxed;
                return listed || *refused || HasFailure();
            },
            30s);
        if (HasFailure() || listed) return listed;
        if (!*refused)
            ADD_FAILURE() << "the auto responder's rule '" << name << "' was not listed after Save, seed " << seed_
                          << ", after " << LastActions() << "\n" << state.text;
        return false;
    }

    // The auto responder as a user meets it: its list shown from the ribbon,
    // the add button drawn in the list pressed, a rule for a fresh path of the
    // origin typed into the editor (name, address, status) and saved. The
    // editor goes, the list shows the rule, and a live request to that
    // address gets the rule's answer where the origin answers 404. The rule
    // answers its own path alone, so it takes nothing from the run's other
    // checks.
    void AddResponderRule(uint64_t step) {
        const std::string name = "soak rule " + std::to_string(step);
        const std::string path = "/soak-rule-" + std::to_string(step) + ".";
        const std::string url = "http://127.0.0.1:" + std::to_string(http_) + path;
        Note(step, "auto responder: rule '" + name + "' for " + path);
        // Nothing else changes a rule between the editor's opening and its
        // save, so a box that refuses the save (the rules changed meanwhile)
        // is the program's fault: the user would lose what they typed.
        bool refused = false;
        const bool saved = SaveResponderRule(name, url, &refused);
        if (HasFailure() || (!saved && !refused)) return;
        if (!saved) {
            ADD_FAILURE() << "the auto responder's rule '" << name << "' was refused, seed " << seed_ << ", after "
                          << LastActions() << "\n" << Look().text;
            return;
        }
        ++rulesAdded_;
        rules_.emplace_back(name, url);
        Say("    the list shows '" + name + "'");
        KeepScreenOnce("soak-rule-listed");
        // Its effect: a live request to its address gets the rule's status.
        std::string answer;
        const bool answered = RuleAnswers(url, answer, 60s);
        if (HasFailure()) return;
        if (!answered) {
            ADD_FAILURE() << "a live request to the rule's address " << url << " got " << answer << ", not the rule's "
                          << kRuleStatusCode << ", seed " << seed_ << ", after " << LastActions() << "\n"
                          << Look().text;
            return;
        }
        ++rulesAnswered_;
        Say("    a live request to " + path + " got the rule's " + kRuleStatusCode);
    }

    // The window closed as a user closes it (its close button, through the
    // window manager's request) and started again beside the same service:
    // it ends by itself with status 0 and no sanitizer report, the new one
    // shows no box saying its rules were not applied, its auto responder list
    // still lists every rule the run added, each still gets a live request
    // its canned answer, and a live request becomes a row. True once all
    // held (false with the failure added).
    bool RestartWindow(uint64_t step) {
        Note(step, "window restart: closed and started again beside the same service, " +
                       std::to_string(rules_.size()) + " rules to keep");
        SettleDialogs();
        AfterMemoryGuard();
        if (HasFailure()) return false;
        NoteWindowGoing();
        x11_.AskToClose(frame_);
        const bool ended = WaitUntil(
            [&] {
                if (!UiAlive()) return true;
                // A box the close brought is answered as a user does.
                if (OpenDialog() != 0) SettleDialogs();
                return HasFailure();
            },
            120s);
        if (HasFailure()) return false;
        if (!ended) {
            FailWithReport("the window did not end within two minutes of its close");
            return false;
        }
        if (!SanitizerReports().empty() || !WIFEXITED(uiStatus_) || WEXITSTATUS(uiStatus_) != 0) {
            const std::string reports = SanitizerReports();
            ADD_FAILURE() << "the window's close ended it with status " << uiStatus_ << ", seed " << seed_
                          << ", after " << LastActions() << "\n" << reports;
            return false;
        }
        Say("    closed (status 0); started again");
        StartWindow();
        if (HasFatalFailure() || HasFailure()) return false;
        // What the new window says as it comes up: a box about the rules is
        // a start that did not take them up.
        WaitUntil([&] { return !Look().dialogs.empty() || HasFailure(); }, 3s);
        for (const test::UiState::Dialog& d : Look().dialogs) {
            std::string whole = d.whole.empty() ? d.text : d.whole;
            std::transform(whole.begin(), whole.end(), whole.begin(), [](unsigned char c) { return std::tolower(c); });
            if (whole.find("rule") != std::string::npos) {
                ADD_FAILURE() << "the window started again shows a box about its rules: '" << d.title << "' "
                              << (d.whole.empty() ? d.text : d.whole) << ", seed " << seed_ << ", after "
                              << LastActions();
                return false;
            }
        }
        SettleDialogs();
        // The list, read from its add row down by the wheel until no name
        // comes that was not seen.
        const std::string list = kResponderRules;
        const std::vector<std::string> ask = {"named " + list};
        test::UiState state;
        if (!ShowResponderList(ask, state)) return false;
        std::vector<std::string> listed;
        for (int turn = 0; turn < 40 && !HasFailure(); ++turn) {
            size_t before = listed.size();
            for (const test::UiState::NamedRow& r : state.namedRows)
                if (r.path == list && r.row > 0 && std::find(listed.begin(), listed.end(), r.text) == listed.end())
                    listed.push_back(r.text);
            const bool all = std::all_of(rules_.begin(), rules_.end(), [&](const auto& rule) {
                return std::find(listed.begin(), listed.end(), rule.first) != listed.end();
            });
            if (all || (turn > 0 && listed.size() == before)) break;
            const auto place = NamedPlace(state, list);
            if (!place) break;
            PointAt(*place);
            Xdo({"click", "--repeat", "3", "--delay", "30", "5"});
            std::this_thread::sleep_for(300ms);
            state = Look(ask);
        }
        for (const auto& [name, url] : rules_)
            if (std::find(listed.begin(), listed.end(), name) == listed.end()) {
                std::string names;
                for (const std::string& n : listed) names += (names.empty() ? "" : ", ") + n;
                ADD_FAILURE() << "the window started again does not list the rule '" << name
                              << "' (it lists: " << names << "), seed " << seed_ << ", after " << LastActions()
                              << "\n" << state.text;
                return false;
            }
        Say("    the list still shows the " + std::to_string(rules_.size()) + " rules");
        for (const auto& [name, url] : rules_) {
            std::string answer;
            const bool answered = RuleAnswers(url, answer, 30s);
            if (HasFailure()) return false;
            if (!answered) {
                ADD_FAILURE() << "after the window's restart a live request to the rule '" << name << "' (" << url
                              << ") got " << answer << ", not the rule's " << kRuleStatusCode << ", seed " << seed_
                              << ", after " << LastActions() << "\n" << Look().text;
                return false;
            }
        }
        Say("    each rule still answers " + std::string(kRuleStatusCode));
        CheckLiveRowAppears("the window's restart");
        return !HasFailure();
    }

    // The run's last action, in one run of kStopUnderMenuEvery: a menu open
    // (a row's context menu, or the ribbon's Panes drop-down when no row is
    // drawn), then SIGTERM to the program, which must end by itself with
    // status 0 and no sanitizer report within the bound, whatever the menu.
    void StopUnderMenu(uint64_t step) {
        ++kinds_[kStopUnderMenuKind].drawn;
        SettleDialogs();
        AfterMemoryGuard();
        if (HasFailure()) return;
        test::UiState state = ShowEveryOutgoingRow();
        std::string menu;
        for (int round = 0; round < 3 && menu.empty() && !HasFailure(); ++round) {
            state = Look();
            if (!state.rows.empty()) {
                const auto& row = state.rows[step % state.rows.size()];
                Note(step, "stop under the row menu of row " + std::to_string(row.first));
                ClickAt(row.second);
                ClickAt(row.second, {}, 3);
                if (WaitForMenu()) menu = "the row menu";
            } else {
                Note(step, "stop under the ribbon's Panes drop-down");
                if (ClickRibbonCommand(PageOf(kPanes), kPanes) && WaitForMenu()) menu = "the Panes drop-down";
            }
        }
        if (HasFailure()) return;
        if (menu.empty()) {
            ADD_FAILURE() << "no menu opened for the stop under a menu, seed " << seed_ << ", after "
                          << LastActions() << "\n" << Look().text;
            return;
        }
        const auto sent = std::chrono::steady_clock::now();
        ASSERT_EQ(::kill(ui_.pid, SIGTERM), 0);
        // The suite's bound on a stop (WaitUntil scales it by the wait scale).
        const std::chrono::milliseconds bound = 60s;
        int status = 0;
        const bool ended = WaitUntil(
            [&] {
                if (UiAlive()) return false;
                status = uiStatus_;
                return true;
            },
            bound);
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
        if (!ended) {
            ::kill(ui_.pid, SIGKILL);
            WaitChild(ui_.pid, 60s);
            uiEnded_ = true;
            ADD_FAILURE() << "a stop under " << menu << " did not end the program within "
                          << (bound * test::WaitScale()).count() << " ms (hung), seed " << seed_ << ", after "
                          << LastActions();
            return;
        }
        Say("    the stop under " + menu + " ended the program after " + std::to_string(took.count()) +
            " ms, status " + std::to_string(status));
        const std::string reports = SanitizerReports();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !reports.empty()) {
            ADD_FAILURE() << "a stop under " << menu << " ended the program with status " << status << ", seed "
                          << seed_ << ", after " << LastActions() << "\n" << reports;
            return;
        }
        ++kinds_[kStopUnderMenuKind].happened;
    }

    // The screen kept the first time a run comes to `name`, for a person to
    // see what the action did; only when CORVANE_TEST_ARTEFACTS names the
    // folder, so that a plain run leaves nothing behind.
    void KeepScreenOnce(const std::string& name) {
        const char* folder = std::getenv("CORVANE_TEST_ARTEFACTS");
        if (!folder || !*folder || std::find(kept_.begin(), kept_.end(), name) != kept_.end()) return;
        kept_.push_back(name);
        KeepScreen(name);
    }

    // One action chosen by `random`; its name is printed first.
    // `owed`, when not negative, is the kind acted instead of the one drawn.
    void Act(std::mt19937_64& random, uint64_t step, bool loadNow, bool ruleNow, int owed) {
        auto pick = [&](uint64_t n) { return n == 0 ? 0 : random() % n; };
        // Clicks, the modifiers' clicks, Delete and keys come most often:
        // they are where a record or a row outlives its use.
        static const int kWeighted[] = {0, 0, 0, 1, 1, 2, 2, 2, 3, 3, 4, 4, 4, 5, 6, 7, 8, 9, 10, 10,
                                        11, 11, 11, 12, 13, 14, 15, 16, 17, 18, 19, 19, 20, 21};
        int kind = kWeighted[pick(std::size(kWeighted))];
        uint64_t a = random();
        const uint64_t b = random();
        if (loadNow) {
            // The scheduled replay: two session files, then a SAZ or a HAR
            // in turn (0 loads, 1 imports the SAZ, 2 the HAR).
            kind = 13;
            const uint64_t slot = scheduledLoads_++;
            a = slot % 3 != 2 ? 0 : 1 + (slot / 3) % 2;
        }
        if (ruleNow) kind = 21;
        if (owed >= 0 && !loadNow && !ruleNow) kind = owed;
        ++kinds_[kind].drawn;
        test::UiState state = Look();
        if (HasFailure()) return;
        // What proves the action happened: for the display's input alone,
        // the program counted a press or a key meanwhile; for the others,
        // their own proof (the ribbon's press, the replay, the composed row,
        // the written export, the rule's answer).
        const uint64_t provenBefore = loads_ + imports_ + composed_ + exports_ + rulesAnswered_;
        const uint64_t guardBefore = guardBoxes_;
        bool ribbonPressed = false, menuPicked = false;
        // What the user sees the action did (the records gone, capture turned on or off).
        bool effectSeen = false;
        // The window held nothing the action acts on (no rows to click, say).
        bool nothing = false;
        auto someRow = [&]() -> std::optional<std::pair<long, test::ScreenRect>> {
            if (state.rows.empty()) return std::nullopt;
            // The top row most often: the row after a removal's neighbour is there.
            if (a % 3 == 0) return state.rows.front();
            return state.rows[b % state.rows.size()];
        };
        auto pointAtRows = [&] {
            if (!state.rowArea.empty()) PointAt(state.rowArea);
        };
        switch (kind) {
            case 0: case 1: {
                const auto row = someRow();
                const bool shift = kind == 1;
                Note(step, std::string(shift ? "shift+click" : "click") + " row " +
                               (row ? std::to_string(row->first) : std::string("(none)")));
                if (row) ClickAt(row->second, shift ? std::vector<std::string>{"shift"} : std::vector<std::string>{});
                nothing = !row;
                break;
            }
            case 2: {
                // Ctrl+click, most often on the focused row: a selected row
                // deselected, the focus staying on it.
                std::optional<std::pair<long, test::ScreenRect>> row;
                const long focused = state.activeGrid == 1 ? state.grids[1].focused : state.grids[0].focused;
                if (a % 2 == 0)
                    for (const auto& r : state.rows)
                        if (r.first == focused) row = r;
                if (!row) row = someRow();
                Note(step, "ctrl+click row " + (row ? std::to_string(row->first) : std::string("(none)")));
                if (row) ClickAt(row->second, {"ctrl"});
                nothing = !row;
                break;
            }
            case 3: {
                static const char* const kMoves[] = {"Up", "Down", "Home", "End", "Prior", "Next",
                                                     "shift+Up", "shift+Down", "shift+Home", "shift+End"};
                const char* key = kMoves[a % std::size(kMoves)];
                Note(step, std::string("key ") + key);
                pointAtRows();
                Keys({key});
                break;
            }
            case 4:
                Note(step, "Delete");
                pointAtRows();
                Keys({"Delete"});
                break;
            case 5:
                Note(step, "Ctrl+L");
                pointAtRows();
                Keys({"ctrl+l"});
                break;
            case 6: {
                if (state.columns.empty()) { Note(step, "header click (no header)"); nothing = true; break; }
                const auto& column = state.columns[a % state.columns.size()];
                Note(step, "header click on item " + std::to_string(column.first));
                ClickAt(column.second);
                break;
            }
            case 7: {
                const std::optional<test::ScreenRect> box = QuickFilterInView();
                if (HasFailure()) break;
                if (!box) { Note(step, "quick filter (none)"); nothing = true; break; }
                const std::string text = kFilterTexts[a % std::size(kFilterTexts)];
                Note(step, "quick filter '" + text + "'");
                ClickAt(*box);
                Keys({"ctrl+a", "BackSpace"});
                if (!text.empty()) Type(text);
                break;
            }
            case 8: {
                if (state.mainTabs.empty()) { Note(step, "main tab (none)"); nothing = true; break; }
                const int tab = state.mainTabSelected == 0 && a % 3 == 0 ? 1 : 0;
                Note(step, "main tab " + std::to_string(tab));
                if (!state.mainTabs.count(tab)) { nothing = true; break; }
                ClickAt(state.mainTabs[tab]);
                effectSeen = WaitUntil([&] { return Look().mainTabSelected == tab || HasFailure(); }, 10s);
                break;
            }
            case 9: case 10: {
                // A tab of a pane group (docked) or of a detail pane (inside one).
                const bool docked = kind == 10;
                std::vector<std::pair<int, test::UiState::Tab>> tabs;
                for (const test::UiState::Notebook& book : state.notebooks)
                    if ((book.dock >= 0) == docked)
                        for (const test::UiState::Tab& tab : book.tabs)
                            if (tab.visible && !tab.place.empty()) tabs.emplace_back(book.key, tab);
                if (tabs.empty()) {
                    Note(step, docked ? "pane tab (none)" : "detail tab (none)");
                    nothing = true;
                    break;
                }
                const auto& [book, tab] = tabs[a % tabs.size()];
                Note(step, std::string(docked ? "pane tab '" : "detail tab '") + tab.text + "' of group " +
                               std::to_string(book));
                ClickAt(tab.place);
                // The group shows the tab's page.
                effectSeen = WaitUntil(
                    [&, book = book, index = tab.index] {
                        for (const test::UiState::Notebook& shown : Look().notebooks)
                            if (shown.key == book) return shown.selected == index || HasFailure();
                        return HasFailure();
                    },
                    10s);
                break;
            }
            case 11: {
                const int command = kRandomRibbonCommands[a % std::size(kRandomRibbonCommands)];
                Note(step, "ribbon " + std::to_string(command));
                if (!ClickRibbonCommand(PageOf(command), command)) {
                    if (!HasFailure()) Say("    greyed or not shown");
                    break;
                }
                ribbonPressed = true;
                // Capture and Clear, pressed on the ribbon, do what they say.
                if (command == kStart || command == kStop || command == kClear) {
                    test::UiState after;
                    const bool done = WaitUntil(
                        [&] {
                            after = Look();
                            if (command == kClear) return Cleared(state.store, after) || HasFailure();
                            return after.paused == (command == kStop) || guardPending_ || GuardBoxShown(after) ||
                                   HasFailure();
                        },
                        60s);
                    EXPECT_TRUE(done) << "a press the ribbon's " << command << " got did nothing, seed " << seed_
                                      << ", after " << LastActions() << "\n" << after.text;
                }
                if (command == kPanes) {
                    // The Panes drop-down: one of its panes at random.
                    if (!WaitForMenu()) break;
                    const int downs = 1 + static_cast<int>(b % 10);
                    std::vector<std::string> keys(static_cast<size_t>(downs), "Down");
                    keys.push_back("Return");
                    Keys(keys);
                }
                break;
            }
            case 12:
                Note(step, a % 3 == 0 ? "Ctrl+F2" : "F2");
                if (const auto row = someRow(); row && a % 3 == 0) ClickAt(row->second);
                pointAtRows();
                Keys({a % 3 == 0 ? "ctrl+F2" : "F2"});
                break;
            case 13: LoadOrImport(step, a); break;
            case 14: {
                // The row menu's Filter Out > by path: a rule that prunes the session.
                const auto row = someRow();
                if (!row) { Note(step, "filter rule (no rows)"); nothing = true; break; }
                Note(step, "row menu: Filter Out by path, row " + std::to_string(row->first));
                ClickAt(row->second);
                const test::UiState menu = Look({"rowmenu"});
                ClickAt(row->second, {}, 3);
                // The menu maps on release; keys before it go to the grid.
                if (!WaitForMenu()) break;
                // Filter Out is the row menu's fourth submenu; its rule by path the
                // third entry of its own.
                if (PickFromMenu(menu.menu, [](const test::UiState::MenuItem&, int submenu) { return submenu == 3; },
                                 "Right")) {
                    Keys({"Down", "Down", "Return"});
                    menuPicked = true;
                }
                break;
            }
            case 15: {
                if (state.store <= 0 || !state.clearControl) { Note(step, "clear button (no records)"); nothing = true; break; }
                Note(step, "clear button");
                effectSeen = ClearAll();
                break;
            }
            case 16: {
                if (!state.captureControl) { Note(step, "capture button (not shown)"); nothing = true; break; }
                Note(step, std::string("capture button (") + (state.paused ? "start" : "stop") + ")");
                effectSeen = ToggleCaptureButton();
                break;
            }
            case 17: {
                Note(step, "select all (ctrl+a)");
                pointAtRows();
                Keys({"ctrl+a"});
                break;
            }
            case 19: {
                // A row clicked and, changing one's mind, Ctrl+clicked off
                // again: no row selected, the focus still on it.
                const auto row = someRow();
                if (!row) { Note(step, "click and ctrl+click (no rows)"); nothing = true; break; }
                // Half the time the user then deletes what the focus is on.
                const bool remove = b % 2 == 0;
                Note(step, "click and ctrl+click row " + std::to_string(row->first) + (remove ? ", then Delete" : ""));
                ClickAt(row->second);
                ClickAt(row->second, {"ctrl"});
                if (remove) Keys({"Delete"});
                break;
            }
            case 18: Compose(step); break;
            case 20: Export(step); break;
            case 21: AddResponderRule(step); break;
            default:
                Note(step, "idle");
                break;
        }
        if (HasFailure()) return;
        bool happened = false;
        if (kind == 11) {
            happened = ribbonPressed;
        } else if (kind == 14) {
            happened = menuPicked;
        } else if (kind == 8 || kind == 9 || kind == 10 || kind == 15 || kind == 16) {
            happened = effectSeen;
        } else if (kind == 13 || kind == 18 || kind == 20 || kind == 21) {
            happened = loads_ + imports_ + composed_ + exports_ + rulesAnswered_ > provenBefore;
        } else {
            // The program takes the display's input in its own time; an
            // action with nothing to act on gave it none.
            happened = !nothing && WaitUntil(
                [&] {
                    const test::UiState after = Look();
                    return after.presses > state.presses || after.keys > state.keys || HasFailure();
                },
                5s);
        }
        if (HasFailure()) return;
        if (happened) {
            ++kinds_[kind].happened;
        } else if (nothing || guardBoxes_ != guardBefore) {
            // The window held nothing to act on, or the memory guard paused
            // capture meanwhile and what the action waited for (its row, say)
            // was kept out: neither is held against the kind.
            --kinds_[kind].drawn;
            if (nothing) kinds_[kind].nothingAt = step;
            Say("    (" + std::string(kKindNames[kind]) +
                (nothing ? " had nothing to act on)" : " cut short by the memory guard)"));
        } else {
            Say("    (" + std::string(kKindNames[kind]) + " did not happen)");
        }
        SettleDialogs();
        AfterMemoryGuard();
        // A user who stopped capture takes it up again after a while.
        if (kind != 16 && kind != 11 && b % 3 == 0 && Look().paused) StartCapture();
    }

    // A load or an import of a file with real timers, then Start Capture and
    // the live request that must become a row.
    void LoadOrImport(uint64_t step, uint64_t a) {
        const int which = static_cast<int>(a % 3);
        const std::string what = which == 0 ? "Load Session (timings past this machine's uptime)"
                                 : which == 1 ? "Import from SAZ (timers in _m.xml)"
                                              : "Import from HAR";
        Note(step, what);
        // It runs beside a long live stream, which the origin holds open
        // until it is released: still under way while the file replaces the
        // session, it must keep its row and take the rest.
        const std::string origin = "http://127.0.0.1:" + std::to_string(http_);
        // Ended by a dot, so that no earlier stream's name begins this one's.
        const std::string heldName = "soak-" + std::to_string(step) + ".";
        const std::string heldPath = "/events/held?" + heldName;
        std::thread held;
        auto release = [&] {
            if (!held.joinable()) return;
            RunProgram({"curl", "-sS", "--noproxy", "*", "-o", "/dev/null", origin + "/release?" + heldName}, 30s);
            held.join();
        };
        struct Released {
            std::function<void()> release;
            ~Released() { release(); }
        } releasedAtEnd{release};
        bool heldShown = false;
        // Paused capture gives it no row to keep.
        if (!ShowEveryOutgoingRow().paused && !HasFailure()) {
            held = std::thread(
                [this, url = origin + heldPath] { RunProgram(CurlArgs({"-N", "--max-time", "300", url}), 320s); });
            // The memory guard's box may come first: it is answered, and
            // the stream, paused out, has no row to keep.
            bool guarded = false;
            heldShown = WaitForRow(heldPath, nullptr, &guarded);
            if (heldShown) Say("    beside the live stream " + heldPath);
            else if (!guarded) Say("    the live stream got no row");
        }
        const uint64_t guardAnswersBeside = guardAnswers_;
        const std::string& file = which == 0 ? sessionPath_ : which == 1 ? sazPath_ : harPath_;
        // A load is made again only when its keys never reached the menu,
        // the memory guard's box came before its press, or the toolkit's
        // own file picker (whose input the program cannot count) never took
        // the file's name; one that never happens fails the run, so the load
        // and the live capture after it cannot drop out unseen.
        std::string cause;
        bool replayed = false;
        for (int attempt = 1; attempt <= kLoadTries && !replayed && !HasFailure(); ++attempt) {
            if (attempt > 1) {
                ++loadRetries_;
                Say("    again, try " + std::to_string(attempt) + " of " + std::to_string(kLoadTries));
            }
            replayed = ReplayFile(which, file, what, &cause);
        }
        if (HasFailure()) return;
        if (!replayed) {
            ADD_FAILURE() << what << " of " << file << " did not happen in " << kLoadTries << " tries: " << cause
                          << ", seed " << seed_ << ", after " << LastActions() << "\n" << Look().text;
            return;
        }
        ++(which == 0 ? loads_ : imports_);
        Say("    replayed");
        SettleDialogs();
        AfterMemoryGuard();
        SettleDialogs();
        StartCapture();
        if (!Checked()) return;
        CheckLiveRowAppears(what);
        if (!heldShown || HasFailure()) return;
        if (guardAnswers_ != guardAnswersBeside) {
            // Clear, as the memory guard's box asked, took the stream's row
            // with the rest: there is no row left to keep.
            Say("    the memory guard's Clear took the live stream's row");
            return;
        }
        release();
        const bool kept = WaitUntil([&] { return Look({"find " + heldPath}).found == 1 || HasFailure(); }, 60s);
        if (HasFailure()) return;
        if (!kept)
            ADD_FAILURE() << "the live stream " << heldPath << " beside the " << what << " lost its row, seed "
                          << seed_ << ", after " << LastActions() << "\n" << Look().text;
        else
            Say("    the live stream beside it kept its row");
    }

    // One try of the load or import: the command through the ribbon or the
    // Export/Import menu, the file through its picker, the question answered.
    // True once the window replayed the file; false with the cause when it
    // did not (the failure added when the replay itself never ended).
    bool ReplayFile(int which, const std::string& file, const std::string& what, std::string* cause) {
        // A box over the window (the memory guard's comes at any moment)
        // greys the ribbon and takes the clicks: it is answered first, and
        // what it asks for done, as a user does before pressing anything.
        SettleDialogs();
        AfterMemoryGuard();
        const long replaysBefore = Look().replays;
        const uint64_t answeredBefore = CommandDialogsAnswered();
        pickerGivenUp_ = false;
        if (which == 0) {
            // Greyed while a replay is under way: the user waits for it.
            const bool pressed = WaitUntil(
                [&] {
                    SettleDialogs();
                    return guardPending_ || ClickRibbonCommand(kHomePage, kLoadSession) || HasFailure();
                },
                60s);
            if (guardPending_) {
                // Its Clear would count as this load's question: the load
                // is made again after it.
                *cause = "the memory guard's box came before Load Session was pressed";
                Say("    " + *cause);
                AfterMemoryGuard();
                return false;
            }
            if (!pressed) {
                *cause = "Load Session stayed greyed or hidden for 60 s";
                return false;
            }
        } else {
            const test::UiState menu = Look({"leftmenu " + std::to_string(kExportImportButton)});
            if (!OpenExportImportMenu(what)) return false;
            if (!PickCommand(menu.menu, which == 1 ? kImportSaz : kImportHar)) {
                *cause = "the import was greyed in the Export/Import menu";
                return false;
            }
            // The keys that moved to the entry reached the menu, or none did.
            if (!WaitUntil([&] { return Look().menuHighlights > menu.menuHighlights || HasFailure(); }, 5s)) {
                if (HasFailure()) return false;
                Keys({"Escape"});
                *cause = "no key reached the Export/Import menu";
                Say("    " + *cause);
                return false;
            }
        }
        SettleDialogs(file);
        if (HasFailure()) return false;
        // The picker, the question whether to replace the session and the
        // replay of the file each come late on a loaded machine; a Start
        // Capture pressed before the replay ends would be undone by it.
        // A picker that never took the file was closed: then no replay
        // comes. The press or the keys that chose the command reached the
        // program, so a picker that never came is its fault.
        bool replayed = false, sawDialog = false;
        const auto clicked = std::chrono::steady_clock::now();
        WaitUntil(
            [&] {
                const test::UiState state = Look();
                replayed = state.replays > replaysBefore;
                if (replayed || HasFailure()) return true;
                sawDialog = sawDialog || CommandDialogSeen(state, answeredBefore);
                if (!sawDialog && std::chrono::steady_clock::now() - clicked > 30s * test::WaitScale()) return true;
                if (pickerGivenUp_ && state.dialogs.empty() && OpenDialog() == 0) return true;
                SettleDialogs(file);
                return false;
            },
            120s);
        if (HasFailure() || replayed) return replayed && !HasFailure();
        if (!pickerGivenUp_) {
            ADD_FAILURE() << what << (sawDialog ? " did not end within 120 s" : ": no file picker came")
                          << ", seed " << seed_ << ", after " << LastActions() << "\n" << Look().text;
            return false;
        }
        *cause = "the file picker did not take " + file;
        Say("    " + *cause);
        SettleDialogs();
        return false;
    }

    test::X11Session x11_;
    Window frame_ = 0;  // the main window on the display
    bool pickerGivenUp_ = false;  // a picker closed without taking its file
    int pickersRefused_ = 0;      // pickers closed so in the run
    bool guardPending_ = false;   // the memory guard's box answered, Clear and Start to do
    // What the run really did.
    uint64_t loads_ = 0, imports_ = 0, loadRetries_ = 0, composed_ = 0, exports_ = 0, guardAnswers_ = 0,
             liveRows_ = 0, scheduledLoads_ = 0, rulesAdded_ = 0, rulesAnswered_ = 0, addPressesLost_ = 0,
             pressesLost_ = 0;
    uint64_t dialogsAnswered_ = 0;
    // Each kind of action: how often it was drawn, and how often it was
    // proven to have happened.
    struct KindCount {
        uint64_t drawn = 0, happened = 0;
        // The step at which it last had nothing to act on: not owed again
        // for a while, as the window may hold nothing for it for long.
        std::optional<uint64_t> nothingAt;
    };
    KindCount kinds_[kKinds];
    uint64_t guardBoxes_ = 0;  // of those, the memory guard's
    test::UiProbeClient probe_{std::filesystem::path()};
    std::string probeDir_, sanitizerDir_;
    std::vector<std::unique_ptr<test::ScopedEnv>> env_;
    Child ui_;
    bool uiEnded_ = false;
    int uiStatus_ = 0;
    uint64_t seed_ = 0;
    std::chrono::steady_clock::time_point began_ = std::chrono::steady_clock::now();
    std::deque<std::string> actions_;
    std::vector<std::string> kept_;  // screens kept once per run
    int liveChecks_ = 0;
    uint16_t http_ = 0, https_ = 0, h2_ = 0, grpc_ = 0;
    std::string latin1Body_, sazPath_, harPath_, sessionPath_;
    std::unique_ptr<test::ArchiveFolder> archives_;
    std::vector<std::thread> traffic_;
    std::atomic<bool> stop_{false};
    // The bundle's reloads: its client, the thread that asks them, how many
    // were asked and answered whole over the kept connection and over new
    // ones, the kept connection's longest run, the first failure, and the
    // rows read decoded at the end.
    Child bundleClient_;
    std::thread bundleThread_;
    std::atomic<bool> bundleStop_{false};
    std::atomic<uint64_t> bundleReloads_{0}, bundleKept_{0}, bundleNew_{0}, bundleKeptRun_{0},
        bundleLongestKeptRun_{0};
    std::mutex bundleMutex_;
    std::string bundleFailure_;
    uint64_t bundleRowsRead_ = 0;
    // When each reload was under way, and when capture went off or on (both
    // under bundleMutex_); the rows that said a pause took parts of them.
    std::vector<std::pair<Moment, Moment>> reloadSpans_, captureTurns_;
    struct SeenCapture {
        bool paused;
        Moment at;
    };
    std::optional<SeenCapture> lastLook_;
    std::optional<Moment> windowDownSince_;
    size_t rowsNotedPaused_ = 0;
    // The auto responder rules the run added (name, address), which the
    // window's restart keeps.
    std::vector<std::pair<std::string, std::string>> rules_;
};

TEST_F(SoakRoad, TheProgramOutlivesARandomUserAndLiveTraffic) {
    seed_ = EnvNumber("CORVANE_SOAK_SEED",
                      static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()));
    const uint64_t actions = EnvNumber("CORVANE_SOAK_ACTIONS", 0);
    const uint64_t seconds = EnvNumber("CORVANE_SOAK_SECONDS", actions ? kActionsBoundSeconds * test::WaitScale() : 60);
    Say("seed " + std::to_string(seed_) + (actions ? " actions " + std::to_string(actions) + " within" : "") +
        " seconds " + std::to_string(seconds) +
        " (CORVANE_SOAK_SEED=" + std::to_string(seed_) + " replays it)");
    RecordProperty("seed", std::to_string(seed_));
    StartTraffic(seed_ ^ 0x5DEECE66DULL);
    StartBundleReloads();
    std::mt19937_64 random(seed_);
    const auto began = began_ = std::chrono::steady_clock::now();
    const auto end = began + std::chrono::seconds(seconds);
    uint64_t step = 0;
    int lastOwed = kRestartKind - 1;
    bool restarted = false;
    // The middle of the run: of its actions, or of its time.
    auto pastMiddle = [&] {
        return actions ? step >= actions / 2 : std::chrono::steady_clock::now() >= began + std::chrono::seconds(seconds) / 2;
    };
    while ((actions == 0 || step < actions) && std::chrono::steady_clock::now() < end && !HasFailure()) {
        const auto actionBegan = std::chrono::steady_clock::now();
        int owed = -1;
        const bool ruleNow = step % kRuleEvery == kRuleEditorStep;
        if (step % kLoadEvery >= kOwedFrom && !ruleNow)
            for (int k = 1; k <= kRestartKind && owed < 0; ++k) {
                const int at = (lastOwed + k) % kRestartKind;
                const KindCount& count = kinds_[kOwedOrder[at]];
                if (count.happened == 0 && (!count.nothingAt || step >= *count.nothingAt + kOwedAfterNothing)) {
                    owed = kOwedOrder[at];
                    lastOwed = at;
                }
            }
        // The window's restart, once, from the middle of the run on and once
        // a rule was added for it to keep.
        if (!restarted && rulesAdded_ > 0 && pastMiddle()) {
            restarted = true;
            ++kinds_[kRestartKind].drawn;
            if (RestartWindow(step)) ++kinds_[kRestartKind].happened;
        } else {
            Act(random, step, step % kLoadEvery == 0, ruleNow, owed);
        }
        ++step;
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                actionBegan);
        if (took > 2s) Say("    took " + std::to_string(took.count()) + " ms");
        if (HasFailure() || !Checked()) break;
        // The user's pause between actions: the window's timers and the
        // capture run meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 250));
    }
    // A run so slow that its middle came before any rule was added restarts
    // the window once its actions are done.
    if (!restarted && !HasFailure()) {
        if (rules_.empty()) AddResponderRule(step++);
        ++kinds_[kRestartKind].drawn;
        if (!HasFailure() && RestartWindow(step++)) ++kinds_[kRestartKind].happened;
    }
    const auto ran = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - began);
    Say("actions " + std::to_string(step) + " in " + std::to_string(ran.count()) + " s, seed " + std::to_string(seed_));
    if (actions && step < actions && !HasFailure())
        ADD_FAILURE() << "the run made " << step << " of its " << actions << " actions within its bound of " << seconds
                      << " s, seed " << seed_ << ", after " << LastActions();
    Say("replayed: loads " + std::to_string(loads_) + ", imports " + std::to_string(imports_) + " (tries again " +
        std::to_string(loadRetries_) + "); live requests shown " + std::to_string(liveRows_) + "; composed " +
        std::to_string(composed_) + "; exports " + std::to_string(exports_) + "; rules added " +
        std::to_string(rulesAdded_) + " (answered " + std::to_string(rulesAnswered_) + ", add presses lost " +
        std::to_string(addPressesLost_) + "); memory guard answered " + std::to_string(guardAnswers_));
    std::string kinds;
    for (int k = 0; k < kKinds; ++k)
        kinds += std::string(k ? ", " : "") + kKindNames[k] + " " + std::to_string(kinds_[k].happened) + "/" +
                 std::to_string(kinds_[k].drawn);
    Say("kinds happened/drawn: " + kinds + "; presses the display did not deliver " +
        std::to_string(pressesLost_ + addPressesLost_));
    Say("bundle reloads " + std::to_string(bundleReloads_.load()) + ": over the kept connection " +
        std::to_string(bundleKept_.load()) + " (longest run on one connection " +
        std::to_string(bundleLongestKeptRun_.load()) + "), over new ones " + std::to_string(bundleNew_.load()));
    RecordProperty("loads", std::to_string(loads_));
    RecordProperty("imports", std::to_string(imports_));
    RecordProperty("rules", std::to_string(rulesAdded_));
    RecordProperty("add_presses_lost", std::to_string(addPressesLost_));
    StopTraffic();
    if (HasFailure()) {
        KeepScreen("soak-" + std::to_string(seed_));
        return;
    }
    // The run's central check, a load and live capture after it, really ran.
    EXPECT_GT(loads_, 0u) << "no session file was loaded in " << ran.count() << " s, seed " << seed_;
    SettleDialogs();
    CheckBundleRows();
    if (HasFailure()) {
        KeepScreen("soak-" + std::to_string(seed_));
        return;
    }
    EXPECT_GT(bundleRowsRead_, 0u) << "no reload of the bundle was read, seed " << seed_;
    // One run in kStopUnderMenuEvery ends with a stop under a menu.
    const bool stopUnderMenu = seed_ % kStopUnderMenuEvery == 0;
    if (stopUnderMenu) {
        StopUnderMenu(step);
        Say("stop under a menu " + std::to_string(kinds_[kStopUnderMenuKind].happened) + "/" +
            std::to_string(kinds_[kStopUnderMenuKind].drawn));
        if (HasFailure()) {
            KeepScreen("soak-" + std::to_string(seed_));
            return;
        }
    }
    // Every kind drawn really happened; a long run drew and did them all.
    for (int k = 0; k < kKinds; ++k) {
        if (kinds_[k].drawn > 0)
            EXPECT_GT(kinds_[k].happened, 0u) << "the action '" << kKindNames[k] << "' was drawn "
                                              << kinds_[k].drawn << " times and never happened, seed " << seed_;
        else if (k == kRestartKind || (actions == 0 && seconds >= kEveryKindSeconds && k != kStopUnderMenuKind))
            ADD_FAILURE() << "the action '" << kKindNames[k] << "' was never drawn in " << ran.count()
                          << " s, seed " << seed_;
    }
    if (stopUnderMenu) {
        EXPECT_EQ(SanitizerReports(), "") << "seed " << seed_;
        return;
    }
    // Still answering: a last clear empties both grids, and the window closes
    // cleanly (the leak check of the sanitizer build runs at its exit).
    SettleDialogs();
    Keys({"Escape"});
    ClearAll();
    x11_.AskToClose(frame_);
    int status = 0;
    if (!uiEnded_) {
        status = WaitChild(ui_.pid, 120s);
        uiEnded_ = true;
    }
    EXPECT_EQ(status, 0) << "CorvaneUI's exit, seed " << seed_;
    EXPECT_EQ(SanitizerReports(), "") << "seed " << seed_;
}

}  // namespace
}  // namespace corvane::e2e
