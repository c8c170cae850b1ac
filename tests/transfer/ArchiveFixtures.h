#pragma once
// Archives for the import tests, built when the tests run (never checked in):
// the generator script writes every header field itself, and the real `zip`
// program adds what only it makes (encryption, symbolic links).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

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
