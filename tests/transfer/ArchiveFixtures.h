#pragma once
// Archives for the import tests, built when the tests run (never checked in):
// the generator script writes every header field itself, and the real `zip`
// program adds what only it makes (encryption, symbolic links).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace corvane::test {

// Quotes one argument for the shell that runs the fixture commands; the
// arguments are the tests' own names, never outside input.
inline std::string ShellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    return q + "'";
}

// A shell command line of the test's own making run to its end: its exit
// status (-1 when it did not exit) and its standard output.
struct CommandRun {
    int exitStatus = -1;
    std::string output;
};
inline CommandRun RunCommand(const std::string& command) {
    CommandRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
    const int status = ::pclose(pipe);
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

class ArchiveFolder {
public:
    ArchiveFolder() {
        char pattern[] = "/tmp/corvane-transfer-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (made) path_ = made;
    }
    ~ArchiveFolder() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    ArchiveFolder(const ArchiveFolder&) = delete;
    ArchiveFolder& operator=(const ArchiveFolder&) = delete;

    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

    // Builds CASE of make_archive.py as NAME; true when it was made.
    bool Make(const std::string& name, const std::string& archiveCase) const {
        const std::string command = "python3 " + ShellQuote(CORVANE_TRANSFER_FIXTURE_SCRIPT) + " " +
                                    ShellQuote(File(name)) + " " + ShellQuote(archiveCase);
        return std::system(command.c_str()) == 0;
    }

    bool Run(const std::string& shellCommand) const {
        const std::string command = "cd " + ShellQuote(path_) + " && " + shellCommand;
        return std::system(command.c_str()) == 0;
    }

    size_t CountFiles() const {
        size_t n = 0;
        for (auto it = std::filesystem::recursive_directory_iterator(path_);
             it != std::filesystem::recursive_directory_iterator(); ++it)
            ++n;
        return n;
    }

private:
    std::string path_;
};

}  // namespace corvane::test

namespace corvane::test {

// An archive of the given entries in this order, built by the generator.
inline bool MakeArchiveOf(const ArchiveFolder& folder, const std::string& name,
                          const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string manifest;
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string data = folder.File(name + ".part" + std::to_string(i));
        FILE* f = std::fopen(data.c_str(), "wb");
        if (!f) return false;
        std::fwrite(entries[i].second.data(), 1, entries[i].second.size(), f);
        std::fclose(f);
        manifest += entries[i].first + "\t" + data + "\n";
    }
    const std::string manifestPath = folder.File(name + ".manifest");
    FILE* m = std::fopen(manifestPath.c_str(), "wb");
    if (!m) return false;
    std::fwrite(manifest.data(), 1, manifest.size(), m);
    std::fclose(m);
    const bool made = folder.Make(name, "manifest:" + manifestPath);
    for (size_t i = 0; i < entries.size(); ++i) std::remove(folder.File(name + ".part" + std::to_string(i)).c_str());
    std::remove(manifestPath.c_str());
    return made;
}

}  // namespace corvane::test
