#pragma once
// The colour and weight of one cell's text, shared by the rows' style table
// and the views that draw them.

#include <cstdint>

namespace corvane {

// -1 is the default text colour; other values are COLORREFs.
inline constexpr int32_t kDefaultTextColor = -1;
// The status cell of a failed transaction.
inline constexpr int32_t kErrorTextColor = 0x2020C6;
// The status cell of a transaction with a body kept as received (still
// compressed): amber, since the exchange itself did not fail.
inline constexpr int32_t kKeptAsReceivedTextColor = 0x0070B8;

struct CellStyle {
    int32_t color = kDefaultTextColor;
    bool bold = false;
    bool operator==(const CellStyle&) const = default;
};

}  // namespace corvane
