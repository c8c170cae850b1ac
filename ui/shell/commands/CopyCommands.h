#pragma once
// The texts and files the copy, save and compare commands take out of the
// selected rows. The compare files live in a folder of this run that only
// the user can read and that goes away with the program; the compare program
// is started with an argument list, so neither a path nor captured bytes can
// become part of a command.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Result.h"

namespace corvane {

struct HttpTransaction;
struct TransactionRecord;

enum CopySaveCommand : int {
    kCmdCopyCell = 32940,
    kCmdCopyRows = 32930,
    kCmdCopyUrls = 32926,
    kCmdCopyContentTypes = 32927,
    kCmdCopyHosts = 32928,
    kCmdCopyIpAddresses = 32929,
    kCmdCopyHeaders = 32934,
    kCmdCopyRequestBody = 32935,
    kCmdCopyResponseBody = 32936,
    kCmdSaveRequestBody = 33428,
    kCmdSaveResponseBody = 33427,
    kCmdCompareHeaders = 33364,
    kCmdCompareBodies = 33365,
    kCmdFindInGrid = 32810,
    kCmdFindNext = 32795,
    kCmdSelectAllRows = 32809,
};

// The field of 32926 to 32929 of each record, joined with CR LF and no break
// after the last; empty for another id.
std::string JoinSelectedField(int commandId, const std::vector<const TransactionRecord*>& records);
// 32934: the request's header text, CR LF, the response's header text.
std::string HeadersCopyText(const HttpTransaction& transaction);

// What the save picker of a body proposes: the extension (from the side's
// Content-Type, "data" when none fits) and "request_content." or
// "response_content." with it.
struct BodySaveProposal {
    std::string Extension;
    std::string DefaultName;
    std::string FilterLabel;  // "JSON files (*.json)"
};
BodySaveProposal ProposeBodySave(const HttpTransaction& transaction, int side);

// Enable rules that depend on the selection only.
bool CanCompare(size_t selectedCount, size_t stillStored);

// A private folder (0700) under the temporary folder for this run's compare
// files; removed with its content when the object goes.
class CompareFolder {
public:
    CompareFolder() = default;
    ~CompareFolder();
    CompareFolder(const CompareFolder&) = delete;
    CompareFolder& operator=(const CompareFolder&) = delete;

    // Made on first use, under $TMPDIR (else /tmp) or `base` when given.
    Result<std::string> Path(const std::string& base = {});
    // Removes the folder and its files now.
    void Remove();

private:
    std::string path_;
};

// Mode 0 writes both header texts, mode 1 both sides' content blocks, each
// with CR LF between the request and the response; the file is new
// ("http" and six random characters, ".tmp" after them) in `folder`.
Result<std::string> WriteCompareFile(const HttpTransaction& transaction, int mode, const std::string& folder);

// The argument list that starts the compare program on two files; it runs in
// a session of its own so that it outlives neither a wait nor a shell.
std::vector<std::string> CompareProgramArgv(const std::string& program, const std::string& first,
                                            const std::string& second);

}  // namespace corvane
