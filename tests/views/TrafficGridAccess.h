#pragma once
// The frame's outgoing grid as the views' road test uses it: rows found by
// address, clicked, added to the selection and read back. Kept apart from
// the test so the grid's headers and the views' headers meet in no file.

#include <string>
#include <vector>

namespace corvane {
class CMainFrame;
struct TransactionRecord;
}

namespace corvane::e2e {

int GridRowOf(CMainFrame& frame, const std::string& url);
TransactionRecord* GridRecordAt(CMainFrame& frame, int row);
// A click on the row: it alone is selected and focused.
void GridFocusRow(CMainFrame& frame, int row);
// A Ctrl+click: the row joins the selection.
void GridAddToSelection(CMainFrame& frame, int row);
std::vector<TransactionRecord*> GridSelectedRecords(CMainFrame& frame);

}  // namespace corvane::e2e
