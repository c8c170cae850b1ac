#include "ui/views/panes/PaneBaseDlg.h"

namespace corvane {

bool CPaneBaseDlg::NeedsRefresh(const std::vector<RowEntry*>*, int32_t outgoing) {
    m_bOutgoing = outgoing;
    return true;
}

void CPaneBaseDlg::ShowTransactions(const std::vector<RowEntry*>*, int32_t outgoing) { m_bOutgoing = outgoing; }

void CPaneBaseDlg::ShowTransaction(RowEntry*, int32_t) {}

}  // namespace corvane
