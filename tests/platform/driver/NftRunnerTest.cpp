#include "platform/capturekit/driver/NftRunner.h"

#include <gtest/gtest.h>

namespace corvane::kit {
namespace {

// The runner is program-agnostic: cat and sleep stand in for nft to show
// how input, output, caps and the deadline are handled.

TEST(SpawnNftRunner, FeedsTheBatchOnStdinAndCollectsStdout) {
    SpawnNftRunner cat("/bin/cat");
    std::string batch;
    for (int i = 0; batch.size() < 300 * 1024; ++i) batch += "add rule inet CorvaneSdk1 kit_redirect " + std::to_string(i) + "\n";
    NftOutcome outcome = cat.Run({"-"}, batch, 10000);
    EXPECT_TRUE(outcome.ok()) << outcome.Describe();
    EXPECT_EQ(outcome.output, batch);  // larger than a pipe buffer: written and read at once
}

TEST(SpawnNftRunner, OutputIsCappedAndTheToolStillFinishes) {
    SpawnNftRunner cat("/bin/cat");
    std::string big(SpawnNftRunner::kMaxCapturedBytes + 4096, 'x');
    NftOutcome outcome = cat.Run({}, big, 10000);
    EXPECT_TRUE(outcome.ok()) << outcome.Describe();
    EXPECT_EQ(outcome.output.size(), SpawnNftRunner::kMaxCapturedBytes);
}

TEST(SpawnNftRunner, ExitCodeAndErrorsAreReported) {
    SpawnNftRunner cat("/bin/cat");
    NftOutcome outcome = cat.Run({"/nonexistent/corvane"}, {}, 10000);
    EXPECT_TRUE(outcome.started);
    EXPECT_FALSE(outcome.ok());
    EXPECT_NE(outcome.exitCode, 0);
    EXPECT_NE(outcome.Describe().find("No such file or directory"), std::string::npos) << outcome.Describe();
}

TEST(SpawnNftRunner, MissingProgramIsNotStarted) {
    SpawnNftRunner missing("/nonexistent/nft");
    NftOutcome outcome = missing.Run({"list", "tables"}, {}, 1000);
    EXPECT_FALSE(outcome.started);
    EXPECT_NE(outcome.Describe().find("could not be started"), std::string::npos);
}

TEST(SpawnNftRunner, AHangingToolIsKilledAtTheDeadline) {
    SpawnNftRunner sleeper("/bin/sleep");
    NftOutcome outcome = sleeper.Run({"30"}, {}, 200);
    EXPECT_TRUE(outcome.started);
    EXPECT_TRUE(outcome.timedOut);
    EXPECT_FALSE(outcome.ok());
}

TEST(SpawnNftRunner, AToolThatIgnoresItsInputDoesNotKillTheCaller) {
    // true exits without reading: writing the rest of the batch meets a closed pipe.
    SpawnNftRunner quitter("/bin/true");
    NftOutcome outcome = quitter.Run({}, std::string(1 << 20, 'x'), 10000);
    EXPECT_TRUE(outcome.ok()) << outcome.Describe();
}

}  // namespace
}  // namespace corvane::kit
