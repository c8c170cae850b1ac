// The welcome wizard's measurements: its height against the work area and
// the contents, the list against the bottom band, the buttons by step.

#include <gtest/gtest.h>

#include "ui/shell/commands/FirstRunLayout.h"

namespace corvane {
namespace {

TEST(FirstRunLayout, Height) {
    struct Case {
        const char* name;
        int body0, body1, workArea, height;
    } cases[] = {
        {"small contents keep the minimum", 300, 250, 1080, 600},
        {"the taller step decides", 520, 640, 1080, 744},
        {"a low work area caps it", 520, 640, 700, 595},
        {"the cap wins over the minimum", 100, 100, 700, 595},
    };
    for (const Case& c : cases) EXPECT_EQ(FirstRunHeight(c.body0, c.body1, c.workArea), c.height) << c.name;
}

TEST(FirstRunLayout, ListStopsAboveTheBottomBand) {
    const int height = FirstRunHeight(900, 900, 700);
    std::vector<std::string> items = {"[h]Heading", "[h]----"};
    for (int i = 0; i < 30; ++i) items.push_back("bullet " + std::to_string(i));
    const auto placed = LayoutFirstRunList(items, 200, height, [](ListItemKind, const std::string&) { return 20; });
    ASSERT_FALSE(placed.empty());
    EXPECT_LT(placed.size(), items.size());
    EXPECT_EQ(placed[0].Kind, ListItemKind::Heading);
    EXPECT_EQ(placed[0].Text, "Heading");
    EXPECT_EQ(placed[1].Kind, ListItemKind::Separator);
    EXPECT_EQ(placed[2].Kind, ListItemKind::Bullet);
    const PlacedListItem& last = placed.back();
    EXPECT_LE(last.Y + last.Height, height - kFirstRunBottomBand - 32);
    // The next item would not have fitted.
    EXPECT_GT(last.Y + last.Height + 6 + 20, height - kFirstRunBottomBand - 32);
}

TEST(FirstRunLayout, ButtonsByStep) {
    const FirstRunButtons first = PlaceFirstRunButtons(0, 900, 600);
    EXPECT_EQ(first.Main, (FirstRunRect{900 - 64 - 190, 544, 190, 40}));
    EXPECT_FALSE(first.BackShown);
    EXPECT_FALSE(first.LaterShown);
    const FirstRunButtons second = PlaceFirstRunButtons(1, 900, 600);
    EXPECT_EQ(second.Main, (FirstRunRect{900 - 64 - 286, 544, 286, 40}));
    EXPECT_EQ(second.Back.Right(), second.Main.x - 12);
    EXPECT_EQ(second.Later, (FirstRunRect{64, 544, 120, 40}));
    EXPECT_EQ(second.Close, (FirstRunRect{848, 20, 28, 28}));
    EXPECT_TRUE(second.BackShown && second.LaterShown);
    EXPECT_EQ(GetFirstRunStep(5, RunMode::Embedded).StepLabel, GetFirstRunStep(1, RunMode::Embedded).StepLabel);
    EXPECT_NE(GetFirstRunStep(0, RunMode::Embedded).MainButton, GetFirstRunStep(1, RunMode::Embedded).MainButton);
}

// Each step says each thing once: a reader takes a second line for a second
// point.
TEST(FirstRunLayout, NoStepListsTheSameLineTwice) {
    for (int step : {0, 1}) {
        const std::vector<std::string> list = GetFirstRunStep(step, RunMode::Embedded).List;
        ASSERT_FALSE(list.empty());
        for (size_t i = 0; i < list.size(); ++i)
            for (size_t j = i + 1; j < list.size(); ++j) {
                // Lines that differ only in their last word say the same.
                const std::string a = list[i].substr(0, list[i].rfind(' '));
                const std::string b = list[j].substr(0, list[j].rfind(' '));
                EXPECT_NE(a, b) << "step " << step << ": \"" << list[i] << "\" and \"" << list[j] << "\"";
            }
    }
}

// The install step says what the install does in the service's mode: only
// the system mode puts the certificate into this computer's trusted list;
// beside the user's own service each program is given its file.
TEST(FirstRunLayout, TheInstallStepSaysWhatTheInstallDoesInTheServicesMode) {
    const std::string system = GetFirstRunStep(1, RunMode::System).Description;
    EXPECT_EQ(system, "To inspect HTTPS traffic, Corvane installs a local root certificate on this computer.");
    const std::string own = GetFirstRunStep(1, RunMode::Embedded).Description;
    EXPECT_EQ(own.find("installs"), std::string::npos) << own;
    EXPECT_NE(own.find("each program you capture trusts it once it is given the certificate's file"),
              std::string::npos)
        << own;
    EXPECT_EQ(GetFirstRunStep(1, RunMode::Embedded).MainButton, "Install certificate and continue");
}

}  // namespace
}  // namespace corvane
