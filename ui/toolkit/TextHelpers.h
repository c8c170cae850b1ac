#pragma once
// Text helpers every window shares: searching a byte buffer, the name lists
// of the application pickers and the shaping of tooltip texts. Texts are
// UTF-8 bytes; limits count bytes and never split a character.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The first offset at or after `start` where `needle` matches and ends at or
// before the smaller end offset (and the end of the data); -1 when none, or
// when the data is missing or the needle empty. Bytes of 0x80 and above never
// match, so only ASCII text is found; without `caseSensitive` ASCII letters
// match either case.
int64_t FindTextInBuffer(std::string_view data, std::string_view needle, int64_t start, int64_t end1, int64_t end2,
                         bool caseSensitive);

// The non-empty names of `primary`, de-duplicated ignoring ASCII case (the
// first spelling kept) and sorted the same way; when that leaves none, those
// of `secondary`, de-duplicated, in their own order.
std::vector<std::string> UniqueNamesSortedNoCase(const std::vector<std::string>& primary,
                                                 const std::vector<std::string>& secondary);

inline constexpr size_t kTooltipMaxBytes = 960;
inline constexpr size_t kTooltipLineBytes = 96;
// Cut to 960 bytes with "..." appended, then broken into lines of at most 96
// bytes; a CR or LF of the text starts a new line.
std::string FormatTooltipText(std::string_view text);

// A scroll bar thinner than the system's, never below 10 pixels.
int GetThinScrollBarWidth(int systemScrollBarWidth);

// How many bytes the UTF-8 sequence starting at `pos` spans (1 for a stray byte).
size_t Utf8SequenceLength(std::string_view text, size_t pos);
// `limit` lowered until it does not fall inside a UTF-8 sequence.
size_t Utf8CutPoint(std::string_view text, size_t limit);

}  // namespace corvane
