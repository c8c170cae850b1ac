#pragma once
// Reading SAZ archives: ZIP packages of captured sessions, each session a raw
// request ("raw/N_c.txt"), a raw response ("raw/N_s.txt") and optional
// metadata ("raw/N_m.xml") with timers and the HTTPS flag. Also the helpers
// the other import readers share: the source display name, the authority
// check and the mapping of HTTP parser codes to diagnostics.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/transfer/ImportBudget.h"
#include "ui/transfer/ImportDiagnostics.h"
#include "ui/transfer/ImportedHttpMessage.h"

namespace corvane {

enum class SazEntryClass : uint32_t {
    Request = 0,
    Response = 1,
    Metadata = 2,
    WebSocketMessages = 3,
    GEntry = 4,
    Bookkeeping = 5,
    Unrecognised = 6,
    InvalidNumber = 7,
};

// Timer order: ClientBeginRequest, ClientDoneRequest, ClientBeginResponse,
// ClientDoneResponse; values are FILETIME ticks (100 ns since 1601 UTC).
inline constexpr size_t kSazTimerCount = 4;

// The longest process name a session's process flag may give.
inline constexpr size_t kMaxSazProcessNameBytes = 260;

struct SazSessionMetadata {
    uint8_t UseHttpsPresent = 0;
    uint8_t UseHttps = 0;
    // From the "x-ProcessInfo" flag ("name:pid"); empty and 0 without one.
    std::string ProcessName;
    uint32_t ProcessId = 0;
    uint8_t TimerPresent[kSazTimerCount] = {};
    int64_t Timers[kSazTimerCount] = {};
};

struct ImportedSession {
    uint32_t SourceOrdinal = 0;
    uint32_t SessionOrdinal = 0;
    std::string NumberText;
    uint8_t IsHttps = 0;
    std::string Url;
    ParsedHttpMessage Request;
    ParsedHttpMessage Response;
    uint8_t TimerPresent[kSazTimerCount] = {};
    int64_t Timers[kSazTimerCount] = {};
    std::string ProcessName;
    uint32_t ProcessId = 0;
};

// A process flag's value "name:pid" (the pid decimal, 1 to 2^32 - 1); false,
// leaving both empty, for anything else or a name over the limit.
bool ParseSazProcessInfo(std::string_view value, std::string& name, uint32_t& processId);

struct SazImportOutput {
    std::vector<ImportedSession> Sessions;
    uint32_t DegradedCount = 0;
    uint32_t SkippedCount = 0;
};

bool ImportSazArchive(ImporterContext& context, std::string_view sourcePath, uint32_t sourceOrdinal,
                      ImportDiagnosticList& diagnostics, SazImportOutput& output, ImportBudget& budget);

// Session numbers are taken by their value: 1 to 10 digits, leading zeros
// allowed (archives pad them to a common width). `number` is set for the
// session classes, cleared otherwise.
SazEntryClass ClassifySazEntry(std::string_view name, std::string& number);

std::string ImportSourceDisplayName(std::string_view path);

bool ParseSazMetadata(std::string_view bytes, const ImportLimits& limits, SazSessionMetadata& metadata, bool& fatal,
                      ImportCategory& category, ImportDiagnosticKind& kind);
bool ParseIso8601Timestamp(std::string_view text, int64_t& ticks);

bool BuildSazSessionUrl(const ParsedHttpMessage& request, const SazSessionMetadata& metadata, std::string& url,
                        uint8_t& isHttps, bool& schemeConflict, ImportDiagnosticKind& kind);
bool GetSazHostHeader(const ParsedHttpMessage& request, std::string& host);
bool ValidateAbsoluteUrlAuthority(std::string_view target, uint8_t& isHttps);
bool IsValidAuthority(std::string_view text);

ImportDiagnosticKind HttpParseErrorToKind(HttpParseError code);
ImportCategory HttpParseErrorToCategory(HttpParseError code);

}  // namespace corvane
