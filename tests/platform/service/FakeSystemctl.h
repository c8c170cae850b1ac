#pragma once
// A stand-in for systemctl: records each argument vector as one line and
// answers is-active from a state file the test writes; a verb made to fail
// says its words on standard error, as systemctl does.

#include <sys/stat.h>

#include <string>

#include "support/TestSupport.h"

namespace corvane::test {

class FakeSystemctl {
public:
    explicit FakeSystemctl(const std::string& folder)
        : program_(folder + "/systemctl"), calls_(folder + "/calls"), state_(folder + "/state") {
        WriteFile(program_,
                  "#!/bin/sh\n"
                  "echo \"$*\" >> '" + calls_ + "'\n"
                  "if [ \"$1\" = is-active ]; then\n"
                  "  s=$(cat '" + state_ + "' 2>/dev/null || echo inactive)\n"
                  "  echo \"$s\"\n"
                  "  [ \"$s\" = active ] && exit 0 || exit 3\n"
                  "fi\n"
                  "if [ -f '" + folder + "/fail-'\"$1\" ]; then cat '" + folder + "/fail-'\"$1\" >&2; exit 1; fi\n"
                  "if [ \"$1\" = stop ] && [ -f '" + folder + "/stop-takes-effect' ]; then echo inactive > '" + state_ + "'; fi\n"
                  "exit 0\n");
        ::chmod(program_.c_str(), 0755);
        folder_ = folder;
    }
    const std::string& program() const { return program_; }
    std::string Calls() const { return ReadFile(calls_); }
    void SetState(const std::string& state) { WriteFile(state_, state + "\n"); }
    // The verb exits with 1 after saying `words` on standard error.
    void FailCommand(const std::string& verb, const std::string& words = "") {
        WriteFile(folder_ + "/fail-" + verb, words);
    }
    void StopTakesEffect() { WriteFile(folder_ + "/stop-takes-effect", ""); }

private:
    std::string program_, calls_, state_, folder_;
};

}  // namespace corvane::test
