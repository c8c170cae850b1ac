#pragma once
// The data converter's conversions, without windows: URL, Base64 and
// hexadecimal encoding and decoding of the input text, encoding a file and
// decoding into a file, and the control-sequence unescaping that the
// regular-expression tester shares.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

enum class ConvertOperation : int {
    EncodeUrl = 0,
    EncodeBase64 = 1,
    EncodeBase64File = 2,
    EncodeHex = 3,
    EncodeHexFile = 4,
    DecodeUrl = 5,
    DecodeBase64 = 6,
    DecodeBase64File = 7,
    DecodeHex = 8,
    DecodeHexFile = 9,
};

// URL results are held to this many bytes with their terminating zero.
inline constexpr size_t kUrlConvertLimit = 4096;
// A file to encode is refused past this size, before it is read.
inline constexpr size_t kMaxEncodeFileBytes = size_t{64} << 20;

std::optional<std::string> EncodeUrlText(std::string_view text);
std::optional<std::string> DecodeUrlText(std::string_view text);
// Lines of 76 characters separated by CR LF; a last partial group at the end.
std::string EncodeBase64Lines(std::string_view bytes);
std::optional<std::string> DecodeBase64Text(std::string_view text);
std::string EncodeHexText(std::string_view bytes);
std::optional<std::string> DecodeHexText(std::string_view text);
// The editor shows decoded bytes up to the first zero byte.
std::string_view ShownUpToZero(std::string_view bytes);

// "\r", "\n" and "\t" written as two characters become CR, LF and TAB.
std::string UnescapeControlSequences(std::string_view text);

struct ConvertResult {
    bool Ran = false;  // false: no input, nothing happened
    bool Ok = false;
    std::string Output;  // what the output editor shows: the result or the failure text
};

const char* ConvertFailureText(ConvertOperation op);

// The split buttons: the main part runs URL encoding (1008) or decoding
// (1009); the drop-down menus offer the other conversions, the file ones too.
inline constexpr int kCmdEncodeButton = 1008;
inline constexpr int kCmdDecodeButton = 1009;
struct ConverterMenuItem {
    int Command;
    const char* Label;
    ConvertOperation Operation;
};
std::vector<ConverterMenuItem> ConverterMenu(bool encode);
// The operation of a button or menu command; nothing for another command.
std::optional<ConvertOperation> OperationForCommand(int command);
// Operations on the input text alone (0, 1, 3, 5, 6, 8).
ConvertResult ConvertText(ConvertOperation op, std::string_view input);
// Operations 2 and 4; an empty path is a cancelled file dialog.
ConvertResult EncodeFile(ConvertOperation op, const std::string& path);
// Operations 7 and 9: the text is decoded in memory first, and only a
// complete result replaces the file, atomically; on failure nothing is written.
ConvertResult DecodeIntoFile(ConvertOperation op, std::string_view input, const std::string& path);

}  // namespace corvane
