#pragma once
// The log import: reads the per-transaction file sets that the service's dump
// writes (a date, an hour and a bucket folder per transaction, files named
// after the transaction id) and delivers each one, in capture order, through
// the same HttpReaderEvents operations that live capture uses. It has no
// diagnostics list of its own; the outcome says what the user is told.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "ui/model/capture/HttpReaderEvents.h"

namespace corvane {

using DetailsMap = std::map<std::string, std::string, std::less<>>;

// "key: value"; the key must not be empty. Leading white space of both is
// dropped. False for a line without ": ".
bool ParseDetailsLine(std::string_view line, std::string& key, std::string& value);
bool HasDetail(const DetailsMap& details, std::string_view key);
// Undoes the writer's escapes (\\, \n, \r); any other backslash stays.
std::string GetDetailText(const DetailsMap& details, std::string_view key);
// Leading white space and a sign allowed, reading stops at the first other
// character; `fallback` when absent.
int64_t GetDetailInt(const DetailsMap& details, std::string_view key, int64_t fallback);
// 0 when absent, not a number or wider than 32 bits.
uint32_t GetDetailUInt32(const DetailsMap& details, std::string_view key);

// "<id>_details.txt" (suffix case ignored), the id all digits within 32 bits.
bool ParseDetailsFileName(std::string_view name, uint32_t& id);
// Cuts at the last "/": the folder keeps its trailing slash.
bool SplitDetailsPath(std::string_view path, std::string& folder, uint32_t& id);

// Where a details file sits in the dump's layout. `alternative` is the
// service run's "(k)" beside a bucket number an earlier run had already used
// (1 for the plain number), so later runs sort after earlier ones.
struct DumpFilePath {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;  // 0 to 23
    uint32_t bucket = 0;
    uint32_t alternative = 1;
    uint32_t id = 0;
};
bool ParseDumpFilePath(std::string_view path, DumpFilePath& out);
// "%I %p": 12 AM is hour 0, 12 PM hour 12.
bool ParseHourFolderName(std::string_view name, int& hour);
// Capture order: paths in the layout first, by date, hour, bucket, run and
// id; the rest after them by their text, case ignored.
bool CompareDumpFilePaths(const std::string& a, const std::string& b);
// Puts paths in that order, each path's name read once.
void SortDumpFilePaths(std::vector<std::string>& paths);

// Every details file below `folder`, neither following symbolic links nor
// taking anything but regular files. `stopped` is asked before each entry
// of a folder; false when it answered true (`out` then holds those found).
bool FindDetailsFiles(const std::string& folder, std::vector<std::string>& out,
                      const std::function<bool()>& stopped = {});

enum class ApiLogImportOutcome {
    Imported,           // at least one file set delivered, none failed
    NoFilesFound,       // no details file below the folder
    SomeFailed,         // a file set could not be read completely
    NothingImportable,  // details files, but nothing deliverable
    Stopped,            // the stop asked for came between two file sets
};

struct ApiLogImportResult {
    ApiLogImportOutcome outcome = ApiLogImportOutcome::NoFilesFound;
    size_t found = 0;
    size_t delivered = 0;
    size_t failed = 0;
};

// The text of the message box for a failed import (empty for Imported and
// Stopped: a stop ends the program, no box is shown).
std::string ApiLogImportMessage(ApiLogImportOutcome outcome);

// One file set read whole, ready to be delivered.
struct ApiLogSet {
    NewRequestMessage request;
    std::string requestBody;
    bool hasResponse = false;
    ResponseMessage response;
    std::string responseBody;
};

// Reads one file set (`folder` ends with "/"): false when it has nothing to
// deliver (no details file, no request head). A read error or exhausted
// memory throws.
bool ReadApiLogSet(const std::string& folder, uint32_t id, ApiLogSet& out);

class ApiLogImporter {
public:
    // Bodies go out in pieces of this size, as live capture hands them over.
    static constexpr size_t kBodyPiece = 0x6000;
    // How far the reading thread may run ahead of the delivery: sets, and
    // their bytes (one set larger than that is still read, alone).
    static constexpr size_t kReadAheadSets = 64;
    static constexpr size_t kReadAheadBytes = 64u << 20;

    // Asked on the importing thread with how many steps were taken since
    // the last ask: the entries of the folders looked through, then one for
    // each file set about to be delivered, and 0 while it waits for the
    // reading; true: stop.
    using StepAsk = std::function<bool(uint64_t steps)>;

    explicit ApiLogImporter(HttpReaderEvents& events) : events_(events) {}

    // The folders are looked through and the file sets read on a thread of
    // the import's own, so the calling thread (the window's) only delivers
    // and answers between steps however slow a folder or a disk is. Sets are
    // delivered on the calling thread, whole and in capture order. Once
    // `stopped` answers true the import ends there, Stopped, with the sets
    // before it delivered. `found`, when given, is told on the calling thread
    // how many file sets there are once they are known.
    ApiLogImportResult ImportApiLogs(const std::string& folder, const StepAsk& stopped = {},
                                     const std::function<void(size_t)>& found = {});
    // One file set, read and delivered on this thread. True when anything
    // was delivered; a file error or exhausted memory counts as a failure.
    bool ReadApiLogTransaction(const std::string& folder, uint32_t id);
    size_t Failures() const { return failures_; }

private:
    // True when delivered; exhausted memory counts as a failure.
    bool Deliver(const ApiLogSet& set);
    void PushBody(uint32_t id, const std::string& bytes, bool request);

    HttpReaderEvents& events_;
    size_t failures_ = 0;
};

}  // namespace corvane
