#include "ui/transfer/ImportedHttpMessage.h"

#include <new>

namespace corvane {
namespace {

using Err = HttpParseError;

bool IsVersion(std::string_view v) { return v == "HTTP/1.0" || v == "HTTP/1.1"; }

bool IsSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimSpaceTab(std::string_view s) {
    while (!s.empty() && IsSpaceOrTab(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsSpaceOrTab(s.back())) s.remove_suffix(1);
    return s;
}

// One element of a Transfer-Encoding list: a coding and its parameters.
bool IsValidTransferCodingElement(std::string_view e) {
    size_t i = 0;
    auto skipWs = [&] {
        while (i < e.size() && IsSpaceOrTab(e[i])) ++i;
    };
    auto token = [&] {
        const size_t start = i;
        while (i < e.size() && IsHttpTokenChar(e[i])) ++i;
        return i > start;
    };
    skipWs();
    if (!token()) return false;
    skipWs();
    while (i < e.size()) {
        if (e[i] != ';') return false;
        ++i;
        skipWs();
        if (!token()) return false;
        skipWs();
        if (i == e.size() || e[i] != '=') return false;
        ++i;
        skipWs();
        if (i < e.size() && e[i] == '"') {
            ++i;
            bool closed = false;
            while (i < e.size()) {
                const unsigned char c = static_cast<unsigned char>(e[i]);
                if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
                if (c == '\\') {
                    i += 2;
                    continue;
                }
                ++i;
                if (c == '"') {
                    closed = true;
                    break;
                }
            }
            if (!closed || i > e.size()) return false;
        } else if (!token()) {
            return false;
        }
        skipWs();
    }
    return true;
}

}  // namespace

bool IsHttpTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool EqualsIgnoreAsciiCase(std::string_view text, std::string_view literal) {
    if (text.size() != literal.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char a = text[i], b = literal[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

bool ParseImportedRequestLine(std::string_view line, ParsedHttpMessage& message) {
    const size_t first = line.find(' ');
    if (first == std::string_view::npos || first == 0) return false;
    const size_t second = line.find(' ', first + 1);
    if (second == std::string_view::npos || second == first + 1) return false;
    if (line.find(' ', second + 1) != std::string_view::npos) return false;
    const std::string_view method = line.substr(0, first);
    const std::string_view target = line.substr(first + 1, second - first - 1);
    const std::string_view version = line.substr(second + 1);
    for (char c : method)
        if (!IsHttpTokenChar(c)) return false;
    if (!IsVersion(version)) return false;
    message.Method.assign(method);
    message.Target.assign(target);
    message.Version.assign(version);
    return true;
}

bool ParseImportedStatusLine(std::string_view line, ParsedHttpMessage& message) {
    const size_t first = line.find(' ');
    if (first == std::string_view::npos || first == 0) return false;
    const std::string_view version = line.substr(0, first);
    if (!IsVersion(version)) return false;
    const size_t second = line.find(' ', first + 1);
    const std::string_view code =
        line.substr(first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1);
    if (code.size() != 3) return false;
    for (char c : code)
        if (c < '0' || c > '9') return false;
    if (code < "100" || code > "599") return false;
    message.Version.assign(version);
    message.StatusCode.assign(code);
    message.Reason.assign(second == std::string_view::npos ? std::string_view{} : line.substr(second + 1));
    return true;
}

bool ParseHeaderLines(const ImporterContext& context, std::string_view bytes, size_t first, size_t end,
                      std::vector<ImportedHeaderField>& fields, HttpParseError& code) {
    try {
        size_t pos = first;
        while (pos < end) {
            const size_t lf = bytes.find('\n', pos);
            if (lf == std::string_view::npos || lf >= end) {
                code = Err::Malformed;
                return false;
            }
            std::string_view content = bytes.substr(pos, lf - pos);
            if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
            if (content.empty()) {
                code = Err::Malformed;
                return false;
            }
            if (content.size() > context.Limits.MaxHttpLineBytes) {
                code = Err::LineTooLong;
                return false;
            }
            if (fields.size() >= context.Limits.MaxHttpHeaderFields) {
                code = Err::TooManyFields;
                return false;
            }
            const size_t colon = content.find(':');
            if (colon == std::string_view::npos || colon == 0) {
                code = Err::Malformed;
                return false;
            }
            const std::string_view name = content.substr(0, colon);
            for (char c : name) {
                if (!IsHttpTokenChar(c)) {
                    code = Err::Malformed;
                    return false;
                }
            }
            const std::string_view value = content.substr(colon + 1);
            for (char c : value) {
                const unsigned char b = static_cast<unsigned char>(c);
                if ((b < 0x20 && b != '\t') || b == 0x7F) {
                    code = Err::Malformed;
                    return false;
                }
            }
            fields.push_back({std::string(name), std::string(value)});
            pos = lf + 1;
        }
        if (pos != end) {
            code = Err::Malformed;
            return false;
        }
        return true;
    } catch (const std::bad_alloc&) {
        code = Err::AllocationFailed;
        return false;
    }
}

bool IsValidTransferEncodingList(const std::vector<ImportedHeaderField>& fields, bool& present) {
    present = false;
    for (const auto& field : fields) {
        if (!EqualsIgnoreAsciiCase(field.Name, "Transfer-Encoding")) continue;
        present = true;
        std::string_view value = field.Value;
        // Commas inside a quoted parameter value do not split the list.
        size_t start = 0;
        bool quoted = false;
        for (size_t i = 0; i <= value.size(); ++i) {
            if (i < value.size()) {
                if (quoted && value[i] == '\\') {
                    ++i;
                    continue;
                }
                if (value[i] == '"') quoted = !quoted;
                if (quoted || value[i] != ',') continue;
            }
            if (!IsValidTransferCodingElement(value.substr(start, i - start))) return false;
            start = i + 1;
        }
    }
    return true;
}

bool CheckBodyFraming(const ParsedHttpMessage& message, std::string_view requestMethod, uint64_t bodyLength,
                      HttpParseError& code) {
    bool chunkedOrCoded = false;
    if (!IsValidTransferEncodingList(message.Fields, chunkedOrCoded)) {
        code = Err::Malformed;
        return false;
    }
    bool bodyAllowed = true;
    if (message.IsResponse) {
        const std::string_view status = message.StatusCode;
        if (EqualsIgnoreAsciiCase(requestMethod, "HEAD") || status.starts_with('1') || status == "204" ||
            status == "304")
            bodyAllowed = false;
    }
    bool haveLength = false;
    uint64_t length = 0;
    if (!chunkedOrCoded) {
        for (const auto& field : message.Fields) {
            if (!EqualsIgnoreAsciiCase(field.Name, "Content-Length")) continue;
            const std::string_view text = TrimSpaceTab(field.Value);
            if (text.empty()) {
                code = Err::InvalidContentLength;
                return false;
            }
            uint64_t value = 0;
            for (char c : text) {
                if (c < '0' || c > '9' || value > (UINT64_MAX - static_cast<uint64_t>(c - '0')) / 10) {
                    code = Err::InvalidContentLength;
                    return false;
                }
                value = value * 10 + static_cast<uint64_t>(c - '0');
            }
            if (haveLength && value != length) {
                code = Err::InvalidContentLength;
                return false;
            }
            haveLength = true;
            length = value;
        }
    }
    if (bodyAllowed) {
        if (!chunkedOrCoded && haveLength && length != bodyLength) {
            code = Err::BodyLengthMismatch;
            return false;
        }
    } else if (bodyLength != 0) {
        code = Err::BodyLengthMismatch;
        return false;
    }
    return true;
}

bool ParseRawHttpMessage(ImporterContext& context, std::string&& bytes, bool isResponse,
                         std::string_view requestMethod, HttpParseError& code, ParsedHttpMessage& out) {
    code = Err::Ok;
    const uint64_t maxHead = context.Limits.MaxHttpHeadBytes;
    try {
        ParsedHttpMessage message;
        message.IsResponse = isResponse ? 1 : 0;
        const std::string_view all = bytes;

        // The end of the head: the LF of the first empty line. The walk never
        // goes further than the head limit allows.
        size_t startLineEnd = std::string_view::npos;  // the start line's LF
        size_t emptyLineStart = 0;
        size_t headLength = 0;
        const std::string_view window = all.substr(0, maxHead < all.size() ? maxHead + 1 : all.size());
        const Err unterminated = all.size() > maxHead ? Err::HeadTooLarge : Err::Malformed;
        for (size_t pos = 0;;) {
            const size_t lf = window.find('\n', pos);
            if (lf == std::string_view::npos) {
                code = unterminated;
                return false;
            }
            if (lf == pos || (lf == pos + 1 && all[pos] == '\r')) {
                emptyLineStart = pos;
                headLength = lf + 1;
                break;
            }
            if (startLineEnd == std::string_view::npos) startLineEnd = lf;
            pos = lf + 1;
            if (pos == all.size()) {
                code = unterminated;
                return false;
            }
        }
        if (headLength > maxHead) {
            code = Err::HeadTooLarge;
            return false;
        }
        if (startLineEnd == std::string_view::npos) {  // the first line is the empty one
            code = Err::Malformed;
            return false;
        }
        std::string_view startLine = all.substr(0, startLineEnd);
        if (!startLine.empty() && startLine.back() == '\r') startLine.remove_suffix(1);
        if (startLine.empty()) {
            code = Err::Malformed;
            return false;
        }
        if (startLine.size() > context.Limits.MaxHttpLineBytes) {
            code = Err::LineTooLong;
            return false;
        }
        for (char c : startLine) {
            const unsigned char b = static_cast<unsigned char>(c);
            if (b < 0x20 || b > 0x7E) {
                code = Err::Malformed;
                return false;
            }
        }
        const bool lineOk = isResponse ? ParseImportedStatusLine(startLine, message)
                                       : ParseImportedRequestLine(startLine, message);
        if (!lineOk) {
            code = Err::Malformed;
            return false;
        }
        message.StartLine.assign(startLine);
        if (!ParseHeaderLines(context, all, startLineEnd + 1, emptyLineStart, message.Fields, code)) return false;
        if (!CheckBodyFraming(message, requestMethod, all.size() - headLength, code)) return false;

        context.GuardAllocation();
        message.HeadBytes.assign(all.substr(0, headLength));
        if (all.size() > headLength) {
            context.GuardAllocation();
            bytes.erase(0, headLength);
            message.Body = std::move(bytes);
        }
        out = std::move(message);
        return true;
    } catch (const std::bad_alloc&) {
        code = Err::AllocationFailed;
        return false;
    }
}

}  // namespace corvane
