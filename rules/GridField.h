#pragma once
// Field numbers shared by the grid columns and the highlighting rules, and how
// a highlighting rule compares a cell; the grids and the rules both use them.

#include <cstdint>

namespace corvane {

enum class GridField : int32_t {
    Marker = 1,
    Number = 2,
    Offset = 3,
    Duration = 4,
    Size = 5,
    User = 6,
    Application = 7,
    Method = 8,
    Url = 9,
    Domain = 10,
    IpAddress = 11,
    Type = 12,
    Status = 13,
    Speed = 14,
    Version = 15,
    Count = 16,  // structure grid only
    TypeCategory = 17,
};
// A highlighting rule naming a column above this is ignored.
inline constexpr int32_t kLastGridField = 17;

enum class HighlightExpression : int32_t {
    EqualNoCase = 0,
    StartsWithNoCase = 1,
    EndsWithNoCase = 2,
    ContainsNoCase = 3,
    NumberEqual = 4,
    NumberAtMost = 5,
    NumberAtLeast = 6,
    NumberBetween = 7,
};

}  // namespace corvane
