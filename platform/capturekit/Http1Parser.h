#pragma once
// Incremental HTTP/1.x message parser with no I/O: the caller hands in the
// bytes it has not consumed yet and gets one step back (head, a piece of
// body, end of message, error, or "need more"), together with how many input
// bytes that step covers. The raw start line and header bytes are kept
// exactly as received; chunked framing is removed from body pieces but the
// consumed bytes still cover it, so a caller can forward the original bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::kit {

enum class Http1Role { Request, Response };

struct Http1Limits {
    // Start line + header lines + empty line. The one bound of a head: a
    // count of lines below what fits in it would refuse heads that peers
    // exchange directly (long cookie and policy lists).
    size_t maxHeadBytes = 64 * 1024;
    size_t maxChunkLineBytes = 4096;      // chunk size with its extensions
    size_t maxTrailerBytes = 64 * 1024;
};

struct Http1Head {
    std::string startLine;    // raw, with its line end
    std::string headerLines;  // raw header lines and the closing empty line
    std::string method;       // requests
    std::string target;
    std::string version;      // "HTTP/1.1"
    int status = 0;           // responses
    int64_t contentLength = -1;
    bool chunked = false;
    bool transferEncoding = false;  // a Transfer-Encoding header is present
    bool lengthOverridden = false;  // responses: a Content-Length that Transfer-Encoding overrides
    bool closeDelimited = false;    // response body runs to the connection's end
    bool noBody = false;
    bool connectionClose = false;   // the connection ends after this message
    bool interim = false;           // 1xx other than 101
    bool switchesProtocol = false;  // 101, or a 2xx answer to CONNECT
};

// The parser's reason for a head larger than its limit.
inline constexpr char kHeadOverLimitError[] = "header block over the limit";

enum class Http1StepKind { NeedMore, Head, Body, End, Error };

struct Http1Step {
    Http1StepKind kind = Http1StepKind::NeedMore;
    size_t consumed = 0;      // input bytes this step covers (framing included)
    std::string_view body;    // Body: de-framed bytes, a view into the input
};

class Http1Parser {
public:
    explicit Http1Parser(Http1Role role, Http1Limits limits = {}) : role_(role), limits_(limits) {}

    // `input` is every byte not yet consumed; the step's body views into it.
    Http1Step Next(std::string_view input);
    // The peer closed its side (`unconsumed` = bytes still not consumed): ends
    // a close-delimited body, or fails a message cut short. NeedMore when the
    // connection was between messages.
    Http1Step Finish(std::string_view unconsumed = {});

    // Responses: the method of the request the next response answers (queued
    // in order, so pipelined requests pair up with their responses).
    void ExpectResponseTo(std::string_view method);
    size_t pendingResponses() const { return pendingMethods_.size() - pendingFront_; }
    // The method of the request the next (or the current) response answers;
    // empty when none is queued.
    std::string_view pendingMethod() const {
        return pendingResponses() == 0 ? std::string_view() : std::string_view(pendingMethods_[pendingFront_]);
    }

    const Http1Head& head() const { return head_; }
    const std::string& error() const { return error_; }
    const Http1Limits& limits() const { return limits_; }
    // Between messages (nothing of the next one seen yet).
    bool idle() const { return state_ == State::Head; }
    // After a 101 or a CONNECT answer the bytes are no longer HTTP/1.
    bool switchedProtocols() const { return state_ == State::Tunnel; }
    // Back to the state of a new parser, keeping the buffers it has grown.
    void Reset();

private:
    enum class State { Head, Length, ChunkSize, ChunkData, ChunkEnd, Trailers, UntilClose, MessageEnd, Tunnel, Failed };

    Http1Step ParseHead(std::string_view input);
    bool ParseStartLine(std::string_view line);
    bool ParseHeaderLine(std::string_view line);
    bool FinishHeadFields();
    // Empties the head for the next message, keeping its strings' buffers.
    void ResetHead();
    void PopPendingMethod();
    Http1Step Fail(std::string reason);

    Http1Role role_;
    Http1Limits limits_;
    State state_ = State::Head;
    Http1Head head_;
    std::string error_;
    // Methods still owed a response, the oldest at pendingFront_. Not a
    // deque: that allocates when it is made or moved, and a connection makes
    // and moves parsers for every request it reads.
    std::vector<std::string> pendingMethods_;
    size_t pendingFront_ = 0;
    size_t headScanned_ = 0;  // bytes of the current head already looked at
    uint64_t remaining_ = 0;
    size_t trailerBytes_ = 0;
    bool sawContentLength_ = false;
    bool keepAlive_ = false;  // a Connection: keep-alive in the current head
};

}  // namespace corvane::kit
