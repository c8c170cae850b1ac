#include "ui/views/converter/DataConverter.h"

#include "platform/base/AtomicFile.h"
#include "ui/model/Base64.h"

namespace corvane {
namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";
constexpr char kLowerHex[] = "0123456789abcdef";
constexpr size_t kBase64GroupsPerLine = 19;

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsUrlSafe(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
        case '!': case '%': case '\'': case '(': case ')': case '*': case '-': case '.': case '/': case ':':
        case '_': case '~':
            return true;
        default:
            return false;
    }
}

bool IsFileOperation(ConvertOperation op) {
    return op == ConvertOperation::EncodeBase64File || op == ConvertOperation::EncodeHexFile ||
           op == ConvertOperation::DecodeBase64File || op == ConvertOperation::DecodeHexFile;
}

ConvertResult Failed(ConvertOperation op) { return ConvertResult{true, false, ConvertFailureText(op)}; }
ConvertResult Succeeded(std::string output) { return ConvertResult{true, true, std::move(output)}; }

}  // namespace

std::optional<std::string> EncodeUrlText(std::string_view text) {
    std::string out;
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (IsUrlSafe(c)) {
            out += ch;
        } else {
            out += '%';
            out += kLowerHex[c >> 4];
            out += kLowerHex[c & 15];
        }
        if (out.size() + 1 > kUrlConvertLimit) return std::nullopt;
    }
    return out;
}

std::optional<std::string> DecodeUrlText(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            if (i + 2 >= text.size()) return std::nullopt;
            const int high = HexValue(text[i + 1]);
            const int low = HexValue(text[i + 2]);
            if (high < 0 || low < 0 || (high == 0 && low == 0)) return std::nullopt;
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += text[i];
        }
        if (out.size() + 1 > kUrlConvertLimit) return std::nullopt;
    }
    return out;
}

std::string EncodeBase64Lines(std::string_view bytes) {
    const size_t groups = bytes.size() / 3;
    std::string out;
    out.reserve(EncodedBase64Size(bytes.size()) + (groups / kBase64GroupsPerLine + 2) * 2);
    for (size_t g = 0; g < groups; g += kBase64GroupsPerLine) {
        const size_t n = std::min(kBase64GroupsPerLine, groups - g) * 3;
        out += EncodeBase64(bytes.substr(g * 3, n));
        out += "\r\n";
    }
    // Whole lines are followed by an empty last line; its line break and the
    // last one are both dropped, so only the last line break goes.
    if (groups % kBase64GroupsPerLine == 0) out += "\r\n";
    out.resize(out.size() - 2);
    out += EncodeBase64(bytes.substr(groups * 3));
    return out;
}

std::optional<std::string> DecodeBase64Text(std::string_view text) { return DecodeBase64(text); }

std::string EncodeHexText(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        out += kUpperHex[c >> 4];
        out += kUpperHex[c & 15];
    }
    return out;
}

std::optional<std::string> DecodeHexText(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = HexValue(text[i]);
        const int low = HexValue(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
    }
    return out;
}

std::string_view ShownUpToZero(std::string_view bytes) { return bytes.substr(0, bytes.find('\0')); }

std::string UnescapeControlSequences(std::string_view text) {
    auto replace = [](std::string s, std::string_view from, char to) {
        std::string out;
        out.reserve(s.size());
        for (size_t i = 0; i < s.size(); ++i) {
            if (s.compare(i, from.size(), from) == 0) {
                out += to;
                i += from.size() - 1;
            } else {
                out += s[i];
            }
        }
        return out;
    };
    return replace(replace(replace(std::string(text), "\\r", '\r'), "\\n", '\n'), "\\t", '\t');
}

const char* ConvertFailureText(ConvertOperation op) {
    switch (op) {
        case ConvertOperation::EncodeUrl:
        case ConvertOperation::EncodeBase64:
        case ConvertOperation::EncodeHex:
            return "Cannot encode provided string.";
        case ConvertOperation::EncodeBase64File:
        case ConvertOperation::EncodeHexFile:
            return "Cannot encode provided file.";
        case ConvertOperation::DecodeUrl:
        case ConvertOperation::DecodeBase64:
        case ConvertOperation::DecodeHex:
            return "Cannot decode provided string.";
        case ConvertOperation::DecodeBase64File:
        case ConvertOperation::DecodeHexFile:
            return "Cannot decode provided file.";
    }
    return "";
}

std::vector<ConverterMenuItem> ConverterMenu(bool encode) {
    if (encode)
        return {{1010, "Base64", ConvertOperation::EncodeBase64},
                {1014, "Hex", ConvertOperation::EncodeHex},
                {1012, "Base64 from file...", ConvertOperation::EncodeBase64File},
                {1015, "Hex from file...", ConvertOperation::EncodeHexFile}};
    return {{1011, "Base64", ConvertOperation::DecodeBase64},
            {1016, "Hex", ConvertOperation::DecodeHex},
            {1013, "Base64 to file...", ConvertOperation::DecodeBase64File},
            {1017, "Hex to file...", ConvertOperation::DecodeHexFile}};
}

std::optional<ConvertOperation> OperationForCommand(int command) {
    if (command == kCmdEncodeButton) return ConvertOperation::EncodeUrl;
    if (command == kCmdDecodeButton) return ConvertOperation::DecodeUrl;
    for (bool encode : {true, false})
        for (const ConverterMenuItem& item : ConverterMenu(encode))
            if (item.Command == command) return item.Operation;
    return std::nullopt;
}

ConvertResult ConvertText(ConvertOperation op, std::string_view input) {
    if (IsFileOperation(op) || input.empty()) return ConvertResult{};
    std::optional<std::string> out;
    switch (op) {
        case ConvertOperation::EncodeUrl: out = EncodeUrlText(input); break;
        case ConvertOperation::EncodeBase64: out = EncodeBase64Lines(input); break;
        case ConvertOperation::EncodeHex: out = EncodeHexText(input); break;
        case ConvertOperation::DecodeUrl: out = DecodeUrlText(input); break;
        case ConvertOperation::DecodeBase64:
            if ((out = DecodeBase64Text(input))) out = std::string(ShownUpToZero(*out));
            break;
        case ConvertOperation::DecodeHex:
            if ((out = DecodeHexText(input))) out = std::string(ShownUpToZero(*out));
            break;
        default: break;
    }
    return out ? Succeeded(std::move(*out)) : Failed(op);
}

ConvertResult EncodeFile(ConvertOperation op, const std::string& path) {
    if (op != ConvertOperation::EncodeBase64File && op != ConvertOperation::EncodeHexFile) return ConvertResult{};
    if (path.empty()) return Failed(op);
    ReadFileOptions options;
    options.maxBytes = kMaxEncodeFileBytes;
    Result<std::string> content = ReadWholeFile(path, options);
    if (!content.ok()) return Failed(op);
    return Succeeded(op == ConvertOperation::EncodeBase64File ? EncodeBase64Lines(content.value())
                                                               : EncodeHexText(content.value()));
}

ConvertResult DecodeIntoFile(ConvertOperation op, std::string_view input, const std::string& path) {
    if (op != ConvertOperation::DecodeBase64File && op != ConvertOperation::DecodeHexFile) return ConvertResult{};
    if (input.empty()) return ConvertResult{};
    if (path.empty()) return Failed(op);
    std::optional<std::string> bytes =
        op == ConvertOperation::DecodeBase64File ? DecodeBase64Text(input) : DecodeHexText(input);
    if (!bytes) return Failed(op);
    if (!ReplaceFileAtomically(path, *bytes).ok()) return Failed(op);
    return Succeeded(std::string());
}

}  // namespace corvane
