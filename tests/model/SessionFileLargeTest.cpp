// A session larger than any single buffer should hold: two bodies of
// 650 MiB, one stored as text and one as Base64, saved and loaded back.
// Labelled "slow": it writes about 1.5 GiB.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "support/TestSupport.h"
#include "ui/model/SessionFile.h"

namespace corvane {
namespace {

constexpr int kBlockBytes = 650 << 20;
// What a save may take beyond the session it writes.
constexpr int64_t kSaveHeadroomKiB = 64 << 10;

// A line of /proc/self/status in KiB, -1 when missing.
int64_t StatusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0) return std::stoll(line.substr(prefix.size()));
    return -1;
}

// Starts the peak-memory mark again from what the process holds now.
bool ResetPeakMemory() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return clear.good();
}

std::unique_ptr<uint8_t[]> TextBody() {
    auto bytes = std::make_unique_for_overwrite<uint8_t[]>(kBlockBytes);
    static const char kLine[] = "{\"id\":1,\"name\":\"caf\xc3\xa9\",\"tags\":[\"a\",\"b\"]}\r\n";
    const size_t line = sizeof kLine - 1;
    for (size_t i = 0; i < static_cast<size_t>(kBlockBytes); i += line)
        std::memcpy(bytes.get() + i, kLine, std::min(line, static_cast<size_t>(kBlockBytes) - i));
    // Cut so the last character is whole: the block stays text.
    bytes[kBlockBytes - 1] = '\n';
    bytes[kBlockBytes - 2] = '\n';
    return bytes;
}

std::unique_ptr<uint8_t[]> BinaryBody() {
    auto bytes = std::make_unique_for_overwrite<uint8_t[]>(kBlockBytes);
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (size_t i = 0; i < static_cast<size_t>(kBlockBytes); i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        std::memcpy(bytes.get() + i, &x, 8);
    }
    bytes[0] = 0;  // a NUL up front keeps it out of the text form
    return bytes;
}

TEST(SessionFileLarge, TwoBlocksOf650MiBSaveAndLoad) {
    TransactionList list;
    auto t = std::make_unique<HttpTransaction>();
    t->Id = 2;
    t->Url = "http://example.com/upload";
    t->StatusCode = "200";
    t->Request.HeaderText = "POST /upload HTTP/1.1\r\nContent-Type: application/json\r\n\r\n";
    t->Response.HeaderText = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n";
    ASSERT_GE(t->Request.AddDataBlock(1, TextBody(), kBlockBytes, 10), 0);
    ASSERT_GE(t->Response.AddDataBlock(2, BinaryBody(), kBlockBytes, 20), 0);
    list.push_back(std::move(t));

    test::TempDir dir;
    const std::string path = dir / "CorvaneSession.xml";
    std::string error;
    const bool peakKnown = ResetPeakMemory();
    const int64_t before = StatusKiB("VmRSS");
    ASSERT_TRUE(SaveSessionFile(list, path, &error)) << error;
    const int64_t peak = StatusKiB("VmHWM");
    if (peakKnown && before > 0 && peak > 0) {
        RecordProperty("save_growth_kib", std::to_string(peak - before));
        EXPECT_LT(peak - before, kSaveHeadroomKiB) << "the save grew the process by " << (peak - before) << " KiB";
    } else {
        ADD_FAILURE() << "the peak memory of this process cannot be read";
    }
    EXPECT_GT(std::filesystem::file_size(path), (uint64_t{11} << 30) / 10);

    TransactionList loaded;
    ASSERT_TRUE(LoadSessionFile(loaded, path, &error)) << error;
    ASSERT_EQ(loaded.size(), 1u);
    const HttpTransaction& a = *list[0];
    const HttpTransaction& b = *loaded[0];
    ASSERT_EQ(b.Request.Blocks.size(), 1u);
    ASSERT_EQ(b.Response.Blocks.size(), 1u);
    EXPECT_TRUE(b.Request.Blocks[0].View() == a.Request.Blocks[0].View());
    EXPECT_TRUE(b.Response.Blocks[0].View() == a.Response.Blocks[0].View());
    EXPECT_EQ(b.Response.HeaderText, a.Response.HeaderText);
}

}  // namespace
}  // namespace corvane
