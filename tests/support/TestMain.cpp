// The main of every test program: like the programs, it makes the diagnostic
// log file the sink of LogDiagnostic before anything runs, so a test that
// switches the log on reads what the code under test wrote.

#include <gtest/gtest.h>

#include <cstdlib>

#include "service/LogDiagnostic.h"

namespace {

// A program split into shards is told its share through the environment. By
// the time the global set-up runs, the share has been chosen; the variables
// then go, so a test that starts a test program (its own, as a stand-in peer,
// with a filter naming one case) runs that case wherever it falls.
class ForgetShardAfterChoosing : public ::testing::Environment {
public:
    void SetUp() override {
        ::unsetenv("GTEST_TOTAL_SHARDS");
        ::unsetenv("GTEST_SHARD_INDEX");
    }
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new ForgetShardAfterChoosing);
    corvane::InstallDiagnosticLogFile();
    return RUN_ALL_TESTS();
}
