// The web engine behind the HTML preview is loaded with the first page
// written, not when the views are made: a program holding the response view
// starts without WebKit mapped. This binary links no WebKit of its own.

#include <link.h>

#include <gtest/gtest.h>
#include <wx/frame.h>

#include <chrono>
#include <cstring>

#include "support/GuiTestSupport.h"
#include "support/ScriptedPrompts.h"
#include "ui/views/gui/PaneHttpView.h"
#include "ui/views/gui/WebControlDlg.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using test::ScriptedPrompts;

bool IsWebKitMapped() {
    bool found = false;
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            if (info->dlpi_name && std::strstr(info->dlpi_name, "libwebkit2gtk")) *static_cast<bool*>(data) = true;
            return 0;
        },
        &found);
    return found;
}

TEST(WebEngineLoad, WebKitIsMappedOnlyWithTheFirstPreviewPage) {
    CORVANE_REQUIRE_DISPLAY();
    ASSERT_FALSE(IsWebKitMapped()) << "nothing has asked for the engine yet";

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
    EXPECT_FALSE(IsWebKitMapped()) << "the views were made without the engine";

    preview->WriteHtml("<html><head><title>Loaded</title></head><body>x</body></html>");
    ASSERT_NE(preview->WebView(), nullptr) << preview->EngineError();
    EXPECT_TRUE(preview->EngineError().empty());
    EXPECT_TRUE(IsWebKitMapped());
    EXPECT_TRUE(test::PumpUntil([&] { return !preview->IsWritePending(); }, 20s)) << "the page was shown";

    pane.DestroyPane();
    frame->Destroy();
    gui::ProcessPendingEvents();
}

}  // namespace
}  // namespace corvane
