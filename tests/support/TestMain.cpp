// The main of every test program: like the programs, it makes the diagnostic
// log file the sink of LogDiagnostic before anything runs, so a test that
// switches the log on reads what the code under test wrote. It also notes
// every skipped case where CORVANE_SKIP_RECORD names a file, so a whole run
// can hold its skips against the list of those it expects (scripts/test),
// and fails a run whose filter matched no case at all. Each program keeps
// what it writes to the user's folders in folders of its own.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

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

// Appends "<program>\t<Suite.Case>\t<reason>" for each skipped case. Test
// programs run side by side write to one file: each line goes in a single
// append of less than a pipe buffer, so lines never interleave.
class SkipRecorder : public ::testing::EmptyTestEventListener {
public:
    SkipRecorder(std::string path, std::string program) : path_(std::move(path)), program_(std::move(program)) {}

    void OnTestEnd(const ::testing::TestInfo& info) override {
        const ::testing::TestResult* result = info.result();
        if (!result || !result->Skipped()) return;
        std::string reason;
        for (int i = 0; i < result->total_part_count(); ++i) {
            const ::testing::TestPartResult& part = result->GetTestPartResult(i);
            if (part.skipped()) reason = part.message() ? part.message() : "";
        }
        for (char& c : reason)
            if (c == '\n' || c == '\t' || c == '\r') c = ' ';
        std::string line = program_ + "\t" + info.test_suite_name() + "." + info.name() + "\t" + reason;
        if (line.size() > 500) line.resize(500);
        line += '\n';
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0) return;
        [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
        ::close(fd);
    }

private:
    std::string path_;
    std::string program_;
};

// Settings, data, logs and caches a test writes without naming a folder of
// its own go to a folder of this run, never into the home of whoever runs
// the suite; it goes when the run ends.
class PrivateUserFolders {
public:
    PrivateUserFolders() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/corvane-test-home-XXXXXX";
        if (!::mkdtemp(pattern.data())) return;
        root_ = pattern;
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) {
            const std::string folder = root_ + "/" + name;
            std::filesystem::create_directories(folder);
            ::setenv(name, folder.c_str(), 1);
        }
    }
    ~PrivateUserFolders() {
        std::error_code ignored;
        if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
    }

private:
    std::string root_;
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const PrivateUserFolders userFolders;
    if (const char* record = std::getenv("CORVANE_SKIP_RECORD"); record && *record) {
        std::string program = argc > 0 && argv[0] ? argv[0] : "";
        program = program.substr(program.find_last_of('/') + 1);
        ::testing::UnitTest::GetInstance()->listeners().Append(new SkipRecorder(record, program));
    }
    ::testing::AddGlobalTestEnvironment(new ForgetShardAfterChoosing);
    corvane::InstallDiagnosticLogFile();
    const int status = RUN_ALL_TESTS();
    // A filter or shard that matches nothing would pass having checked
    // nothing: a renamed case must not silently leave its CTest entry empty.
    if (status == 0 && !GTEST_FLAG_GET(list_tests) && ::testing::UnitTest::GetInstance()->test_to_run_count() == 0) {
        std::fprintf(stderr, "No test case of this program matches its filter \"%s\": nothing was checked.\n",
                     GTEST_FLAG_GET(filter).c_str());
        return 1;
    }
    return status;
}
