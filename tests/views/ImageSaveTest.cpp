#include "ui/views/core/ImageSave.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace corvane {
namespace {

namespace fs = std::filesystem;

class ImageSaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("corvane-image-save-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    static std::string Read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path dir_;
};

TEST_F(ImageSaveTest, ChoiceNamesTheType) {
    struct Row {
        const char* format;
        const char* extension;
        const char* filter;
    } rows[] = {{"jpg", "jpeg", "JPEG files (*.jpeg)|*.jpeg"},
                {"webp", "webp", "WEBP files (*.webp)|*.webp"},
                {"ico", "ico", "ICO files (*.ico)|*.ico"}};
    for (const Row& r : rows) {
        auto choice = GetImageSaveChoice(r.format);
        ASSERT_TRUE(choice.has_value()) << r.format;
        EXPECT_EQ(choice->Extension, r.extension);
        EXPECT_EQ(choice->Filter, r.filter);
    }
    EXPECT_FALSE(GetImageSaveChoice("svg").has_value());
}

TEST_F(ImageSaveTest, ReceivedBytesAreWrittenAsTheyCame) {
    const fs::path target = dir_ / "pic.webp";
    const std::string bytes("RIFF\0\0\0\0WEBP", 12);
    ASSERT_TRUE(SaveReceivedImageBytes(target.string(), bytes).ok());
    EXPECT_EQ(Read(target), bytes);
}

TEST_F(ImageSaveTest, AFailedSaveIsReportedAndLeavesNoFile) {
    // A folder standing where the file should go cannot be replaced.
    const fs::path blocked = dir_ / "taken";
    fs::create_directories(blocked / "inside");
    EXPECT_FALSE(SaveReceivedImageBytes(blocked.string(), "bytes").ok());
    EXPECT_TRUE(fs::is_directory(blocked / "inside"));

    const fs::path missingFolder = dir_ / "no" / "such" / "pic.webp";
    EXPECT_FALSE(SaveReceivedImageBytes(missingFolder.string(), "bytes").ok());
    EXPECT_FALSE(fs::exists(missingFolder));

    const fs::path empty = dir_ / "empty.webp";
    EXPECT_FALSE(SaveReceivedImageBytes(empty.string(), "").ok());
    EXPECT_FALSE(fs::exists(empty));
    // Nothing half-written is left beside the targets.
    for (const auto& entry : fs::directory_iterator(dir_)) EXPECT_EQ(entry.path().filename(), "taken");
}

}  // namespace
}  // namespace corvane
