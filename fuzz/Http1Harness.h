#pragma once
// Drives the kit's HTTP/1 parser over one input the way a connection does
// (unconsumed bytes kept, more appended as they arrive, the peer's close at
// the end) and writes every event down, so runs over differently cut pieces
// of the same bytes can be compared.

#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/capturekit/Http1Parser.h"

namespace corvane::fuzz {

struct Http1Setup {
    kit::Http1Role role = kit::Http1Role::Request;
    std::vector<std::string> methods;  // responses: the requests they answer
};

class Http1Transcript {
public:
    explicit Http1Transcript(const Http1Setup& setup) : parser_(setup.role) {
        for (const auto& m : setup.methods) parser_.ExpectResponseTo(m);
    }

    void Feed(std::string_view piece) {
        // Bytes after an error or a protocol switch still count as left over.
        pending_.append(piece);
        Drain();
    }

    const std::string& Finish() {
        if (!done_) {
            kit::Http1Step step = parser_.Finish(pending_);
            Record(step, /*fromFinish=*/true);
        }
        log_ += "|left=" + std::to_string(pending_.size());
        return log_;
    }

private:
    void Drain() {
        // Each step either consumes bytes or moves the state on; far more
        // steps than bytes means the parser is going round in circles.
        size_t steps = 0;
        const size_t maxSteps = 4 * pending_.size() + 64;
        while (!done_) {
            FUZZ_CHECK(++steps <= maxSteps);
            if (parser_.switchedProtocols()) {
                log_ += "|tunnel";
                done_ = true;
                return;
            }
            kit::Http1Step step = parser_.Next(pending_);
            FUZZ_CHECK(step.consumed <= pending_.size());
            if (step.kind == kit::Http1StepKind::NeedMore) {
                FUZZ_CHECK(step.consumed == 0);
                return;
            }
            Record(step, false);
            pending_.erase(0, step.consumed);
        }
    }

    void Record(const kit::Http1Step& step, bool fromFinish) {
        switch (step.kind) {
            case kit::Http1StepKind::NeedMore:
                return;
            case kit::Http1StepKind::Head: {
                const kit::Http1Head& h = parser_.head();
                FUZZ_CHECK(step.consumed >= h.startLine.size() + h.headerLines.size());
                FUZZ_CHECK(h.contentLength >= -1);
                log_ += "|H " + h.startLine + h.headerLines + " m=" + h.method + " t=" + h.target + " v=" + h.version +
                        " s=" + std::to_string(h.status) + " cl=" + std::to_string(h.contentLength) +
                        " f=" + std::to_string(h.chunked) + std::to_string(h.transferEncoding) +
                        std::to_string(h.closeDelimited) + std::to_string(h.noBody) +
                        std::to_string(h.connectionClose) + std::to_string(h.interim) +
                        std::to_string(h.switchesProtocol);
                return;
            }
            case kit::Http1StepKind::Body:
                FUZZ_CHECK(step.body.size() <= step.consumed);
                FUZZ_CHECK(step.body.empty() ||
                           (step.body.data() >= pending_.data() &&
                            step.body.data() + step.body.size() <= pending_.data() + pending_.size()));
                body_.append(step.body);
                return;
            case kit::Http1StepKind::End:
                log_ += "|B " + std::to_string(body_.size()) + ":" + body_ + "|E";
                if (fromFinish) log_ += " close";
                body_.clear();
                return;
            case kit::Http1StepKind::Error:
                log_ += "|X " + parser_.error() + " body=" + std::to_string(body_.size());
                done_ = true;
                return;
        }
    }

    kit::Http1Parser parser_;
    std::string pending_;
    std::string body_;
    std::string log_;
    bool done_ = false;
};

// Input: one control byte (requests answered, for responses), two bytes of
// cut point, then the message bytes. The transcript must not depend on how
// the bytes were cut: whole, in two pieces, or one byte at a time.
inline void FuzzHttp1(kit::Http1Role role, const uint8_t* data, size_t size) {
    const CutInput in = ReadCutInput(data, size);
    const uint8_t control = in.control;
    Http1Setup setup;
    setup.role = role;
    if (role == kit::Http1Role::Response) {
        static const char* const kMethods[] = {"GET", "HEAD", "CONNECT", "POST"};
        for (int i = 0; i < (control & 3) + 1; ++i) setup.methods.emplace_back(kMethods[(control >> (2 + 2 * i)) & 3]);
    }
    const std::string_view bytes = in.bytes;

    Http1Transcript whole(setup);
    whole.Feed(bytes);
    const std::string expected = whole.Finish();

    Http1Transcript two(setup);
    two.Feed(bytes.substr(0, in.cut));
    two.Feed(bytes.substr(in.cut));
    FUZZ_CHECK_SAME(two.Finish(), expected);

    if (bytes.size() <= 4096) {
        Http1Transcript single(setup);
        for (size_t i = 0; i < bytes.size(); ++i) single.Feed(bytes.substr(i, 1));
        FUZZ_CHECK_SAME(single.Finish(), expected);
    }
}

}  // namespace corvane::fuzz
