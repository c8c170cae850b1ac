#pragma once
// Runs the nftables command-line tool with a fixed argument vector (no shell)
// and a ruleset batch on its standard input. A batch is one kernel transaction:
// it applies completely or not at all.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::kit {

struct NftOutcome {
    bool started = false;     // the program could be run at all
    bool timedOut = false;    // killed at the deadline
    int exitCode = -1;        // 0 = success
    std::string output;       // standard output, capped
    std::string errors;       // standard error, capped

    bool ok() const { return started && !timedOut && exitCode == 0; }
    // One line for a log: the tool's first error line, or why it did not run.
    std::string Describe() const;
};

// The seam the driver talks to nftables through; tests put a recording fake here.
class NftRunner {
public:
    virtual ~NftRunner() = default;
    // `args` follow the program name ("list", "tables", "inet" or "-f", "-").
    virtual NftOutcome Run(const std::vector<std::string>& args, std::string_view input, uint32_t timeoutMs) = 0;
};

// The real tool, started with posix_spawn. The program path is fixed when the
// runner is made (default: the first of /usr/sbin/nft, /sbin/nft that exists).
class SpawnNftRunner final : public NftRunner {
public:
    static constexpr size_t kMaxCapturedBytes = 1u << 20;

    explicit SpawnNftRunner(std::string program = DefaultProgram());
    NftOutcome Run(const std::vector<std::string>& args, std::string_view input, uint32_t timeoutMs) override;

    static std::string DefaultProgram();

private:
    std::string program_;
};

}  // namespace corvane::kit
