#include "ui/transfer/ApiLogImport.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <utility>

#include "platform/base/UniqueFd.h"

namespace corvane {
namespace {

constexpr std::string_view kDetailsSuffix = "_details.txt";
// Deeper than any dump (root, date, hour, bucket) by far; a deeper tree is
// not walked further, so a crafted one cannot exhaust the stack or the time.
constexpr int kMaxFolderDepth = 32;
constexpr uint64_t kMaxFileBytes = 0xFFFFFFFFull;  // 4 GiB and more read as empty

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view TrimLeft(std::string_view s) {
    while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
    return s;
}

bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    text = text.substr(text.size() - suffix.size());
    for (size_t i = 0; i < suffix.size(); ++i)
        if (LowerAscii(text[i]) != LowerAscii(suffix[i])) return false;
    return true;
}

int CompareIgnoringCase(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const unsigned char x = static_cast<unsigned char>(LowerAscii(a[i]));
        const unsigned char y = static_cast<unsigned char>(LowerAscii(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// A decimal number within 32 bits, all of `text`.
bool ParseUInt32(std::string_view text, uint32_t& out) {
    if (text.empty()) return false;
    for (char c : text)
        if (!IsDigit(c)) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

// The leading decimal number of `text` within 32 bits; `rest` is what follows.
bool LeadingUInt32(std::string_view text, uint32_t& out, std::string_view& rest) {
    size_t n = 0;
    while (n < text.size() && IsDigit(text[n])) ++n;
    if (!ParseUInt32(text.substr(0, n), out)) return false;
    rest = text.substr(n);
    return true;
}

// Like the C library's decimal conversion: leading white space, a sign, and
// the digits up to the first other character.
bool LeadingInt64(std::string_view text, int64_t& out, std::string_view& rest) {
    text = TrimLeft(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    if (ec != std::errc()) return false;
    rest = text.substr(static_cast<size_t>(end - text.data()));
    return true;
}

std::string_view StripTrailingSlashes(std::string_view path) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    return path;
}

// The folder part of `path` without its trailing slashes, and the component
// that follows it.
std::string_view ParentOf(std::string_view path, std::string_view& component) {
    path = StripTrailingSlashes(path);
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) {
        component = path;
        return {};
    }
    component = path.substr(slash + 1);
    return path.substr(0, slash);
}

bool ParseBucketFolderName(std::string_view name, uint32_t& bucket, uint32_t& alternative) {
    std::string_view rest;
    if (!LeadingUInt32(name, bucket, rest)) return false;
    alternative = 1;
    // The name a later service run takes beside an earlier run's bucket.
    if (rest.size() > 3 && rest.substr(0, 2) == " (" && rest.back() == ')') {
        uint32_t k = 0;
        if (ParseUInt32(rest.substr(2, rest.size() - 3), k) && k >= 2) alternative = k;
    }
    return true;
}

bool ParseDateFolderName(std::string_view name, int& year, int& month, int& day) {
    int64_t values[3] = {0, 0, 0};
    std::string_view rest = name;
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (rest.empty() || rest.front() != '-') return false;
            rest.remove_prefix(1);
        }
        if (!LeadingInt64(rest, values[i], rest)) return false;
        if (values[i] < INT32_MIN || values[i] > INT32_MAX) return false;
    }
    year = static_cast<int>(values[0]);
    month = static_cast<int>(values[1]);
    day = static_cast<int>(values[2]);
    return true;
}

// Reads a regular file whole, without following a link or blocking on a
// FIFO. False when it cannot be opened or is no regular file; one of 4 GiB
// and more reads as empty. A read error throws: the file set counts as failed.
bool ReadFileIfPresent(const std::string& path, std::string& out) {
    out.clear();
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY));
    if (!fd.valid()) return false;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (st.st_size <= 0 || static_cast<uint64_t>(st.st_size) >= kMaxFileBytes) return true;
    out.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::read(fd.get(), out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::runtime_error("read failed");
        if (n == 0) break;  // shrank while read: what is there
        done += static_cast<size_t>(n);
    }
    out.resize(done);
    return true;
}

std::string ReadWholeFile(const std::string& path) {
    std::string out;
    ReadFileIfPresent(path, out);
    return out;
}

bool ReadDetailsFile(const std::string& path, DetailsMap& details) {
    std::string text;
    if (!ReadFileIfPresent(path, text)) return false;
    std::string_view rest = text;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        // The service ends its lines with CR LF.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::string key, value;
        if (ParseDetailsLine(line, key, value)) details[std::move(key)] = std::move(value);
    }
    return true;
}

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = LowerAscii(c);
    return out;
}

uint32_t DeduceProtocolVersion(uint32_t streamId, const std::string& alpn, bool grpc, const DetailsMap& d) {
    const std::string lower = Lower(alpn);
    if (streamId != 0 || lower == "h2") return 20;
    if (lower == "h3" || lower.rfind("h3-", 0) == 0) return 30;
    if (lower == "http/1.1") return 11;
    if (lower == "http/1.0") return 10;
    if (grpc || !GetDetailText(d, "GrpcService").empty()) return 20;
    if (!GetDetailText(d, "GrpcMethod").empty() || !GetDetailText(d, "GrpcStatus").empty() ||
        !GetDetailText(d, "GrpcMessage").empty() || GetDetailInt(d, "RequestMessageCount", 0) > 0 ||
        GetDetailInt(d, "ResponseMessageCount", 0) > 0)
        return 20;
    return 0;
}

uint32_t AsWord(int64_t value) { return static_cast<uint32_t>(value); }

}  // namespace

bool ParseDetailsLine(std::string_view line, std::string& key, std::string& value) {
    const size_t colon = line.find(": ");
    if (colon == std::string_view::npos) return false;
    std::string_view k = TrimLeft(line.substr(0, colon));
    if (k.empty()) return false;
    key.assign(k);
    value.assign(TrimLeft(line.substr(colon + 2)));
    return true;
}

bool HasDetail(const DetailsMap& details, std::string_view key) { return details.find(key) != details.end(); }

std::string GetDetailText(const DetailsMap& details, std::string_view key) {
    auto it = details.find(key);
    if (it == details.end()) return {};
    const std::string& v = it->second;
    std::string out;
    out.reserve(v.size());
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] != '\\' || i + 1 == v.size()) {
            out.push_back(v[i]);
            continue;
        }
        const char next = v[++i];
        if (next == 'n')
            out.push_back('\n');
        else if (next == 'r')
            out.push_back('\r');
        else if (next == '\\')
            out.push_back('\\');
        else {
            out.push_back('\\');
            out.push_back(next);
        }
    }
    return out;
}

int64_t GetDetailInt(const DetailsMap& details, std::string_view key, int64_t fallback) {
    auto it = details.find(key);
    if (it == details.end()) return fallback;
    int64_t value = 0;
    std::string_view rest;
    return LeadingInt64(it->second, value, rest) ? value : 0;
}

uint32_t GetDetailUInt32(const DetailsMap& details, std::string_view key) {
    auto it = details.find(key);
    if (it == details.end()) return 0;
    std::string_view text = TrimLeft(it->second);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    uint32_t value = 0;
    std::string_view rest;
    return LeadingUInt32(text, value, rest) ? value : 0;
}

bool ParseDetailsFileName(std::string_view name, uint32_t& id) {
    if (name.size() <= kDetailsSuffix.size() || !EndsWithIgnoringCase(name, kDetailsSuffix)) return false;
    return ParseUInt32(name.substr(0, name.size() - kDetailsSuffix.size()), id);
}

bool SplitDetailsPath(std::string_view path, std::string& folder, uint32_t& id) {
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return false;
    if (!ParseDetailsFileName(path.substr(slash + 1), id)) return false;
    folder.assign(path.substr(0, slash + 1));
    return true;
}

bool ParseHourFolderName(std::string_view name, int& hour) {
    int64_t number = 0;
    std::string_view rest;
    if (!LeadingInt64(name, number, rest) || number < 1 || number > 12) return false;
    rest = TrimLeft(rest);
    if (rest.size() < 2) return false;
    const std::string half = Lower(rest.substr(0, 2));
    if (rest.size() > 2 && !IsSpace(rest[2])) return false;
    if (half == "am")
        hour = static_cast<int>(number % 12);
    else if (half == "pm")
        hour = static_cast<int>(number % 12 + 12);
    else
        return false;
    return true;
}

bool ParseDumpFilePath(std::string_view path, DumpFilePath& out) {
    std::string_view file;
    std::string_view folder = ParentOf(path, file);
    if (!ParseDetailsFileName(file, out.id)) return false;
    std::string_view bucket, hour, date;
    folder = ParentOf(folder, bucket);
    folder = ParentOf(folder, hour);
    ParentOf(folder, date);
    return ParseBucketFolderName(bucket, out.bucket, out.alternative) && ParseHourFolderName(hour, out.hour) &&
           ParseDateFolderName(date, out.year, out.month, out.day);
}

bool CompareDumpFilePaths(const std::string& a, const std::string& b) {
    DumpFilePath pa, pb;
    const bool okA = ParseDumpFilePath(a, pa);
    const bool okB = ParseDumpFilePath(b, pb);
    if (okA != okB) return okA;
    if (okA) {
        auto key = [](const DumpFilePath& p) {
            return std::make_tuple(p.year, p.month, p.day, p.hour, p.bucket, p.alternative, p.id);
        };
        if (key(pa) != key(pb)) return key(pa) < key(pb);
    }
    return CompareIgnoringCase(a, b) < 0;
}

void SortDumpFilePaths(std::vector<std::string>& paths) {
    struct Keyed {
        bool parsed = false;
        DumpFilePath key;
        std::string path;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(paths.size());
    for (std::string& path : paths) {
        Keyed k;
        k.parsed = ParseDumpFilePath(path, k.key);
        k.path = std::move(path);
        keyed.push_back(std::move(k));
    }
    const auto tuple = [](const DumpFilePath& p) {
        return std::make_tuple(p.year, p.month, p.day, p.hour, p.bucket, p.alternative, p.id);
    };
    // The order CompareDumpFilePaths gives.
    std::sort(keyed.begin(), keyed.end(), [&tuple](const Keyed& a, const Keyed& b) {
        if (a.parsed != b.parsed) return a.parsed;
        if (a.parsed && tuple(a.key) != tuple(b.key)) return tuple(a.key) < tuple(b.key);
        return CompareIgnoringCase(a.path, b.path) < 0;
    });
    for (size_t i = 0; i < keyed.size(); ++i) paths[i] = std::move(keyed[i].path);
}

bool FindDetailsFiles(const std::string& folder, std::vector<std::string>& out, const std::function<bool()>& stopped) {
    std::string root(StripTrailingSlashes(folder));
    if (root.empty()) root.push_back('/');
    std::vector<std::pair<std::string, int>> pending;
    pending.emplace_back(std::move(root), 0);
    while (!pending.empty()) {
        auto [dir, depth] = std::move(pending.back());
        pending.pop_back();
        DIR* d = ::opendir(dir.c_str());
        if (!d) continue;
        const std::string prefix = dir == "/" ? dir : dir + "/";
        while (dirent* e = ::readdir(d)) {
            const std::string_view name = e->d_name;
            if (name == "." || name == "..") continue;
            if (stopped && stopped()) {
                ::closedir(d);
                return false;
            }
            const std::string path = prefix + std::string(name);
            struct stat st {};
            if (::lstat(path.c_str(), &st) != 0) continue;
            uint32_t id = 0;
            if (S_ISDIR(st.st_mode)) {
                if (depth + 1 <= kMaxFolderDepth) pending.emplace_back(path, depth + 1);
            } else if (S_ISREG(st.st_mode) && ParseDetailsFileName(name, id)) {
                out.push_back(path);
            }
        }
        ::closedir(d);
    }
    return true;
}

std::string ApiLogImportMessage(ApiLogImportOutcome outcome) {
    switch (outcome) {
        case ApiLogImportOutcome::Imported:
        case ApiLogImportOutcome::Stopped: return {};
        case ApiLogImportOutcome::NoFilesFound: return "No valid log files were found in the chosen folder.";
        case ApiLogImportOutcome::SomeFailed: return "Some log files could not be imported completely.";
        case ApiLogImportOutcome::NothingImportable:
            return "No valid log file could be imported from the chosen folder.";
    }
    return {};
}

namespace {

// How often the importing thread looks at the reading thread when it has
// nothing to deliver: what bounds a wait for a step.
constexpr std::chrono::milliseconds kReaderLookMs{10};

// The folders' walk and the reading of the file sets, on a thread of its
// own, a bounded way ahead of the delivery. Everything it shares with the
// importing thread is behind one mutex; the thread is stopped and joined
// however the import ends.
class LogSetReader {
public:
    explicit LogSetReader(std::string folder) : folder_(std::move(folder)), thread_([this] { Run(); }) {}
    ~LogSetReader() { Stop(); }
    LogSetReader(const LogSetReader&) = delete;
    LogSetReader& operator=(const LogSetReader&) = delete;

    // What the importing thread takes at one look.
    struct Look {
        uint64_t entries = 0;            // looked at since the last look
        std::optional<size_t> found;     // the sets, once the walk has ended
        std::optional<ApiLogSet> set;    // the next set in order, if read
        bool ended = false;              // every set read (or the walk failed)
    };

    // Waits at most kReaderLookMs for something to take; `wantSet`: the walk
    // has been seen to end and sets are wanted.
    Look Take(bool wantSet) {
        std::unique_lock<std::mutex> lock(mutex_);
        const auto ready = [&] {
            return entries_ > 0 || ended_ || (wantSet ? !ready_.empty() : found_.has_value());
        };
        changed_.wait_for(lock, kReaderLookMs, ready);
        Look look;
        look.entries = std::exchange(entries_, 0);
        look.found = found_;
        if (wantSet && !ready_.empty()) {
            readyBytes_ -= SetBytes(ready_.front());
            look.set = std::move(ready_.front());
            ready_.pop_front();
            changed_.notify_all();
        }
        look.ended = ended_ && ready_.empty();
        return look;
    }

    // Cuts the reading short where it is and waits for its thread.
    void Stop() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            cancel_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    // Once the reader has ended (after a Take that said so).
    size_t Failures() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return failures_;
    }
    // The details files found when the walk was cut short.
    size_t FoundSoFar() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return foundSoFar_;
    }

private:
    static size_t SetBytes(const ApiLogSet& set) {
        return set.requestBody.size() + set.responseBody.size() + set.request.HeaderText.size() +
               set.response.HeaderText.size();
    }

    bool Cancelled() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return cancel_;
    }

    void Run() {
        // Nothing leaves the thread: memory that runs out past the walk
        // ends the reading as a failed set.
        try {
            Read();
        } catch (const std::exception&) {
            End(true);
        }
    }

    void Read() {
        std::vector<std::string> paths;
        try {
            const bool walked = FindDetailsFiles(folder_, paths, [this] {
                const std::lock_guard<std::mutex> lock(mutex_);
                if (cancel_) return true;
                // Told at once when the importing thread waits on nothing
                // else; counted quietly otherwise.
                if (entries_++ == 0) changed_.notify_all();
                return false;
            });
            if (!walked) {
                const std::lock_guard<std::mutex> lock(mutex_);
                foundSoFar_ = paths.size();
                return;
            }
            SortDumpFilePaths(paths);
        } catch (const std::bad_alloc&) {
            // Memory ran out for the paths: the end without a count says so.
            End(false);
            return;
        }
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            found_ = paths.size();
        }
        changed_.notify_all();
        for (const std::string& path : paths) {
            if (Cancelled()) return;
            std::string setFolder;
            uint32_t id = 0;
            if (!SplitDetailsPath(path, setFolder, id)) continue;
            ApiLogSet set;
            bool read = false;
            try {
                read = ReadApiLogSet(setFolder, id, set);
            } catch (const std::exception&) {
                const std::lock_guard<std::mutex> lock(mutex_);
                ++failures_;
                continue;
            }
            if (!read) continue;
            std::unique_lock<std::mutex> lock(mutex_);
            // Room ahead of the delivery; a set larger than the whole room
            // goes alone.
            changed_.wait(lock, [&] {
                return cancel_ || ready_.empty() ||
                       (ready_.size() < ApiLogImporter::kReadAheadSets &&
                        readyBytes_ + SetBytes(set) <= ApiLogImporter::kReadAheadBytes);
            });
            if (cancel_) return;
            readyBytes_ += SetBytes(set);
            ready_.push_back(std::move(set));
            lock.unlock();
            changed_.notify_all();
        }
        End(false);
    }

    void End(bool failed) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (failed) ++failures_;
            ended_ = true;
        }
        changed_.notify_all();
    }

    const std::string folder_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool cancel_ = false;
    uint64_t entries_ = 0;
    std::optional<size_t> found_;
    size_t foundSoFar_ = 0;
    std::deque<ApiLogSet> ready_;
    size_t readyBytes_ = 0;
    size_t failures_ = 0;
    bool ended_ = false;
    // Last: it starts once everything above is made.
    std::thread thread_;
};

}  // namespace

ApiLogImportResult ApiLogImporter::ImportApiLogs(const std::string& folder, const StepAsk& stopped,
                                                 const std::function<void(size_t)>& found) {
    failures_ = 0;
    ApiLogImportResult result;
    const auto stop = [&stopped](uint64_t steps) { return stopped && stopped(steps); };
    LogSetReader reader(folder);
    // The walk: its entries are the steps, until the sets are known.
    for (;;) {
        LogSetReader::Look look = reader.Take(false);
        if (stop(look.entries)) {
            reader.Stop();
            result.found = reader.FoundSoFar();
            result.outcome = ApiLogImportOutcome::Stopped;
            return result;
        }
        if (look.found) {
            result.found = *look.found;
            break;
        }
        if (look.ended) {
            // Memory ran out for the paths.
            result.outcome = ApiLogImportOutcome::SomeFailed;
            result.failed = 1;
            return result;
        }
    }
    if (found) found(result.found);
    if (result.found == 0) {
        result.outcome = ApiLogImportOutcome::NoFilesFound;
        return result;
    }
    // The delivery: a step before each set, in capture order.
    for (;;) {
        LogSetReader::Look look = reader.Take(true);
        // Between two file sets: each set delivered is whole.
        if (stop(look.set ? 1 : 0)) {
            result.failed = failures_ + reader.Failures();
            result.outcome = ApiLogImportOutcome::Stopped;
            return result;
        }
        if (look.set && Deliver(*look.set)) ++result.delivered;
        if (look.ended) break;
    }
    failures_ += reader.Failures();
    result.failed = failures_;
    if (failures_ > 0)
        result.outcome = ApiLogImportOutcome::SomeFailed;
    else if (result.delivered == 0)
        result.outcome = ApiLogImportOutcome::NothingImportable;
    else
        result.outcome = ApiLogImportOutcome::Imported;
    return result;
}

bool ApiLogImporter::ReadApiLogTransaction(const std::string& folder, uint32_t id) {
    ApiLogSet set;
    try {
        if (!ReadApiLogSet(folder, id, set)) return false;
    } catch (const std::exception&) {
        ++failures_;
        return false;
    }
    return Deliver(set);
}

bool ApiLogImporter::Deliver(const ApiLogSet& set) {
    try {
        const uint32_t id = set.request.Key.Id;
        events_.OnNewTransaction(set.request);
        PushBody(id, set.requestBody, true);
        if (set.hasResponse) {
            events_.OnResponse(set.response);
            PushBody(id, set.responseBody, false);
        }
        return true;
    } catch (const std::exception&) {
        ++failures_;
        return false;
    }
}

void ApiLogImporter::PushBody(uint32_t id, const std::string& bytes, bool request) {
    for (size_t at = 0; at < bytes.size(); at += kBodyPiece) {
        const size_t n = std::min(kBodyPiece, bytes.size() - at);
        const auto* piece = reinterpret_cast<const uint8_t*>(bytes.data() + at);
        if (request)
            events_.OnRequestData(id, 0, piece, static_cast<int>(n), 0);
        else
            events_.OnResponseData(id, 0, piece, static_cast<int>(n), 0);
    }
}

bool ReadApiLogSet(const std::string& folder, uint32_t id, ApiLogSet& out) {
    out = ApiLogSet();
    const std::string base = folder + std::to_string(id);
    DetailsMap d;
    if (!ReadDetailsFile(base + "_details.txt", d)) return false;
    const std::string requestHead = ReadWholeFile(base + "_request_header.txt");
    // Without a request head there is no record to carry the response:
    // dump ids start again with every service run, so its halves would
    // land on an earlier transaction of the same id.
    if (requestHead.empty()) return false;
    out.requestBody = ReadWholeFile(base + "_request_content.dat");
    const std::string responseHead = ReadWholeFile(base + "_response_header.txt");
    out.responseBody = ReadWholeFile(base + "_response_content.dat");
    const std::string requestMetadata = ReadWholeFile(base + "_request_metadata.txt");
    const std::string responseMetadata = ReadWholeFile(base + "_response_metadata.txt");
    const std::string trailers = ReadWholeFile(base + "_response_trailers.txt");

    TransactionTimings timings;
    {
        const std::string text = GetDetailText(d, "Timings");
        int64_t* fields[] = {&timings.conStart, &timings.conEnd,   &timings.sendStart,
                             &timings.sendEnd,  &timings.recvStart, &timings.recvEnd};
        std::string_view rest = text;
        for (size_t i = 0; i < std::size(fields); ++i) {
            if (i > 0) {
                if (rest.empty() || rest.front() != ':') break;
                rest.remove_prefix(1);
            }
            if (!LeadingInt64(rest, *fields[i], rest)) break;
        }
    }
    const bool hasResponse = out.hasResponse = !responseHead.empty();

    NewRequestMessage& request = out.request;
    request.Key.Id = id;
    request.Key.Timings = timings;
    request.User = GetDetailText(d, "User");
    request.App = GetDetailText(d, "App");
    request.Is64bit = AsWord(GetDetailInt(d, "Is64Bit", 0));
    request.IsClient = AsWord(GetDetailInt(d, "IsClient", 1));
    request.IpAddr = GetDetailText(d, "IpAddr");
    request.Url = GetDetailText(d, "Url");
    request.HeaderText = requestHead;
    if (HasDetail(d, "RequestRawSize"))
        request.ContentSizeRaw = AsWord(GetDetailInt(d, "RequestRawSize", 0));
    else if (!hasResponse)
        request.ContentSizeRaw = AsWord(GetDetailInt(d, "RawSize", 0));
    if (HasDetail(d, "RequestUnzipSize"))
        request.ContentSizeUnzip = AsWord(GetDetailInt(d, "RequestUnzipSize", 0));
    else if (hasResponse)
        request.ContentSizeUnzip = static_cast<uint32_t>(out.requestBody.size());
    else
        request.ContentSizeUnzip = AsWord(GetDetailInt(d, "UnzipSize", 0));
    request.ConnectionId = GetDetailUInt32(d, "ConnectionId");
    request.StreamId = GetDetailUInt32(d, "StreamId");
    request.NegotiatedAlpn = GetDetailText(d, "NegotiatedAlpn");
    request.IsGrpc = AsWord(GetDetailInt(d, "IsGrpc", 0));
    request.GrpcService = GetDetailText(d, "GrpcService");
    request.GrpcMethod = GetDetailText(d, "GrpcMethod");
    request.GrpcEncoding = GetDetailText(d, "GrpcEncoding");
    request.GrpcAcceptEncoding = GetDetailText(d, "GrpcAcceptEncoding");
    request.RequestMetadataRaw = requestMetadata;
    request.RequestGrpcMessageCount = AsWord(GetDetailInt(d, "RequestMessageCount", 0));
    request.ProtocolVersion = AsWord(GetDetailInt(d, "ProtocolVersion", 0));
    if (request.ProtocolVersion == 0)
        request.ProtocolVersion =
            DeduceProtocolVersion(request.StreamId, request.NegotiatedAlpn, request.IsGrpc != 0, d);

    ResponseMessage& response = out.response;
    if (hasResponse) {
        response.Key.Id = id;
        response.Key.Timings = timings;
        response.StatusCode = GetDetailText(d, "Status");
        response.HeaderText = responseHead;
        response.ContentSizeRaw =
            AsWord(HasDetail(d, "ResponseRawSize") ? GetDetailInt(d, "ResponseRawSize", 0)
                                                   : GetDetailInt(d, "RawSize", 0));
        response.ContentSizeUnzip =
            AsWord(HasDetail(d, "ResponseUnzipSize") ? GetDetailInt(d, "ResponseUnzipSize", 0)
                                                     : GetDetailInt(d, "UnzipSize", 0));
        response.StreamId = request.StreamId;
        response.GrpcStatus = GetDetailText(d, "GrpcStatus");
        response.GrpcStatusMessage = GetDetailText(d, "GrpcMessage");
        response.ResponseMetadataRaw = responseMetadata;
        response.TrailersRaw = trailers;
        response.ResponseGrpcMessageCount = AsWord(GetDetailInt(d, "ResponseMessageCount", 0));
    }
    return true;
}

}  // namespace corvane
