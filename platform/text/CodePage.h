#pragma once
// Code-page conversions in place of the Windows ones: bytes of a numbered code
// page to UTF-16 and UTF-16 to UTF-8, each strict (the first invalid sequence
// fails) or lossy (each invalid sequence becomes U+FFFD). Backed by glibc
// iconv; UTF-16 in either byte order is handled by the caller by hand.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/Result.h"

namespace corvane {

inline constexpr uint32_t kCodePageUtf16Le = 1200;
inline constexpr uint32_t kCodePageUtf16Be = 1201;
inline constexpr uint32_t kCodePageUtf8 = 65001;
// The fallback for text that is not UTF-8: the Western Windows code page, the
// one most undeclared non-UTF-8 web text is written in.
inline constexpr uint32_t kDefaultAnsiCodePage = 1252;

enum class CodePageError {
    NoUnicodeTranslation,  // strict conversion met an invalid sequence
    Unsupported,           // no converter for this code page
};

// The iconv name of a code page, empty when we have none.
std::string CodePageIconvName(uint32_t codePage);

// True when a converter for the code page can be opened on this system.
bool IsValidCodePage(uint32_t codePage);

uint32_t GetAnsiCodePage();

Result<std::u16string, CodePageError> MultiByteToUtf16(uint32_t codePage, std::string_view bytes, bool strict);

// Appends the UTF-8 form of a code point below U+200000 (surrogates and
// values past U+10FFFF included: callers decide what they accept).
void AppendUtf8(std::string& out, uint32_t cp);

// Unpaired surrogates fail the strict form; the lossy form writes U+FFFD.
Result<std::string, CodePageError> Utf16ToUtf8(std::u16string_view text, bool strict);

}  // namespace corvane
