#pragma once
// The rule by which the main frame hands the grid selection to the detail
// panes on its refresh tick: one selected row is delivered only when its
// record is another one or has changed (id, send start, receive end); any
// other number of rows is delivered as a list, an empty one included.

#include <cstdint>
#include <optional>
#include <vector>

#include "ui/model/TransactionRecord.h"

namespace corvane {

enum class PaneDeliveryKind {
    None,     // nothing changed: no call
    One,      // ShowTransaction with the record (null for a row without one)
    Several,  // ShowTransactions with the list
};

class PaneDeliveryGate {
public:
    // The selected rows' records of this tick (null for a row without one).
    PaneDeliveryKind Next(const std::vector<const TransactionRecord*>& selection);
    // The rows were deleted or the session cleared.
    void Forget() { seen_.reset(); }

private:
    struct Seen {
        uint32_t Id;
        int64_t SendStart;
        int64_t ReceiveEnd;
        bool operator==(const Seen&) const = default;
    };
    std::optional<Seen> seen_;
};

}  // namespace corvane
