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

class ApiLogImporter {
public:
    // Bodies go out in pieces of this size, as live capture hands them over.
    static constexpr size_t kBodyPiece = 0x6000;

    explicit ApiLogImporter(HttpReaderEvents& events) : events_(events) {}

    // `stopped` is asked before each entry of the folders looked through,
    // then before each file set; once it answers true the import ends
    // there, Stopped, with the sets before it delivered. `found`, when
    // given, is told how many file sets there are once they are known.
    ApiLogImportResult ImportApiLogs(const std::string& folder, const std::function<bool()>& stopped = {},
                                     const std::function<void(size_t)>& found = {});
    // One file set: `folder` ends with "/". True when anything was delivered;
    // a file error or exhausted memory counts as a failure.
    bool ReadApiLogTransaction(const std::string& folder, uint32_t id);
    size_t Failures() const { return failures_; }

private:
    void PushBody(uint32_t id, const std::string& bytes, bool request);

    HttpReaderEvents& events_;
    size_t failures_ = 0;
};

}  // namespace corvane
