#include <gtest/gtest.h>
#include <json/json.h>
#include <tinyxml2.h>

#include <set>
#include <string>

#include "ui/resources/Resources.h"
#include "ui/toolkit/EditorModel.h"
#include "ui/toolkit/SvgIcon.h"

namespace corvane {
namespace {

// Every picture a window asks for by name.
std::set<std::string> WantedPictures() {
    std::set<std::string> names;
    for (const RibbonSvgIcon& row : RibbonSvgIconTable()) names.insert(row.resourceName);
    for (const char* name : {"RIBBON_SVG_LEFT_FILTER", "RIBBON_SVG_LEFT_HIGHLIGHT", "RIBBON_SVG_LEFT_AUTOREPLY",
                             "RIBBON_SVG_LEFT_MODIFY", "RIBBON_SVG_LEFT_PERFORMANCE", "RIBBON_SVG_DATA",
                             "FIRST_RUN_SVG_GLOBE", "FIRST_RUN_SVG_SQUARE_PEN", "FIRST_RUN_SVG_SHIELD_CHECK"})
        names.insert(name);
    return names;
}

TEST(ResourcesTest, EveryPictureIsAStrokeOnlyDrawingThatRenders) {
    const SvgIconStyle style{HtmlColor(0x5C6370), 1.4f, 1.0f, 16};
    for (const std::string& name : WantedPictures()) {
        SCOPED_TRACE(name);
        std::string text;
        ASSERT_TRUE(LoadSvgResourceText(name, &text));
        // Recolourable: no fill, strokes in currentColor, on the 24 x 24 box.
        EXPECT_NE(text.find("viewBox=\"0 0 24 24\""), std::string::npos);
        EXPECT_NE(text.find("fill=\"none\""), std::string::npos);
        EXPECT_NE(text.find("stroke=\"currentColor\""), std::string::npos);
        EXPECT_EQ(text.find("fill=\"#"), std::string::npos);
        std::optional<SvgBitmap> icon = RenderSvgIcon(name, style);
        ASSERT_TRUE(icon);
        int ink = 0;
        for (size_t i = 3; i < icon->bgra.size(); i += 4) ink += icon->bgra[i] > 0;
        EXPECT_GT(ink, 8);
    }
    EXPECT_FALSE(LoadSvgResourceText("RIBBON_SVG_NO_SUCH_PICTURE", nullptr));
    EXPECT_FALSE(RenderSvgIcon("RIBBON_SVG_NO_SUCH_PICTURE", style));
}

TEST(ResourcesTest, RibbonIconsFromTheEmbeddedPictures) {
    SvgImageManager images;
    ASSERT_TRUE(LoadRibbonSvgIcons(images, {HtmlColor(0x5C6370), 1.4f, 1.0f, 24}, EmbeddedSvgResources()));
    size_t wanted = 0;
    for (const RibbonSvgIcon& row : RibbonSvgIconTable()) wanted += row.a == 1 && row.b == 0;
    EXPECT_EQ(images.Count(), wanted);
}

TEST(ResourcesTest, SampleBodies) {
    const std::string json = LoadSampleResource(235);
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    ASSERT_TRUE(reader->parse(json.data(), json.data() + json.size(), &root, &errors)) << errors;
    EXPECT_EQ(root["fruit"]["name"].asString(), "Apple");
    EXPECT_EQ(root["fruit"]["size"].asString(), "Large");
    EXPECT_EQ(root["fruit"]["color"].asString(), "Red");
    EXPECT_NE(root["description"].asString().find("JSON"), std::string::npos);

    const std::string xml = LoadSampleResource(236);
    tinyxml2::XMLDocument doc;
    ASSERT_EQ(doc.Parse(xml.data(), xml.size()), tinyxml2::XML_SUCCESS);
    const tinyxml2::XMLElement* fruit = doc.FirstChildElement("fruit");
    ASSERT_NE(fruit, nullptr);
    EXPECT_STREQ(fruit->FirstChildElement("name")->GetText(), "Apple");
    EXPECT_STREQ(fruit->FirstChildElement("color")->GetText(), "Red");
    EXPECT_NE(std::string(fruit->FirstChildElement("description")->GetText()).find("XML"), std::string::npos);

    EXPECT_EQ(LoadSampleResource(237), "");
    EXPECT_EQ(LoadSampleResource(0), "");
}

TEST(ResourcesTest, SearchBoxPicturesArePngsWithInk) {
    for (int id : {2012, 2013, 2014, 2015, 2016, 2017, 2018, 2019, 2033, 2034}) {
        SCOPED_TRACE(id);
        const std::optional<std::string_view> png = resources::FindPicture(id);
        ASSERT_TRUE(png);
        ASSERT_GT(png->size(), 8u);
        EXPECT_EQ(png->substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8));
    }
    EXPECT_FALSE(resources::FindPicture(2020));
}

TEST(ResourcesTest, StringTableAndEditorMenu) {
    const std::optional<std::string> replaced = resources::FindString(169);
    ASSERT_TRUE(replaced);
    // "\n" in the table is a line break; the text itself has no backslash.
    EXPECT_NE(replaced->find('\n'), std::string::npos);
    EXPECT_EQ(replaced->find('\\'), std::string::npos);
    EXPECT_TRUE(resources::FindString(168));
    EXPECT_FALSE(resources::FindString(0));
    EXPECT_FALSE(resources::FindString(170));

    // Menu 135 holds the editor's commands in order, separators as 0.
    std::vector<int> commands;
    for (const resources::MenuItemResource& item : resources::FindMenu(kEditorContextMenu))
        commands.push_back(item.command);
    const std::vector<int> expected = {kCmdCopy,        kCmdPaste,       kCmdSelectAll, 0,
                                       kCmdWordWrap,    kCmdLineNumbers, kCmdCodeFolding, kCmdHexView,
                                       0,               kCmdOwnerCommand};
    EXPECT_EQ(commands, expected);
    EXPECT_EQ(resources::FindMenu(kEditorContextMenu)[4].caption, "&Word Wrap\tCtrl+W");
    EXPECT_TRUE(resources::FindMenu(136).empty());
}

}  // namespace
}  // namespace corvane
