// The workbook export handed to a desktop that has no program for .xlsx
// files: a stand-in xdg-open first on PATH ends with status 3, as the real one
// does, and the user reads in the program's own box that nothing opened the
// workbook and where it was written.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <wx/frame.h>
#include <wx/msgdlg.h>
// After msgdlg.h, which declares what the generic box derives from.
#include <wx/generic/msgdlgg.h>
#include <wx/stattext.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/gui/Prompts.h"
#include "rules/RulesCatalog.h"
#include "support/GuiTestSupport.h"
#include "support/TestSupport.h"
#include "transfer/export/ExportFixtures.h"
#include "ui/model/SessionTrafficWindow.h"
#include "ui/transfer/gui/TransferCommands.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;

class ExportOnlyHost final : public TransferCommandHost {
public:
    ExportOnlyHost() {
        fixture.Add(exporttest::MakeRecord(2, "http://h.test/api/items", "application/json", "{\"a\":1}", "q=1"));
        fixture.Populate();
    }
    bool ImportBusy() const override { return false; }
    bool StoreHasRecords() const override { return true; }
    const RulesCatalog& Catalog() const override { return catalog; }
    uint64_t NextImportSerial() override { return 1; }
    void ReplaceSession(std::vector<std::unique_ptr<HttpTransaction>>) override {}
    void BeginLogImport() override {}
    HttpReaderEvents& CaptureEvents() override { std::abort(); }
    void EndLogImport() override {}
    const TrafficGrid* ActiveGrid() const override { return &fixture.grid; }
    std::vector<const RowEntry*> ChosenRows() const override { return fixture.grid.GetAllTransactions(); }
    std::vector<const TransactionRecord*> ChosenRecords() const override { return fixture.Pointers(); }
    const SessionTrafficWindow* TimeOrigin() const override { return &window; }

    RulesCatalog catalog;
    exporttest::GridFixture fixture;
    SessionTrafficWindow window;
};

std::string StaticTexts(wxWindow* window) {
    std::string out;
    if (auto* label = dynamic_cast<wxStaticText*>(window)) out += label->GetLabel().utf8_string() + "\n";
    for (wxWindow* child : window->GetChildren()) out += StaticTexts(child);
    return out;
}

TEST(WorkbookHandOverGuiTest, NoProgramForTheWorkbookIsToldWithItsPlace) {
    CORVANE_REQUIRE_DISPLAY();
    test::TempDir dir;
    test::ScopedEnv tmp("TMPDIR", dir / "tmp");
    std::filesystem::create_directories(dir / "tmp");
    std::filesystem::create_directories(dir / "bin");
    const std::string record = dir / "opened";
    {
        std::ofstream stub(dir / "bin/xdg-open");
        stub << "#!/bin/sh\nprintf '%s' \"$1\" > '" << record << "'\nexit 3\n";
    }
    ASSERT_EQ(::chmod((dir / "bin/xdg-open").c_str(), 0755), 0);
    const char* path = ::getenv("PATH");
    test::ScopedEnv onPath("PATH", dir / "bin" + ":" + (path ? path : ""));

    auto* frame = new wxFrame(nullptr, wxID_ANY, "frame", wxPoint(0, 0), wxSize(300, 200));
    frame->Show();
    gui::WxPrompts prompts;
    prompts.SetOwner(frame);
    ExportOnlyHost host;

    std::string seen;
    test::WhenShown<wxGenericMessageDialog>([&](wxGenericMessageDialog& box) {
        seen = StaticTexts(&box);
        box.EndModal(wxID_OK);
    });
    EXPECT_TRUE(HandleTransferCommand(kCmdExportExcel, host, prompts));

    ASSERT_TRUE(test::PumpUntil([&] { return std::filesystem::exists(record); }, 10s))
        << "the workbook was never handed to xdg-open";
    // The opener's answer comes through the event loop.
    ASSERT_TRUE(test::PumpUntil([&] { return !seen.empty(); }, 10s)) << "no box was shown";
    std::ifstream opened(record);
    const std::string workbook((std::istreambuf_iterator<char>(opened)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(workbook.empty());
    EXPECT_TRUE(std::filesystem::is_regular_file(workbook)) << workbook;
    EXPECT_NE(seen.find("No program opens .xlsx files"), std::string::npos) << seen;
    EXPECT_NE(seen.find(workbook), std::string::npos) << seen;
    frame->Destroy();
    gui::ProcessPendingEvents();
}

// The real xdg-open that finds no program tries the desktop's ways for
// seconds before it ends with status 3; one that finds a program may end at
// once or run on. The stand-in here ends only when the test lets it, with
// the status of each case: the window is not kept waiting meanwhile, and once
// the opener has answered the user reads where the workbook is and whether it
// opened.
TEST(WorkbookHandOverGuiTest, ASlowOpenersAnswerIsWaitedForAndShownWithThePlace) {
    CORVANE_REQUIRE_DISPLAY();
    struct Case {
        const char* name;
        int status;
        const char* said;
        bool error;
    } cases[] = {
        {"no program", 3, "No program opens .xlsx files on this computer (the desktop has no program for it)", true},
        {"program failed", 4, "No program opens .xlsx files on this computer (xdg-open ended with status 4)", true},
        {"opened", 0, "opened with the desktop's program for .xlsx files", false},
    };
    auto* frame = new wxFrame(nullptr, wxID_ANY, "frame", wxPoint(0, 0), wxSize(300, 200));
    frame->Show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        test::ScopedEnv tmp("TMPDIR", dir / "tmp");
        std::filesystem::create_directories(dir / "tmp");
        std::filesystem::create_directories(dir / "bin");
        const std::string record = dir / "opened", release = dir / "release";
        {
            std::ofstream stub(dir / "bin/xdg-open");
            stub << "#!/bin/sh\nprintf '%s' \"$1\" > '" << record << ".part'\nmv '" << record << ".part' '" << record
                 << "'\nwhile [ ! -e '" << release << "' ]; do sleep 0.05; done\nexit " << c.status << "\n";
        }
        ASSERT_EQ(::chmod((dir / "bin/xdg-open").c_str(), 0755), 0);
        const char* path = ::getenv("PATH");
        test::ScopedEnv onPath("PATH", dir / "bin" + ":" + (path ? path : ""));

        gui::WxPrompts prompts;
        prompts.SetOwner(frame);
        ExportOnlyHost host;
        EXPECT_TRUE(HandleTransferCommand(kCmdExportExcel, host, prompts));
        ASSERT_TRUE(test::PumpUntil([&] { return std::filesystem::exists(record); }, 10s))
            << "the workbook was never handed to xdg-open";
        std::ifstream opened(record);
        const std::string workbook((std::istreambuf_iterator<char>(opened)), std::istreambuf_iterator<char>());
        ASSERT_TRUE(std::filesystem::is_regular_file(workbook)) << workbook;

        std::string seen;
        long style = 0;
        test::WhenShown<wxGenericMessageDialog>([&](wxGenericMessageDialog& box) {
            seen = StaticTexts(&box);
            style = box.GetMessageDialogStyle();
            box.EndModal(wxID_OK);
        });
        // The opener answers now; its answer is waited for, however late.
        std::ofstream(release) << "";
        ASSERT_TRUE(test::PumpUntil([&] { return !seen.empty(); }, 10s)) << "the opener's answer was never shown";
        EXPECT_NE(seen.find(c.said), std::string::npos) << seen;
        EXPECT_NE(seen.find("\"" + workbook + "\""), std::string::npos) << seen;
        EXPECT_EQ((style & wxICON_ERROR) != 0, c.error) << seen;
    }
    frame->Destroy();
    gui::ProcessPendingEvents();
}

}  // namespace
}  // namespace corvane
