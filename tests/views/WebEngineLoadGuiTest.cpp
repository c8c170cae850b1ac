// The web engine behind the HTML preview is loaded with the first page
// written, not when the views are made: a program holding the response view
// starts without WebKit mapped. This binary links no WebKit of its own.
// The module is found beside the program or in the installed layout, and a
// preview without it says why.

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <wx/frame.h>

#include <wx/stattext.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <filesystem>

#include "support/GuiTestSupport.h"
#include "support/MappedLibraries.h"
#include "support/ScriptedPrompts.h"
#include "support/TestSupport.h"
#include "platform/base/ProgramModule.h"
#include "ui/views/gui/PaneHttpView.h"
#include "ui/views/gui/WebControlDlg.h"
#include "ui/views/gui/WebEngine.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using test::ScriptedPrompts;

TEST(WebEngineLoad, WebKitIsMappedOnlyWithTheFirstPreviewPage) {
    CORVANE_REQUIRE_DISPLAY();
    ASSERT_FALSE(test::IsLibraryMapped("libwebkit2gtk")) << "nothing has asked for the engine yet";

    ScriptedPrompts prompts;
    CPaneHttpView pane{2, prompts};
    auto* frame = new wxFrame(nullptr, wxID_ANY, "views", wxPoint(0, 0), wxSize(700, 500));
    ASSERT_TRUE(pane.CreatePane(frame, "Response", 1012));
    frame->Show();
    CWebControlDlg* preview = pane.Preview();
    ASSERT_NE(preview, nullptr);
    // An empty page needs no engine.
    preview->ClearHtml();
    EXPECT_EQ(preview->WebView(), nullptr);
    EXPECT_FALSE(test::IsLibraryMapped("libwebkit2gtk")) << "the views were made without the engine";

    preview->WriteHtml("<html><head><title>Loaded</title></head><body>x</body></html>");
    ASSERT_TRUE(test::PumpUntil([&] { return preview->WebView() || !preview->EngineError().empty(); }, 30s));
    ASSERT_NE(preview->WebView(), nullptr) << preview->EngineError();
    EXPECT_TRUE(preview->EngineError().empty());
    EXPECT_TRUE(test::IsLibraryMapped("libwebkit2gtk"));
    EXPECT_TRUE(test::PumpUntil([&] { return !preview->IsWritePending(); }, 20s)) << "the page was shown";

    pane.DestroyPane();
    frame->Destroy();
    gui::ProcessPendingEvents();
}

// A copy of the built module at `path` with the given mode.
void PlaceModule(const std::string& path, mode_t mode) {
    namespace fs = std::filesystem;
    fs::create_directories(fs::path(path).parent_path());
    fs::copy_file(CORVANE_WEB_ENGINE_MODULE, path, fs::copy_options::overwrite_existing);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

TEST(WebEngineLookup, LooksBesideTheProgramThenInTheInstalledLayoutThenWhereItWasBuilt) {
    EXPECT_EQ(ModuleCandidates("/opt/corvane/bin/", kWebEngineModuleName, "/src/build/libcorvane_web_engine.so"),
              (std::vector<std::string>{"/opt/corvane/bin/libcorvane_web_engine.so",
                                        "/opt/corvane/bin/../lib/corvane/libcorvane_web_engine.so",
                                        "/src/build/libcorvane_web_engine.so"}));
    // A folder that cannot be read or is not absolute gives only the built place.
    EXPECT_EQ(ModuleCandidates("", kWebEngineModuleName, "/b/m.so"), (std::vector<std::string>{"/b/m.so"}));
    EXPECT_EQ(ModuleCandidates("bin/", kWebEngineModuleName, ""), (std::vector<std::string>{}));
}

TEST(WebEngineLookup, ACopiedProgramFolderFindsItsOwnModule) {
    test::TempDir dir;
    const std::string copy = dir.path() + "/copy/";
    PlaceModule(copy + kWebEngineModuleName, 0755);
    std::string error;
    EXPECT_EQ(FindModule(ModuleCandidates(copy, kWebEngineModuleName, CORVANE_WEB_ENGINE_MODULE), kWebEngineModuleName, &error),
              copy + kWebEngineModuleName);

    // The installed layout: the program in bin/, the module in lib/corvane/.
    const std::string installed = dir.path() + "/usr/lib/corvane/" + kWebEngineModuleName;
    PlaceModule(installed, 0644);
    std::filesystem::create_directories(dir.path() + "/usr/bin");
    EXPECT_EQ(FindModule(ModuleCandidates(dir.path() + "/usr/bin/", kWebEngineModuleName, ""), kWebEngineModuleName, &error),
              dir.path() + "/usr/bin/../lib/corvane/" + kWebEngineModuleName);
}

TEST(WebEngineLookup, RefusesModulesOthersMayReplaceAndNamesWhatIsMissing) {
    test::TempDir dir;
    const std::string bin = dir.path() + "/bin/";
    std::filesystem::create_directories(bin);
    std::string error;
    EXPECT_EQ(FindModule(ModuleCandidates(bin, kWebEngineModuleName, ""), kWebEngineModuleName, &error), "");
    EXPECT_NE(error.find("not installed"), std::string::npos) << error;

    struct Case {
        mode_t mode;
        const char* why;
    };
    for (const Case& c : {Case{0666, "writable by other users"}, Case{0775, "writable by other users"}}) {
        PlaceModule(bin + kWebEngineModuleName, c.mode);
        error.clear();
        EXPECT_EQ(FindModule(ModuleCandidates(bin, kWebEngineModuleName, ""), kWebEngineModuleName, &error), "") << c.mode;
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
    }
    // A refused place does not hide a sound one further on.
    PlaceModule(dir.path() + "/lib/corvane/" + kWebEngineModuleName, 0644);
    EXPECT_EQ(FindModule(ModuleCandidates(bin, kWebEngineModuleName, ""), kWebEngineModuleName, &error),
              bin + "../lib/corvane/" + kWebEngineModuleName);

    std::filesystem::remove(bin + kWebEngineModuleName);
    std::filesystem::create_directories(bin + kWebEngineModuleName);
    EXPECT_EQ(FindModule({bin + kWebEngineModuleName}, kWebEngineModuleName, &error), "");
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
}

CreateWebViewFn NoEngine(std::string* error) {
    *error = "the web engine module libcorvane_web_engine.so is not installed beside the program";
    return nullptr;
}

TEST(WebEngineLoad, WithoutTheModuleThePreviewSaysWhy) {
    CORVANE_REQUIRE_DISPLAY();
    auto* frame = new wxFrame(nullptr, wxID_ANY, "views", wxPoint(0, 0), wxSize(600, 300));
    auto* preview = new CWebControlDlg(frame, 1);
    preview->UseEngineLoader(NoEngine);
    frame->Show();
    preview->WriteHtml("<html><body>x</body></html>");
    ASSERT_TRUE(test::PumpUntil([&] { return preview->UnavailableNotice() != nullptr; }, 10s));
    EXPECT_EQ(preview->WebView(), nullptr);
    EXPECT_EQ(preview->LoadingNotice(), nullptr) << "the loading text stays beside the reason";
    wxString label = preview->UnavailableNotice()->GetLabel();
    label.Replace("\n", " ");
    EXPECT_EQ(label.utf8_string(),
              "HTML preview is not available: the web engine module libcorvane_web_engine.so is not installed "
              "beside the program");
    // A later page neither retries nor stacks a second notice.
    preview->WriteHtml("<html><body>y</body></html>");
    EXPECT_EQ(preview->GetChildren().GetCount(), 1u);
    gui::SyncWithDisplay();
    EXPECT_TRUE(test::KeepScreenshot(frame, "web-preview-unavailable"));
    frame->Destroy();
    gui::ProcessPendingEvents();
}

// An engine that takes its time: it loads once the test lets it (or after a
// long ceiling, so a tab that waits for it in the foreground still ends, and
// says so by having loaded before the write returned).
std::atomic<bool> engineMayLoad{false};
std::atomic<bool> engineReturned{false};
CreateWebViewFn SlowEngine(std::string* error) {
    const auto until = std::chrono::steady_clock::now() + 120s;
    while (!engineMayLoad && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    CreateWebViewFn engine = LoadWebEngine(error);
    engineReturned = true;
    return engine;
}

// The first page shows the tab at once with a loading text while the
// engine loads, and the page in its place once it is drawn.
TEST(WebEngineLoad, TheFirstPreviewSaysItIsLoadingUntilThePageIsDrawn) {
    CORVANE_REQUIRE_DISPLAY();
    engineMayLoad = false;
    engineReturned = false;
    auto* frame = new wxFrame(nullptr, wxID_ANY, "views", wxPoint(0, 0), wxSize(600, 300));
    auto* preview = new CWebControlDlg(frame, 1);
    preview->UseEngineLoader(SlowEngine);
    frame->Show();
    ASSERT_TRUE(test::PumpUntil([&] { return preview->IsShownOnScreen(); }, 10s));

    preview->WriteHtml("<html><body>first</body></html>");
    EXPECT_FALSE(engineReturned) << "the write waited for the engine";
    preview->WriteHtml("<html><body>second</body></html>");
    ASSERT_NE(preview->LoadingNotice(), nullptr) << "nothing says the preview is loading";
    // The text is drawn: ink in its place, on the tab's background.
    const auto inked = [&] {
        wxStaticText* text = preview->LoadingNotice();
        frame->Update();
        const wxImage image = test::CaptureClient(frame);
        const wxRect place(frame->ScreenToClient(text->GetScreenPosition()), text->GetSize());
        const wxColour back(image.GetRed(0, 0), image.GetGreen(0, 0), image.GetBlue(0, 0));
        for (int y = place.y; y <= place.GetBottom() && y < image.GetHeight(); ++y)
            for (int x = place.x; x <= place.GetRight() && x < image.GetWidth(); ++x)
                if (wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)) != back) return true;
        return false;
    };
    EXPECT_TRUE(test::PumpUntil([&] { return preview->LoadingNotice()->IsShownOnScreen() && inked(); }, 5s))
        << "the loading text is not drawn";
    EXPECT_NE(preview->LoadingNotice()->GetLabel().Lower().Find("loading"), wxNOT_FOUND);
    EXPECT_EQ(preview->WebView(), nullptr);
    EXPECT_TRUE(preview->IsWritePending());
    EXPECT_TRUE(test::KeepScreenshot(frame, "web-preview-loading"));

    engineMayLoad = true;
    ASSERT_TRUE(test::PumpUntil([&] { return preview->WebView() || !preview->EngineError().empty(); }, 30s));
    ASSERT_NE(preview->WebView(), nullptr) << preview->EngineError();
    // The page written last while loading is written then, and the text
    // goes once it is drawn.
    EXPECT_TRUE(test::PumpUntil([&] { return !preview->IsWritePending() && preview->LoadingNotice() == nullptr; }, 30s))
        << (preview->LoadingNotice() ? "the loading text stays" : "the page is still pending");
    EXPECT_TRUE(test::KeepScreenshot(frame, "web-preview-loaded"));
    frame->Destroy();
    gui::ProcessPendingEvents();
}

}  // namespace
}  // namespace corvane
