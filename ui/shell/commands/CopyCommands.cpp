#include "ui/shell/commands/CopyCommands.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ui/model/ContentClassification.h"
#include "ui/model/HttpText.h"
#include "ui/model/TransactionRecord.h"

namespace corvane {
namespace {

std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string TempBase() {
    const char* tmp = std::getenv("TMPDIR");
    if (tmp && *tmp == '/') return tmp;
    return "/tmp";
}

}  // namespace

std::string JoinSelectedField(int commandId, const std::vector<const TransactionRecord*>& records) {
    std::string out;
    bool first = true;
    for (const TransactionRecord* r : records) {
        if (!r) continue;
        const std::string* field = nullptr;
        switch (commandId) {
            case kCmdCopyUrls: field = &r->Url; break;
            case kCmdCopyContentTypes: field = &r->ResponseContentType; break;
            case kCmdCopyHosts: field = &r->ServerName; break;
            case kCmdCopyIpAddresses: field = &r->IpAddr; break;
            default: return {};
        }
        if (!first) out += "\r\n";
        out += *field;
        first = false;
    }
    return out;
}

std::string HeadersCopyText(const HttpTransaction& t) { return t.Request.HeaderText + "\r\n" + t.Response.HeaderText; }

BodySaveProposal ProposeBodySave(const HttpTransaction& t, int side) {
    const TransactionMessage& m = side == 0 ? t.Request : t.Response;
    BodySaveProposal p;
    p.Extension = ClassifyHeaderContentType(m.HeaderText, "data");
    if (p.Extension.empty()) p.Extension = "data";
    p.DefaultName = std::string(side == 0 ? "request_content." : "response_content.") + p.Extension;
    p.FilterLabel = Upper(p.Extension) + " files (*." + p.Extension + ")";
    return p;
}

bool CanCompare(size_t selectedCount, size_t stillStored) { return selectedCount == 2 && stillStored == 2; }

CompareFolder::~CompareFolder() { Remove(); }

Result<std::string> CompareFolder::Path(const std::string& base) {
    if (!path_.empty()) return path_;
    std::string pattern = (base.empty() ? TempBase() : base) + "/corvane-compare-XXXXXX";
    // mkdtemp makes the folder 0700 and fails rather than reuse a name.
    if (!::mkdtemp(pattern.data()))
        return Fail(std::string("The compare folder could not be created: ") + std::strerror(errno));
    path_ = pattern;
    return path_;
}

void CompareFolder::Remove() {
    if (path_.empty()) return;
    if (DIR* dir = ::opendir(path_.c_str())) {
        const int dfd = ::dirfd(dir);
        while (dirent* entry = ::readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
            // Only our own files are in here; a folder someone added stays.
            (void)::unlinkat(dfd, entry->d_name, 0);
        }
        ::closedir(dir);
    }
    (void)::rmdir(path_.c_str());
    path_.clear();
}

Result<std::string> WriteCompareFile(const HttpTransaction& t, int mode, const std::string& folder) {
    if (mode != 0 && mode != 1) return Fail("Unknown compare mode.");
    std::string path = folder + "/httpXXXXXX.tmp";
    const int fd = ::mkstemps(path.data(), 4);
    if (fd < 0) return Fail(std::string("The compare file could not be created: ") + std::strerror(errno));
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        const int err = errno;
        ::close(fd);
        ::unlink(path.c_str());
        return Fail(std::string("The compare file could not be written: ") + std::strerror(err));
    }
    bool ok = WriteTransactionHeaders(file, &t, mode == 0, mode == 1);
    ok = std::fflush(file) == 0 && ok;
    ok = std::fclose(file) == 0 && ok;
    if (!ok) {
        ::unlink(path.c_str());
        return Fail("The compare file could not be written.");
    }
    return path;
}

std::vector<std::string> CompareProgramArgv(const std::string& program, const std::string& first,
                                            const std::string& second) {
    return {"setsid", "-f", program, first, second};
}

}  // namespace corvane
