#include "platform/capturekit/KitObject.h"
#include "platform/capturekit/KitStream.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include <sys/resource.h>

namespace corvane::kit {
namespace {

std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7) % 26);
    return s;
}

TEST(KitStreamTest, SpillsToFileAndKeepsEveryByte) {
    KitStream stream(/*memoryLimit=*/100);
    std::string data = Pattern(1000);
    ASSERT_EQ(stream.write(data.substr(0, 60)), 60);
    EXPECT_FALSE(stream.fileBacked());
    ASSERT_EQ(stream.write(data.substr(60)), 940);
    EXPECT_TRUE(stream.fileBacked());
    EXPECT_EQ(stream.size(), 1000u);
    EXPECT_EQ(stream.readAll(), data);

    // Overwrite in the middle, then read across the old end.
    stream.seek(500);
    ASSERT_EQ(stream.write("XYZ"), 3);
    data.replace(500, 3, "XYZ");
    stream.seek(-10, SeekOrigin::End);
    char tail[32];
    EXPECT_EQ(stream.read(tail, sizeof tail), 10);
    EXPECT_EQ(std::string(tail, 10), data.substr(990));
    EXPECT_EQ(stream.read(tail, sizeof tail), 0);
    EXPECT_EQ(stream.readAll(), data);
}

// More than the helper thread may hold at once, so writers wait for it; the
// later overwrite must land after the first bytes, not before them.
TEST(KitStreamTest, BackgroundFileWritesKeepTheirOrder) {
    KitStream stream(/*memoryLimit=*/1000);
    std::string data = Pattern(3 * KitStream::kMaxBytesInFlight + 12345);
    for (size_t at = 0; at < data.size(); at += 100000) ASSERT_GT(stream.write(data.substr(at, 100000)), 0);
    stream.seek(10);
    ASSERT_EQ(stream.write("overwritten"), 11);
    data.replace(10, 11, "overwritten");
    EXPECT_TRUE(stream.good());
    EXPECT_EQ(stream.size(), data.size());
    EXPECT_EQ(stream.readAll(), data);
    KitStream copy;
    ASSERT_TRUE(stream.copyTo(copy));
    EXPECT_EQ(copy.readAll(), data);
}

// A file the system refuses to grow: the stream says so and takes no more.
TEST(KitStreamTest, AFailedFileWriteIsReportedAndRefusesMore) {
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    auto oldSignal = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 256 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    KitStream stream(/*memoryLimit=*/100);
    std::string piece = Pattern(64 * 1024);
    bool refused = false;
    for (int i = 0; i < 64 && !refused; ++i) refused = stream.write(piece) < 0;
    bool good = stream.good();
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldSignal);
    EXPECT_FALSE(good);
    EXPECT_LT(stream.write("more"), 0);
}

TEST(KitStreamTest, SeekIsClampedAndTruncateCutsAtPosition) {
    KitStream stream;
    ASSERT_EQ(stream.write("hello world"), 11);
    EXPECT_EQ(stream.seek(100), 11u);
    EXPECT_EQ(stream.seek(-100, SeekOrigin::Current), 0u);
    stream.seek(5);
    stream.truncate();
    EXPECT_EQ(stream.readAll(), "hello");
    stream.reset();
    EXPECT_EQ(stream.size(), 0u);
    EXPECT_EQ(stream.position(), 0u);
}

TEST(KitStreamTest, CopyAppendsAtTargetPositionFromFileBackedSource) {
    KitStream source(/*memoryLimit=*/16);
    std::string data = Pattern(200000);
    ASSERT_EQ(source.write(data), 200000);
    KitStream target;
    ASSERT_EQ(target.write("head:"), 5);
    ASSERT_TRUE(source.copyTo(target));
    EXPECT_EQ(target.readAll(), "head:" + data);
    EXPECT_FALSE(source.copyTo(source));
}

// Sets the process's spool budget for one test and puts the old one back.
class SpoolBudgetScope {
public:
    explicit SpoolBudgetScope(uint64_t limit) : old_(SpoolBudget().limit()) { SpoolBudget().SetLimit(limit); }
    ~SpoolBudgetScope() { SpoolBudget().SetLimit(old_); }

private:
    uint64_t old_;
};

TEST(KitStreamTest, CopiesPastTheSpoolBudgetAreCutAndOthersStillCount) {
    const uint64_t before = SpoolBudget().held();
    SpoolBudgetScope scope(before + 5000);
    const std::string data = Pattern(4000);
    {
        // Bytes still owed to a peer are kept whatever the budget says, but
        // they leave less room for the copies.
        KitStream held(/*memoryLimit=*/100);
        ASSERT_EQ(held.write(data), 4000);
        EXPECT_FALSE(held.cut());
        EXPECT_EQ(SpoolBudget().held(), before + 4000);

        KitStream copy(/*memoryLimit=*/100);
        copy.allowCut();
        ASSERT_EQ(copy.write(data.substr(0, 600)), 600);
        // Past the budget the write still counts as done, but nothing more is kept.
        ASSERT_EQ(copy.write(data.substr(600, 600)), 600);
        EXPECT_TRUE(copy.cut());
        EXPECT_TRUE(copy.good());
        EXPECT_EQ(copy.readAll(), data.substr(0, 600));
        ASSERT_EQ(copy.write("more"), 4);
        EXPECT_EQ(copy.size(), 600u);
        EXPECT_LE(SpoolBudget().held(), before + 5000);

        // A stream that stays in memory takes nothing.
        KitStream small(/*memoryLimit=*/1000);
        small.allowCut();
        ASSERT_EQ(small.write(data.substr(0, 900)), 900);
        EXPECT_FALSE(small.cut());

        // Cutting a file back and emptying a stream give the room back.
        held.seek(1000);
        held.truncate();
        EXPECT_EQ(SpoolBudget().held(), before + 1600);
        copy.reset();
        EXPECT_FALSE(copy.cut());
        EXPECT_EQ(SpoolBudget().held(), before + 1000);
        ASSERT_EQ(copy.write(data.substr(0, 3000)), 3000);
        EXPECT_FALSE(copy.cut());
        EXPECT_EQ(copy.readAll(), data.substr(0, 3000));
    }
    EXPECT_EQ(SpoolBudget().held(), before) << "every stream gave its share back";
}

TEST(KitObjectTest, CloneIsDeepAndStreamIndexesAreChecked) {
    auto object = CreateObject(kObjectHttpResponse, 3);
    ASSERT_NE(object->stream(2), nullptr);
    EXPECT_EQ(object->stream(3), nullptr);
    EXPECT_EQ(object->stream(-1), nullptr);
    object->stream(2)->write("body");
    object->setKitTag(42);
    auto copy = CloneObject(*object);
    ASSERT_NE(copy, nullptr);
    copy->stream(2)->seek(0, SeekOrigin::End);
    copy->stream(2)->write("+more");
    EXPECT_EQ(object->stream(2)->readAll(), "body");
    EXPECT_EQ(copy->stream(2)->readAll(), "body+more");
    EXPECT_EQ(copy->type(), kObjectHttpResponse);
    EXPECT_EQ(copy->kitTag(), 42u);
    EXPECT_EQ(CreateObject(1, 9)->streamCount(), kMaxStreamsPerObject);
}

}  // namespace
}  // namespace corvane::kit
