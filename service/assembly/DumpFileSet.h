#pragma once
// The per-transaction file set: while the dump is on, every reported
// transaction is written as a few files named after its Id, in a folder per
// date, hour and thousand Ids under the dump folder. The request half is
// written when the request is reported, the response half when the response
// is; "_details.txt" is written whole by both.
//
// One PerTransactionFileSet lives for one run of the engine. Transaction Ids
// start again with every run, so a bucket folder that an earlier run left
// behind is never written into: this run takes the next free "<n> (k)" name
// beside it (the reader takes a bucket's leading number). Files are created
// 0600 without following links, handed to the desktop user when an owner is
// given, and only files of this run's own folders are ever replaced.

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "ipc/IpcRecords.h"

namespace corvane {

class FolderHandle;

struct DumpOwner {
    uid_t uid = 0;
    gid_t gid = 0;
};

// The details text: one "key: value" CR LF line per field, text values escaped.
std::string BuildDetailsText(const NewRequestMessage& request, const ResponseMessage& response,
                             const TransactionTimings& timings);
// LF as backslash n, CR as backslash r, a backslash doubled.
std::string EscapeDetailsText(std::string_view text);

class PerTransactionFileSet {
public:
    // Folders stay within this many per-run names beside an older one.
    static constexpr int kMaxBucketAlternatives = 1000;

    explicit PerTransactionFileSet(std::optional<DumpOwner> owner = std::nullopt) : owner_(owner) {}

    // Writes one half of a transaction. `body` is that half's body as it was
    // reported. `now` picks the date and hour folders (local time). False when
    // the folder could not be made; single file failures are skipped.
    bool DumpTransactionFiles(const std::string& dumpFolder, uint32_t id, bool requestHalf,
                              const NewRequestMessage& request, const ResponseMessage& response,
                              std::string_view body, const TransactionTimings& timings, std::time_t now);

    // The folder path, relative to the dump folder, that this run uses for
    // the Id at `now` ("2026-12-12/04 PM/12" or "2026-12-12/04 PM/12 (2)"),
    // made when missing; empty when it cannot be made.
    std::string MakeDumpFolder(const std::string& dumpFolder, uint32_t id, std::time_t now);

private:
    int OpenBucket(const std::string& dumpFolder, uint32_t id, std::time_t now, FolderHandle& bucket,
                   std::string& relative);
    int OpenOrMakeFolder(const FolderHandle& parent, const std::string& name, FolderHandle& out);
    void WriteFile(const FolderHandle& folder, const std::string& name, std::string_view bytes);
    void WriteOrDelete(const FolderHandle& folder, const std::string& name, std::string_view bytes);

    std::optional<DumpOwner> owner_;
    std::mutex mutex_;
    // Logical bucket path (dump folder, date, hour, number) to the name this
    // run made for it.
    std::map<std::string, std::string> buckets_;
};

}  // namespace corvane
