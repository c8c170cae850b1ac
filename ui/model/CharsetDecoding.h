#pragma once
// Body bytes to UTF-8 text with the charset the message declares, or a guess,
// and a report of what was done (charset used, guessed, declared one unusable,
// characters lost, treated as binary).

#include <cstdint>
#include <string>
#include <string_view>

namespace corvane {

struct DecodedBodyText {
    std::string Text;
    std::string Charset;
    int CharsetGuessed = 0;
    bool DeclaredCharsetInvalid = false;
    bool Lossy = false;
    bool Binary = false;
};

std::string NormalizeCharsetName(std::string_view text);
std::string GetCharsetFromContentType(std::string_view contentType);
uint32_t LookupCodePage(std::string_view charsetName);
std::string CodePageToCharsetName(uint32_t codePage);
DecodedBodyText DecodeBodyText(const void* bytes, int length, std::string_view declaredCharset);

}  // namespace corvane
