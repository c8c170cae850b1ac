#include "platform/capturekit/Http1Parser.h"

#include <algorithm>
#include <charconv>

#include "platform/capturekit/PFHeader.h"

namespace corvane::kit {
namespace {

using ProtocolFilters::EqualsIgnoreCase;

bool IsTokenChar(unsigned char c) {
    if (c >= '0' && c <= '9') return true;
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
    switch (c) {
        case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
        case '-': case '.': case '^': case '_': case '`': case '|': case '~':
            return true;
        default:
            return false;
    }
}

bool IsToken(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return IsTokenChar(static_cast<unsigned char>(c)); });
}

std::string_view TrimOws(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::string_view StripLineEnd(std::string_view line) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// A line of the head or of chunked framing ends in CRLF and holds no other
// CR. Peers disagree on a lone LF or CR (one ends a line there, another reads
// on), and a head forwarded as received would then frame its body, or the
// message behind it, differently for the kit and for the peer.
bool EndsInCrlfOnly(std::string_view line) {
    if (line.size() < 2 || line[line.size() - 2] != '\r' || line.back() != '\n') return false;
    return line.substr(0, line.size() - 2).find_first_of("\r\n") == std::string_view::npos;
}

// Calls f(token) for each comma-separated, trimmed, non-empty token.
template <class F>
void ForEachToken(std::string_view list, F f) {
    while (!list.empty()) {
        size_t comma = list.find(',');
        std::string_view token = TrimOws(list.substr(0, comma));
        if (!token.empty()) f(token);
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
}

// Longest Content-Length accepted: 18 digits keep every value inside int64.
constexpr size_t kMaxLengthDigits = 18;
// Chunk sizes past 15 hex digits cannot be honest.
constexpr size_t kMaxChunkSizeDigits = 15;

}  // namespace

Http1Step Http1Parser::Fail(std::string reason) {
    state_ = State::Failed;
    error_ = std::move(reason);
    return {Http1StepKind::Error, 0, {}};
}

bool Http1Parser::ParseStartLine(std::string_view line) {
    line = StripLineEnd(line);
    for (char c : line) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) return false;
    }
    if (role_ == Http1Role::Request) {
        size_t sp1 = line.find(' ');
        if (sp1 == std::string_view::npos) return false;
        size_t sp2 = line.find(' ', sp1 + 1);
        if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos) return false;
        std::string_view method = line.substr(0, sp1);
        std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
        std::string_view version = line.substr(sp2 + 1);
        if (!IsToken(method) || target.empty()) return false;
        if (version != "HTTP/1.1" && version != "HTTP/1.0") return false;
        head_.method = method;
        head_.target = target;
        head_.version = version;
        return true;
    }
    if (line.size() < 12 || line.substr(0, 7) != "HTTP/1." || (line[7] != '0' && line[7] != '1') || line[8] != ' ')
        return false;
    std::string_view code = line.substr(9, 3);
    if (!std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; }) || code[0] == '0')
        return false;
    if (line.size() > 12 && line[12] != ' ') return false;
    head_.version = line.substr(0, 8);
    head_.status = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
    return true;
}

bool Http1Parser::ParseHeaderLine(std::string_view line) {
    line = StripLineEnd(line);
    if (line.empty()) return true;
    if (line.front() == ' ' || line.front() == '\t') return false;  // obsolete line folding
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    std::string_view name = line.substr(0, colon);
    if (!IsToken(name)) return false;
    std::string_view value = TrimOws(line.substr(colon + 1));
    for (char c : value)
        if (c == '\0' || c == '\r' || c == '\n') return false;

    if (EqualsIgnoreCase(name, "content-length")) {
        // Digits only: a sign, a list or anything else would let the kit and
        // the peer behind it disagree on where the body ends.
        if (value.empty() || value.size() > kMaxLengthDigits) return false;
        if (!std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
        int64_t length = 0;
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
        if (ec != std::errc() || end != value.data() + value.size()) return false;
        if (sawContentLength_ && length != head_.contentLength) return false;
        sawContentLength_ = true;
        head_.contentLength = length;
    } else if (EqualsIgnoreCase(name, "transfer-encoding")) {
        head_.transferEncoding = true;
        bool lastChunked = false;
        ForEachToken(value, [&](std::string_view token) { lastChunked = EqualsIgnoreCase(token, "chunked"); });
        head_.chunked = lastChunked;
    } else if (EqualsIgnoreCase(name, "connection")) {
        ForEachToken(value, [&](std::string_view token) {
            if (EqualsIgnoreCase(token, "close")) head_.connectionClose = true;
            if (EqualsIgnoreCase(token, "keep-alive")) keepAlive_ = true;
        });
    }
    return true;
}

void Http1Parser::ExpectResponseTo(std::string_view method) { pendingMethods_.emplace_back(method); }

void Http1Parser::PopPendingMethod() {
    if (pendingResponses() == 0) return;
    if (++pendingFront_ == pendingMethods_.size()) {
        pendingMethods_.clear();
        pendingFront_ = 0;
    } else if (pendingFront_ >= 64 && pendingFront_ * 2 >= pendingMethods_.size()) {
        // A long run of pipelined requests: the answered ones go once they
        // are half of the list, so each method moves at most once.
        pendingMethods_.erase(pendingMethods_.begin(), pendingMethods_.begin() + static_cast<std::ptrdiff_t>(pendingFront_));
        pendingFront_ = 0;
    }
}

void Http1Parser::ResetHead() {
    Http1Head fresh;
    for (auto field : {&Http1Head::startLine, &Http1Head::headerLines, &Http1Head::method, &Http1Head::target,
                       &Http1Head::version}) {
        fresh.*field = std::move(head_.*field);
        (fresh.*field).clear();
    }
    head_ = std::move(fresh);
}

void Http1Parser::Reset() {
    Http1Parser fresh(role_, limits_);
    fresh.head_ = std::move(head_);
    fresh.ResetHead();
    fresh.error_ = std::move(error_);
    fresh.error_.clear();
    fresh.pendingMethods_ = std::move(pendingMethods_);
    fresh.pendingMethods_.clear();
    *this = std::move(fresh);
}

bool Http1Parser::FinishHeadFields() {
    if (role_ == Http1Role::Request) {
        if (head_.transferEncoding) {
            // Both framings at once, or a coding chain not ending in chunked,
            // would let two parties disagree on where the body ends.
            if (sawContentLength_ || !head_.chunked) {
                error_ = "request with an ambiguous body length";
                return false;
            }
        } else if (head_.contentLength <= 0) {
            head_.noBody = true;
        }
        return true;
    }
    std::string method = pendingResponses() == 0 ? std::string("GET") : pendingMethods_[pendingFront_];
    int status = head_.status;
    if (status >= 100 && status < 200) {
        head_.noBody = true;
        if (status == 101) {
            head_.switchesProtocol = true;
            PopPendingMethod();
        } else {
            head_.interim = true;
        }
        return true;
    }
    PopPendingMethod();
    if (method == "CONNECT" && status >= 200 && status < 300) {
        head_.switchesProtocol = true;
        head_.noBody = true;
        return true;
    }
    if (method == "HEAD" || status == 204 || status == 304) {
        head_.noBody = true;
        return true;
    }
    if (head_.transferEncoding) {
        // Transfer-Encoding frames the body; a Content-Length beside it is
        // ignored here and must not reach the client either.
        head_.contentLength = -1;
        head_.lengthOverridden = sawContentLength_;
        if (!head_.chunked) head_.closeDelimited = true;
        return true;
    }
    if (head_.contentLength < 0) {
        head_.closeDelimited = true;
    } else if (head_.contentLength == 0) {
        head_.noBody = true;
    }
    return true;
}

Http1Step Http1Parser::ParseHead(std::string_view input) {
    // Stray line ends between messages are tolerated and dropped.
    size_t start = 0;
    while (start < input.size() && start < 8 && (input[start] == '\r' || input[start] == '\n')) ++start;
    size_t end = 0;
    bool undecided = false;
    size_t scanFrom = std::max(start, headScanned_);
    for (size_t i = scanFrom; i < input.size(); ++i) {
        if (input[i] == '\r') {
            // A CR that no LF follows can never end a line here: refused at
            // once, not when the head's time or size runs out.
            if (i + 1 == input.size()) {
                headScanned_ = i;
                undecided = true;
                break;
            }
            if (input[i + 1] != '\n') return Fail("line in the head not ended by CRLF");
            continue;
        }
        if (input[i] != '\n') continue;
        if (i + 1 < input.size() && input[i + 1] == '\n') {
            end = i + 2;
            break;
        }
        if (i + 2 < input.size() && input[i + 1] == '\r' && input[i + 2] == '\n') {
            end = i + 3;
            break;
        }
        if (i + 2 >= input.size()) {
            headScanned_ = i;  // undecided: look at this line end again with more bytes
            undecided = true;
            break;
        }
    }
    if (end == 0) {
        if (!undecided) headScanned_ = input.size();
        if (input.size() - start > limits_.maxHeadBytes) return Fail(kHeadOverLimitError);
        return {Http1StepKind::NeedMore, 0, {}};
    }
    if (end - start > limits_.maxHeadBytes) return Fail(kHeadOverLimitError);

    std::string_view block = input.substr(start, end - start);
    size_t firstEnd = block.find('\n');
    ResetHead();
    sawContentLength_ = false;
    keepAlive_ = false;
    head_.startLine = block.substr(0, firstEnd + 1);
    head_.headerLines = block.substr(firstEnd + 1);
    if (!EndsInCrlfOnly(head_.startLine)) return Fail("line in the head not ended by CRLF");
    if (!ParseStartLine(head_.startLine)) return Fail("malformed start line");
    std::string_view rest = head_.headerLines;
    while (!rest.empty()) {
        size_t eol = rest.find('\n');
        std::string_view line = rest.substr(0, eol + 1);
        if (!EndsInCrlfOnly(line)) return Fail("line in the head not ended by CRLF");
        if (!ParseHeaderLine(line)) return Fail("malformed header line");
        rest.remove_prefix(eol + 1);
    }
    // HTTP/1.0 keeps a connection only when asked to.
    if (head_.version == "HTTP/1.0" && !keepAlive_) head_.connectionClose = true;
    if (!FinishHeadFields()) return Fail(error_.empty() ? "malformed message framing" : error_);

    headScanned_ = 0;
    if (head_.noBody) {
        state_ = State::MessageEnd;
    } else if (head_.chunked) {
        state_ = State::ChunkSize;
    } else if (head_.closeDelimited) {
        state_ = State::UntilClose;
    } else {
        state_ = State::Length;
        remaining_ = static_cast<uint64_t>(head_.contentLength);
    }
    return {Http1StepKind::Head, end, {}};
}

Http1Step Http1Parser::Next(std::string_view input) {
    switch (state_) {
        case State::Failed:
            return {Http1StepKind::Error, 0, {}};
        case State::Tunnel:
            return {Http1StepKind::NeedMore, 0, {}};
        case State::Head:
            if (input.empty()) return {};
            return ParseHead(input);
        case State::MessageEnd:
            state_ = head_.switchesProtocol ? State::Tunnel : State::Head;
            trailerBytes_ = 0;
            return {Http1StepKind::End, 0, {}};
        case State::Length: {
            if (remaining_ == 0) {
                state_ = State::MessageEnd;
                return Next(input);
            }
            if (input.empty()) return {};
            size_t n = static_cast<size_t>(std::min<uint64_t>(remaining_, input.size()));
            remaining_ -= n;
            if (remaining_ == 0) state_ = State::MessageEnd;
            return {Http1StepKind::Body, n, input.substr(0, n)};
        }
        case State::UntilClose:
            if (input.empty()) return {};
            return {Http1StepKind::Body, input.size(), input};
        case State::ChunkSize: {
            size_t eol = input.find('\n');
            if (eol == std::string_view::npos) {
                if (input.size() > limits_.maxChunkLineBytes) return Fail("chunk size line over the limit");
                return {};
            }
            if (eol + 1 > limits_.maxChunkLineBytes) return Fail("chunk size line over the limit");
            if (!EndsInCrlfOnly(input.substr(0, eol + 1))) return Fail("chunk size line not ended by CRLF");
            std::string_view line = StripLineEnd(input.substr(0, eol + 1));
            size_t digits = 0;
            uint64_t size = 0;
            while (digits < line.size() && std::isxdigit(static_cast<unsigned char>(line[digits]))) {
                char c = line[digits];
                int v = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
                size = size * 16 + static_cast<uint64_t>(v);
                ++digits;
            }
            if (digits == 0 || digits > kMaxChunkSizeDigits) return Fail("malformed chunk size");
            std::string_view tail = TrimOws(line.substr(digits));
            if (!tail.empty() && tail.front() != ';') return Fail("malformed chunk size");
            if (size == 0) {
                state_ = State::Trailers;
            } else {
                remaining_ = size;
                state_ = State::ChunkData;
            }
            return {Http1StepKind::Body, eol + 1, {}};
        }
        case State::ChunkData: {
            if (input.empty()) return {};
            size_t n = static_cast<size_t>(std::min<uint64_t>(remaining_, input.size()));
            remaining_ -= n;
            if (remaining_ == 0) state_ = State::ChunkEnd;
            return {Http1StepKind::Body, n, input.substr(0, n)};
        }
        case State::ChunkEnd:
            if (input.empty() || (input.size() == 1 && input[0] == '\r')) return {};
            if (input[0] == '\r' && input[1] == '\n') {
                state_ = State::ChunkSize;
                return {Http1StepKind::Body, 2, {}};
            }
            if (input[0] == '\n' || input[0] == '\r') return Fail("chunk data not ended by CRLF");
            return Fail("chunk data longer than its size");
        case State::Trailers: {
            size_t eol = input.find('\n');
            if (eol == std::string_view::npos) {
                if (trailerBytes_ + input.size() > limits_.maxTrailerBytes) return Fail("trailers over the limit");
                return {};
            }
            trailerBytes_ += eol + 1;
            if (trailerBytes_ > limits_.maxTrailerBytes) return Fail("trailers over the limit");
            if (!EndsInCrlfOnly(input.substr(0, eol + 1))) return Fail("trailer line not ended by CRLF");
            if (StripLineEnd(input.substr(0, eol + 1)).empty()) {
                state_ = head_.switchesProtocol ? State::Tunnel : State::Head;
                trailerBytes_ = 0;
                return {Http1StepKind::End, eol + 1, {}};
            }
            return {Http1StepKind::Body, eol + 1, {}};
        }
    }
    return {};
}

Http1Step Http1Parser::Finish(std::string_view unconsumed) {
    switch (state_) {
        case State::Head:
            if (unconsumed.find_first_not_of("\r\n") == std::string_view::npos) return {};
            return Fail("connection closed inside a header block");
        case State::UntilClose:
            state_ = State::Head;
            return {Http1StepKind::End, 0, {}};
        case State::MessageEnd:
            state_ = State::Head;
            return {Http1StepKind::End, 0, {}};
        case State::Tunnel:
            return {};
        case State::Failed:
            return {Http1StepKind::Error, 0, {}};
        default:
            return Fail("connection closed inside a message body");
    }
}

}  // namespace corvane::kit
