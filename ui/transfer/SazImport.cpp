#include "ui/transfer/SazImport.h"

#include <tinyxml2.h>

#include <algorithm>
#include <new>
#include <unordered_map>

#include "ui/model/XmlText.h"
#include "ui/transfer/CapturedBodyDecoding.h"
#include "ui/transfer/ImportPreChecks.h"
#include "ui/transfer/ImportSourceFile.h"
#include "ui/transfer/ImportWorkers.h"
#include "ui/transfer/SafeArchive.h"
#include "ui/transfer/Utf8Strict.h"

namespace corvane {
namespace {

using Kind = ImportDiagnosticKind;

constexpr size_t kMaxDisplayNameChars = 128;
constexpr size_t kMaxSessionNumberDigits = 10;
constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kTicksPerDay = 86400 * kTicksPerSecond;
constexpr int64_t kTicksPerZoneMinute = 60 * kTicksPerSecond;
// Days from 1601-01-01 to 1970-01-01, the epochs of FILETIME and of the
// civil-day arithmetic below.
constexpr int64_t kDays1601To1970 = 134774;
// The latest year a FILETIME conversion of the desktop's original platform
// accepted; later dates are refused the same way.
constexpr int kMaxTimestampYear = 30827;

struct DeferredDiagnostic {
    ImportCategory Category;
    Kind DiagnosticKind;
    uint32_t Ordinal;
};

struct SazSessionSlot {
    std::string NumberText;
    uint32_t SessionOrdinal = 0;
    ArchiveEntry* Request = nullptr;
    ArchiveEntry* Response = nullptr;
    ArchiveEntry* Metadata = nullptr;
    uint32_t RequestOrdinal = 0, ResponseOrdinal = 0, MetadataOrdinal = 0;
    uint32_t WebSocketOrdinal = 0;
    uint32_t GOrdinal = 0;
};

// What a complete session's entries turn into, step by step. The steps run
// ahead on a worker thread, or, with one thread, each at its turn in the
// session loop; the loop reads their outcomes at the same places either way.
enum class SazSessionStep : uint8_t { None, Metadata, Messages, Url };

struct SazSessionWork {
    bool DoneAhead = false;
    // The step whose allocation failed ahead: the loop fails at that step.
    SazSessionStep OutOfMemoryAt = SazSessionStep::None;
    SazSessionMetadata Metadata;
    bool MetadataRead = true;
    bool MetadataFatal = false;
    ImportCategory MetadataCategory = ImportCategory::Format;
    ImportDiagnosticKind MetadataKind = ImportDiagnosticKind::None;
    ImportedSession Session;
    bool Parsed = false;
    HttpParseError ParseCode = HttpParseError::Ok;
    bool UrlBuilt = false;
    bool SchemeConflict = false;
    ImportDiagnosticKind UrlKind = ImportDiagnosticKind::None;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool EqualsNoCase(std::string_view a, std::string_view b) { return EqualsIgnoreAsciiCase(a, b); }

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// Howard Hinnant's days-from-civil: days since 1970-01-01 of a proleptic
// Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

unsigned DaysInMonth(int year, unsigned month) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

int Digits(std::string_view text, size_t at, size_t count) {
    int value = 0;
    for (size_t i = 0; i < count; ++i) value = value * 10 + (text[at + i] - '0');
    return value;
}

bool ParseSazSessionTimers(const tinyxml2::XMLElement& element, SazSessionMetadata& metadata) {
    static constexpr const char* kNames[kSazTimerCount] = {"ClientBeginRequest", "ClientDoneRequest",
                                                          "ClientBeginResponse", "ClientDoneResponse"};
    for (size_t i = 0; i < kSazTimerCount; ++i) {
        const char* value = element.Attribute(kNames[i]);
        if (!value) continue;
        int64_t ticks = 0;
        if (!ParseIso8601Timestamp(value, ticks)) return false;
        metadata.TimerPresent[i] = 1;
        metadata.Timers[i] = ticks;
    }
    bool seen = false;
    int64_t last = 0;
    for (size_t i = 0; i < kSazTimerCount; ++i) {
        if (!metadata.TimerPresent[i]) continue;
        if (seen && metadata.Timers[i] < last) return false;
        seen = true;
        last = metadata.Timers[i];
    }
    return true;
}

bool IsHostChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c)) return true;
    return std::string_view("-._~%!$&'()*+,;=").find(c) != std::string_view::npos;
}

bool IsValidPort(std::string_view port) {
    if (port.empty() || port.size() > 5) return false;
    uint32_t value = 0;
    for (char c : port) {
        if (!IsDigit(c)) return false;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    return value >= 1 && value <= 65535;
}

}  // namespace

ImportDiagnosticKind HttpParseErrorToKind(HttpParseError code) {
    switch (code) {
        case HttpParseError::HeadTooLarge: return Kind::HttpHeaderLimitExceeded;
        case HttpParseError::LineTooLong: return Kind::HttpLineLimitExceeded;
        case HttpParseError::TooManyFields: return Kind::HttpFieldCountExceeded;
        case HttpParseError::InvalidContentLength: return Kind::HttpContentLengthInvalid;
        case HttpParseError::BodyLengthMismatch: return Kind::HttpContentLengthMismatch;
        case HttpParseError::AllocationFailed: return Kind::AllocationFailed;
        default: return Kind::InvalidHttpMessage;
    }
}

ImportCategory HttpParseErrorToCategory(HttpParseError code) {
    switch (code) {
        case HttpParseError::HeadTooLarge:
        case HttpParseError::LineTooLong:
        case HttpParseError::TooManyFields: return ImportCategory::Limit;
        case HttpParseError::AllocationFailed: return ImportCategory::Internal;
        default: return ImportCategory::Format;
    }
}

std::string ImportSourceDisplayName(std::string_view path) {
    const std::string_view last = ImportSourceLastComponent(path);
    std::string name;
    size_t chars = 0;
    for (size_t i = 0; i < last.size() && chars < kMaxDisplayNameChars; ++chars) {
        const unsigned char b = static_cast<unsigned char>(last[i]);
        if (b >= 32 && b <= 126) {
            name += static_cast<char>(b);
            ++i;
            continue;
        }
        // One character, one "_": a valid multi-byte sequence is one character.
        const size_t length = std::max<size_t>(ValidUtf8SequenceLength(last.substr(i)), 1);
        name += '_';
        i += length;
    }
    return name.empty() ? std::string("source") : name;
}

SazEntryClass ClassifySazEntry(std::string_view name, std::string& number) {
    number.clear();
    if (name == "[Content_Types].xml" || name == "_index.htm") return SazEntryClass::Bookkeeping;
    constexpr std::string_view kPrefix = "raw/";
    if (!name.starts_with(kPrefix)) return SazEntryClass::Unrecognised;
    static constexpr std::pair<std::string_view, SazEntryClass> kSuffixes[] = {
        {"_c.txt", SazEntryClass::Request},       {"_s.txt", SazEntryClass::Response},
        {"_m.xml", SazEntryClass::Metadata},      {"_w.txt", SazEntryClass::WebSocketMessages},
        {"_g.txt", SazEntryClass::GEntry},
    };
    for (const auto& [suffix, cls] : kSuffixes) {
        if (name.size() <= kPrefix.size() + suffix.size() || !name.ends_with(suffix)) continue;
        const std::string_view digits = name.substr(kPrefix.size(), name.size() - kPrefix.size() - suffix.size());
        if (digits.size() > kMaxSessionNumberDigits || !std::all_of(digits.begin(), digits.end(), IsDigit))
            return SazEntryClass::InvalidNumber;
        // The value, without the padding some writers add.
        const size_t first = std::min(digits.find_first_not_of('0'), digits.size() - 1);
        number.assign(digits.substr(first));
        return cls;
    }
    return SazEntryClass::Unrecognised;
}

bool ParseIso8601Timestamp(std::string_view t, int64_t& ticks) {
    if (t.size() < 20) return false;
    if (t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':') return false;
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18})
        if (!IsDigit(t[i])) return false;
    const int year = Digits(t, 0, 4);
    const unsigned month = static_cast<unsigned>(Digits(t, 5, 2));
    const unsigned day = static_cast<unsigned>(Digits(t, 8, 2));
    const int hour = Digits(t, 11, 2), minute = Digits(t, 14, 2), second = Digits(t, 17, 2);
    size_t pos = 19;
    int64_t fraction = 0;
    if (t[pos] == '.') {
        ++pos;
        size_t n = 0;
        while (pos + n < t.size() && IsDigit(t[pos + n])) ++n;
        if (n == 0 || n > 7) return false;
        fraction = Digits(t, pos, n);
        for (size_t k = n; k < 7; ++k) fraction *= 10;
        pos += n;
    }
    int64_t zoneMinutes = 0;
    const std::string_view zone = t.substr(pos);
    if (zone == "Z") {
        zoneMinutes = 0;
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && IsDigit(zone[1]) && IsDigit(zone[2]) &&
               zone[3] == ':' && IsDigit(zone[4]) && IsDigit(zone[5])) {
        const int zh = Digits(zone, 1, 2), zm = Digits(zone, 4, 2);
        if (zh > 14 || zm > 59 || (zh == 14 && zm != 0)) return false;
        zoneMinutes = (zh * 60 + zm) * (zone[0] == '-' ? -1 : 1);
    } else {
        return false;
    }
    if (year < 1601 || year > kMaxTimestampYear || month < 1 || month > 12 || day < 1 ||
        day > DaysInMonth(year, month) || hour > 23 || minute > 59 || second > 59)
        return false;
    const int64_t days = DaysFromCivil(year, month, day) + kDays1601To1970;
    // At most year 30827: about 9.1e17 ticks, far from overflowing.
    const int64_t local = days * kTicksPerDay + ((hour * 60 + minute) * 60 + second) * kTicksPerSecond + fraction;
    const int64_t result = local - zoneMinutes * kTicksPerZoneMinute;
    if (result < 0) return false;
    ticks = result;
    return true;
}

bool ParseSazProcessInfo(std::string_view value, std::string& name, uint32_t& processId) {
    name.clear();
    processId = 0;
    const size_t colon = value.rfind(':');
    if (colon == std::string_view::npos || colon == 0 || colon > kMaxSazProcessNameBytes) return false;
    const std::string_view digits = value.substr(colon + 1);
    if (digits.empty() || digits.size() > 10 || !std::all_of(digits.begin(), digits.end(), IsDigit)) return false;
    uint64_t pid = 0;
    for (char c : digits) pid = pid * 10 + static_cast<uint64_t>(c - '0');
    if (pid == 0 || pid > UINT32_MAX) return false;
    const std::string_view text = value.substr(0, colon);
    // A name is one line of printable text.
    if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
        return false;
    name.assign(text);
    processId = static_cast<uint32_t>(pid);
    return true;
}

bool ParseSazMetadata(std::string_view bytes, const ImportLimits& limits, SazSessionMetadata& metadata, bool& fatal,
                      ImportCategory& category, ImportDiagnosticKind& kind) {
    fatal = false;
    category = ImportCategory::Format;
    kind = Kind::InvalidSazMetadata;
    metadata = SazSessionMetadata{};
    if (bytes.empty()) return false;
    Kind checkKind = Kind::None;
    bool security = false;
    if (!XmlPreCheck(bytes, limits, checkKind, security)) {
        if (security) {
            fatal = true, category = ImportCategory::Security, kind = checkKind;
        } else if (checkKind == Kind::XmlLimitExceeded) {
            fatal = true, category = ImportCategory::Limit, kind = checkKind;
        } else if (checkKind == Kind::AllocationFailed) {
            fatal = true, category = ImportCategory::Internal, kind = checkKind;
        }
        return false;
    }
    tinyxml2::XMLDocument doc;
    if (doc.Parse(bytes.data(), bytes.size()) != tinyxml2::XML_SUCCESS) return false;
    const tinyxml2::XMLElement* root = doc.FirstChildElement();
    if (!root || std::string_view(root->Name()) != "Session" || root->NextSiblingElement()) return false;
    bool timersSeen = false, flagsSeen = false;
    for (const tinyxml2::XMLElement* child = root->FirstChildElement(); child; child = child->NextSiblingElement()) {
        const std::string_view name = child->Name();
        if (name == "SessionTimers") {
            if (timersSeen || !ParseSazSessionTimers(*child, metadata)) return false;
            timersSeen = true;
        } else if (name == "SessionFlags") {
            if (flagsSeen) return false;
            flagsSeen = true;
            for (const tinyxml2::XMLElement* flag = child->FirstChildElement("SessionFlag"); flag;
                 flag = flag->NextSiblingElement("SessionFlag")) {
                const char* n = flag->Attribute("N");
                if (n && EqualsNoCase(n, "x-processinfo")) {
                    // The program that sent the request; a value we cannot
                    // read leaves the row without one.
                    if (const char* v = flag->Attribute("V"))
                        ParseSazProcessInfo(v, metadata.ProcessName, metadata.ProcessId);
                    continue;
                }
                if (!n || !EqualsNoCase(n, "x-usehttps")) continue;
                const char* v = flag->Attribute("V");
                if (!v) return false;
                uint8_t value;
                if (EqualsNoCase(v, "true") || std::string_view(v) == "1") value = 1;
                else if (EqualsNoCase(v, "false") || std::string_view(v) == "0") value = 0;
                else return false;
                if (metadata.UseHttpsPresent && metadata.UseHttps != value) return false;
                metadata.UseHttpsPresent = 1;
                metadata.UseHttps = value;
            }
        }
    }
    kind = Kind::None;
    return true;
}

bool IsValidAuthority(std::string_view text) {
    if (text.empty()) return false;
    std::string_view rest;
    if (text.front() == '[') {
        const size_t close = text.find(']');
        if (close == std::string_view::npos || close == 1) return false;
        for (char c : text.substr(1, close - 1)) {
            const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) ||
                            std::string_view("%-.:_").find(c) != std::string_view::npos;
            if (!ok) return false;
        }
        rest = text.substr(close + 1);
        if (rest.empty()) return true;
        if (rest.front() != ':') return false;
    } else {
        const size_t colon = text.find(':');
        if (colon != std::string_view::npos && text.find(':', colon + 1) != std::string_view::npos) return false;
        const std::string_view host = text.substr(0, colon);
        if (host.empty() || !std::all_of(host.begin(), host.end(), IsHostChar)) return false;
        if (colon == std::string_view::npos) return true;
        rest = text.substr(colon);
    }
    return IsValidPort(rest.substr(1));  // a bare ":" leaves an empty port: invalid
}

bool ValidateAbsoluteUrlAuthority(std::string_view target, uint8_t& isHttps) {
    size_t schemeEnd;
    if (StartsWithNoCase(target, "http://")) {
        schemeEnd = 7, isHttps = 0;
    } else if (StartsWithNoCase(target, "https://")) {
        schemeEnd = 8, isHttps = 1;
    } else {
        return false;
    }
    const std::string_view rest = target.substr(schemeEnd);
    if (rest.find('#') != std::string_view::npos) return false;
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (authority.empty()) return false;
    const size_t at = authority.find('@');
    if (at == std::string_view::npos) return IsValidAuthority(authority);
    if (authority.find('@', at + 1) != std::string_view::npos || at == 0 || at + 1 == authority.size()) return false;
    for (char c : authority.substr(0, at)) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (b < 33 || b >= 127 || c == '#' || c == '/' || c == '?' || c == '\\') return false;
    }
    return IsValidAuthority(authority.substr(at + 1));
}

bool GetSazHostHeader(const ParsedHttpMessage& request, std::string& host) {
    bool found = false;
    for (const auto& field : request.Fields) {
        if (!EqualsNoCase(field.Name, "Host")) continue;
        std::string_view value = field.Value;
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
        if (!IsValidAuthority(value)) return false;
        if (found) {
            if (value != host) return false;
        } else {
            host.assign(value);
            found = true;
        }
    }
    return found;
}

bool BuildSazSessionUrl(const ParsedHttpMessage& request, const SazSessionMetadata& metadata, std::string& url,
                        uint8_t& isHttps, bool& schemeConflict, ImportDiagnosticKind& kind) {
    schemeConflict = false;
    kind = Kind::None;
    const std::string_view target = request.Target;
    if (StartsWithNoCase(target, "http://") || StartsWithNoCase(target, "https://")) {
        uint8_t https = 0;
        if (!ValidateAbsoluteUrlAuthority(target, https)) {
            kind = Kind::InvalidHttpMessage;
            return false;
        }
        url.assign(target);
        isHttps = https;
        schemeConflict = metadata.UseHttpsPresent && metadata.UseHttps != https;
        return true;
    }
    if (target.find("://") != std::string_view::npos) {
        kind = Kind::UnsupportedSessionProtocol;
        return false;
    }
    if (!target.empty() && target.front() == '/' && target.find('#') == std::string_view::npos &&
        metadata.UseHttpsPresent) {
        std::string host;
        if (!GetSazHostHeader(request, host)) {
            kind = Kind::InvalidHttpMessage;
            return false;
        }
        url = (metadata.UseHttps ? "https://" : "http://") + host + std::string(target);
        isHttps = metadata.UseHttps;
        return true;
    }
    kind = Kind::MissingSessionScheme;
    return false;
}

namespace {

void ReadSessionMetadata(const ImportLimits& limits, const SazSessionSlot& slot, SazSessionWork& work) {
    if (!slot.Metadata) return;
    work.MetadataRead = ParseSazMetadata(slot.Metadata->Bytes, limits, work.Metadata, work.MetadataFatal,
                                         work.MetadataCategory, work.MetadataKind);
    if (!work.MetadataRead) work.Metadata = SazSessionMetadata{};
}

void ParseSessionMessages(ImporterContext& context, SazSessionSlot& slot, SazSessionWork& work) {
    work.Parsed = ParseRawHttpMessage(context, std::move(slot.Request->Bytes), false, {}, work.ParseCode,
                                      work.Session.Request);
    if (work.Parsed)
        work.Parsed = ParseRawHttpMessage(context, std::move(slot.Response->Bytes), true, work.Session.Request.Method,
                                          work.ParseCode, work.Session.Response);
    if (!work.Parsed) return;
    // Archives keep bodies as they crossed the wire (chunked, gzip); the
    // session keeps them the way capture does, so every view, the search,
    // the exports and MCP read the same text either way.
    const uint64_t cap = context.Limits.MaxSessionBytes;
    DecodeCapturedBody(work.Session.Request, {}, cap);
    DecodeCapturedBody(work.Session.Response, work.Session.Request.Method, cap);
}

void BuildSessionUrl(SazSessionWork& work) {
    work.UrlBuilt = BuildSazSessionUrl(work.Session.Request, work.Metadata, work.Session.Url, work.Session.IsHttps,
                                       work.SchemeConflict, work.UrlKind);
}

}  // namespace

bool ImportSazArchive(ImporterContext& context, std::string_view sourcePath, uint32_t sourceOrdinal,
                      ImportDiagnosticList& diagnostics, SazImportOutput& output, ImportBudget& budget) {
    output = SazImportOutput{};
    if (budget.Poll()) return false;
    const std::string name = ImportSourceDisplayName(sourcePath);
    auto fail = [&](ImportStage stage, ImportCategory category, Kind kind, uint32_t ordinal) {
        AddImportDiagnostic(diagnostics, stage, category, kind, name, ordinal);
        output = SazImportOutput{};
        return false;
    };
    try {
        std::vector<ArchiveEntry> entries;
        {
            ImporterContext extraction{context.Limits, -1, ImportWorkerCount(context)};
            if (!ExtractArchiveSafely(extraction, sourcePath, diagnostics, entries, budget)) return false;
        }
        std::vector<DeferredDiagnostic> deferred;
        auto defer = [&](ImportCategory category, Kind kind, uint32_t ordinal) {
            if (deferred.size() <= context.Limits.MaxDiagnostics) {
                context.GuardAllocation();
                deferred.push_back({category, kind, ordinal});
            }
        };
        const size_t expected = std::min<size_t>(context.Limits.MaxSessions, entries.size());
        std::vector<SazSessionSlot> slots;
        std::unordered_map<std::string, size_t> slotByNumber;
        context.GuardAllocation();
        slots.reserve(expected);
        slotByNumber.reserve(expected);

        for (size_t i = 0; i < entries.size(); ++i) {
            if (budget.Poll()) {
                output = SazImportOutput{};
                return false;
            }
            const uint32_t ordinal = static_cast<uint32_t>(i + 1);
            std::string number;
            const SazEntryClass cls = ClassifySazEntry(entries[i].Name, number);
            if (cls == SazEntryClass::InvalidNumber) {
                defer(ImportCategory::Format, Kind::InvalidSazEntry, ordinal);
                ++output.SkippedCount;
                continue;
            }
            if (cls == SazEntryClass::Bookkeeping || cls == SazEntryClass::Unrecognised) {
                defer(ImportCategory::Unsupported, Kind::UnsupportedSazEntry, ordinal);
                ++output.SkippedCount;
                continue;
            }
            auto [it, added] = slotByNumber.try_emplace(number, slots.size());
            if (added) {
                context.GuardAllocation();
                slots.push_back({});
                slots.back().NumberText = number;
                slots.back().SessionOrdinal = ordinal;
            }
            SazSessionSlot& slot = slots[it->second];
            // The same class under another spelling of the number ("1" and
            // "01") is a second copy: the first one stays.
            uint32_t* taken = nullptr;
            switch (cls) {
                case SazEntryClass::Request: taken = &slot.RequestOrdinal; break;
                case SazEntryClass::Response: taken = &slot.ResponseOrdinal; break;
                case SazEntryClass::Metadata: taken = &slot.MetadataOrdinal; break;
                case SazEntryClass::WebSocketMessages: taken = &slot.WebSocketOrdinal; break;
                default: taken = &slot.GOrdinal; break;
            }
            if (*taken != 0) {
                defer(ImportCategory::Format, Kind::InvalidSazEntry, ordinal);
                ++output.SkippedCount;
                continue;
            }
            *taken = ordinal;
            if (cls == SazEntryClass::Request) slot.Request = &entries[i];
            if (cls == SazEntryClass::Response) slot.Response = &entries[i];
            if (cls == SazEntryClass::Metadata) slot.Metadata = &entries[i];
        }

        uint32_t complete = 0;
        for (const auto& slot : slots) {
            if (!slot.Request || !slot.Response) continue;
            if (++complete > context.Limits.MaxSessions)
                return fail(ImportStage::Parse, ImportCategory::Limit, Kind::SessionLimitExceeded,
                            slot.SessionOrdinal);
        }

        context.GuardAllocation();
        output.Sessions.reserve(std::min<size_t>(complete, expected));
        // Complete sessions are parsed ahead on worker threads; the loop below
        // takes the slots in order and alone reports, counts and keeps.
        const uint32_t workers = ImportWorkerCount(context);
        std::vector<SazSessionWork> ahead;
        if (workers > 1) ahead.resize(slots.size());
        const auto parseAhead = [&](uint32_t, size_t index) {
            SazSessionSlot& slot = slots[index];
            if (!slot.Request || !slot.Response || budget.StopRequested()) return;
            SazSessionWork& work = ahead[index];
            SazSessionStep step = SazSessionStep::Metadata;
            try {
                ReadSessionMetadata(context.Limits, slot, work);
                if (!work.MetadataFatal) {
                    step = SazSessionStep::Messages;
                    ParseSessionMessages(context, slot, work);
                    step = SazSessionStep::Url;
                    if (work.Parsed) BuildSessionUrl(work);
                }
            } catch (const std::bad_alloc&) {
                // The messages may be gone already; the loop fails at the
                // same step instead.
                work.OutOfMemoryAt = step;
            }
            work.DoneAhead = true;
        };
        // Bodies are decoded as they are read, each within the session
        // bytes on its own; together they are held to them too, or an
        // archive of many small bombs would be held whole before anything
        // counts it.
        uint64_t bodyBytes = 0;
        const auto take = [&](size_t index) {
            SazSessionSlot& slot = slots[index];
            if (budget.Poll()) {
                output = SazImportOutput{};
                return false;
            }
            if (slot.WebSocketOrdinal) {
                defer(ImportCategory::Unsupported, Kind::UnsupportedSazEntry, slot.WebSocketOrdinal);
                ++output.SkippedCount;
            }
            if (slot.GOrdinal) {
                defer(ImportCategory::Unsupported, Kind::UnsupportedSazEntry, slot.GOrdinal);
                ++output.SkippedCount;
            }
            if (!slot.Request && !slot.Response && !slot.Metadata) return true;
            if (!slot.Request || !slot.Response) {
                defer(ImportCategory::Format, Kind::OrphanSazSession, slot.SessionOrdinal);
                ++output.SkippedCount;
                return true;
            }
            SazSessionWork here;
            SazSessionWork& work = ahead.empty() ? here : ahead[index];
            // Each step runs here unless it ran ahead.
            const auto due = [&work](SazSessionStep step) {
                if (!work.DoneAhead) return true;
                if (work.OutOfMemoryAt == step) throw std::bad_alloc();
                return false;
            };
            bool degraded = false;
            if (due(SazSessionStep::Metadata)) ReadSessionMetadata(context.Limits, slot, work);
            if (work.MetadataFatal)
                return fail(ImportStage::Preflight, work.MetadataCategory, work.MetadataKind, slot.MetadataOrdinal);
            if (!work.MetadataRead) {
                degraded = true;
                defer(ImportCategory::Format, Kind::InvalidSazMetadata, slot.MetadataOrdinal);
            }
            if (budget.Poll()) {
                output = SazImportOutput{};
                return false;
            }
            if (due(SazSessionStep::Messages)) ParseSessionMessages(context, slot, work);
            if (!work.Parsed) {
                const HttpParseError code = work.ParseCode;
                if (code == HttpParseError::AllocationFailed)
                    return fail(ImportStage::Parse, ImportCategory::Internal, Kind::AllocationFailed,
                                slot.SessionOrdinal);
                defer(HttpParseErrorToCategory(code), HttpParseErrorToKind(code), slot.SessionOrdinal);
                ++output.SkippedCount;
                return true;
            }
            if (!CheckedAddWithin(bodyBytes, bodyBytes, work.Session.Request.Body.size(),
                                  context.Limits.MaxSessionBytes) ||
                !CheckedAddWithin(bodyBytes, bodyBytes, work.Session.Response.Body.size(),
                                  context.Limits.MaxSessionBytes))
                return fail(ImportStage::Preflight, ImportCategory::Limit, Kind::DecodedDataTooLarge,
                            slot.SessionOrdinal);
            if (budget.Poll()) {
                output = SazImportOutput{};
                return false;
            }
            if (due(SazSessionStep::Url)) BuildSessionUrl(work);
            if (!work.UrlBuilt) {
                defer(work.UrlKind == Kind::InvalidHttpMessage ? ImportCategory::Format : ImportCategory::Unsupported,
                      work.UrlKind, slot.SessionOrdinal);
                ++output.SkippedCount;
                return true;
            }
            if (work.SchemeConflict) {
                degraded = true;
                defer(ImportCategory::Format, Kind::InvalidSazMetadata, slot.MetadataOrdinal);
            }
            ImportedSession& session = work.Session;
            session.SourceOrdinal = sourceOrdinal;
            session.SessionOrdinal = slot.SessionOrdinal;
            session.NumberText = slot.NumberText;
            std::copy(std::begin(work.Metadata.TimerPresent), std::end(work.Metadata.TimerPresent),
                      session.TimerPresent);
            std::copy(std::begin(work.Metadata.Timers), std::end(work.Metadata.Timers), session.Timers);
            session.ProcessName = work.Metadata.ProcessName;
            session.ProcessId = work.Metadata.ProcessId;
            context.GuardAllocation();
            output.Sessions.push_back(std::move(session));
            if (degraded) ++output.DegradedCount;
            return true;
        };
        if (!RunAhead(slots.size(), workers, parseAhead, take)) return false;

        std::stable_sort(deferred.begin(), deferred.end(),
                         [](const DeferredDiagnostic& a, const DeferredDiagnostic& b) { return a.Ordinal < b.Ordinal; });
        for (const auto& d : deferred) {
            if (budget.Poll()) {
                output = SazImportOutput{};
                return false;
            }
            AddImportDiagnostic(diagnostics, ImportStage::Parse, d.Category, d.DiagnosticKind, name, d.Ordinal);
        }
        return true;
    } catch (const std::bad_alloc&) {
        return fail(ImportStage::Parse, ImportCategory::Internal, Kind::AllocationFailed, 0);
    }
}

}  // namespace corvane
