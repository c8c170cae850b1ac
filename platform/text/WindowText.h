#pragma once
// Bytes that came from traffic, files or a user on their way to a window:
// valid UTF-8 is shown as it is; anything else is decoded from the charset
// known for it (Windows-1252 when none is), each byte that does not convert
// becoming U+FFFD. The result is never empty for bytes that are not, and a
// NUL shows as U+2400 (the symbol for NUL), because the toolkit's controls
// and the clipboard cut their text at the first NUL.

#include <cstdint>
#include <string>
#include <string_view>

namespace corvane {

// The sign a NUL byte is shown as.
inline constexpr char kShownNul[] = "\xE2\x90\x80";

// True when the bytes are well-formed UTF-8 (no overlong form, no surrogate,
// nothing past U+10FFFF, no sequence cut short).
bool IsValidUtf8(std::string_view bytes);

// The length of `bytes` without a UTF-8 sequence cut short at their very end
// (a lead byte followed by fewer continuation bytes than it announces). Text
// cut by this program (a display cap, a body still arriving) leaves that
// piece out, so the cut alone does not make the rest read as another charset.
size_t WithoutCutUtf8Tail(std::string_view bytes);

// `codePage` is the charset the bytes are known to be in (0: none known, then
// UTF-8 when they are valid UTF-8, else Windows-1252). A code page this
// system cannot convert counts as none known.
std::string DisplayText(std::string_view bytes, uint32_t codePage = 0);

// The same without a copy for the common case: the bytes themselves when they
// are ASCII without a NUL, else the converted text kept in `scratch`.
std::string_view DisplayTextView(std::string_view bytes, std::string& scratch, uint32_t codePage = 0);

}  // namespace corvane
