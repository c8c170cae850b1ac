#pragma once
// Which side of a transaction a detail view shows. The numbers are the views'
// own side values, so a pane's side converts without a table.

#include "ui/model/TransactionRecord.h"

namespace corvane {

enum class ViewSide : int {
    Request = 1,
    Response = 2,
};

inline const TransactionMessage& SideMessage(const TransactionRecord& record, ViewSide side) {
    return side == ViewSide::Request ? record.Request : record.Response;
}

}  // namespace corvane
