#pragma once
// Building the messages pane's view of a streaming transaction from its
// record, extending a WebSocket view in place as frames arrive, and making a
// row's details when the row is selected.

#include <optional>

#include "ui/views/streams/StreamDetails.h"
#include "ui/views/streams/StreamView.h"

namespace corvane {

struct TransactionRecord;

enum WebSocketViewUpdate : int {
    kViewUnchanged = 0,
    kViewRowsAppended = 1,
    kViewRebuildNeeded = 2,
};

StreamView BuildWebSocketView(const TransactionRecord* record);
int UpdateWebSocketView(const TransactionRecord* record, StreamView& view);
StreamView BuildSseView(const TransactionRecord* record);
StreamView BuildGrpcView(const TransactionRecord* record);
// Brings a view up to date in place: rows whose message is unchanged stay as
// they are (with any details made for them), so a growing stream costs only
// its new messages.
void RefreshSseView(const TransactionRecord* record, StreamView& view);
void RefreshGrpcView(const TransactionRecord* record, StreamView& view);

// Makes a WebSocket row's details (decoding its frame) unless it has them.
void EnsureWebSocketRowDetails(TransactionRecord* record, StreamRow& row);
// Lets a WebSocket row's details go: its preview stays, and it is made again
// (from the decoder's cache while that keeps it) when shown.
void ReleaseWebSocketRowDetails(StreamRow& row);
// Makes the row's lines and tab texts, whatever its kind; true when they
// were made now (the pane then raises the row's details generation).
bool EnsureRowDetails(TransactionRecord* record, const std::string& kind, StreamRow& row);
// The lines and texts the search looks at, made without keeping them; none
// for a WebSocket row whose details were not built (its short texts count).
std::optional<RowDetails> MakeRowDetailsForSearch(const TransactionRecord* record, const std::string& kind,
                                                  const StreamRow& row);
// The lines a row shows: its details', else its own, else for a WebSocket
// row not yet decoded the lines its short texts give.
std::vector<PropertyLine> RowDisplayLines(const std::string& kind, const StreamRow& row);
const StreamRowTexts& RowDisplayTexts(const StreamRow& row);

void CarryOverRowDetails(StreamView& newView, const StreamView& shown);
bool AreRowsEqual(const StreamView& newView, const StreamView& shown);

}  // namespace corvane
