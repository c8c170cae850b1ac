#pragma once
// Loaded transactions enter the session the way live capture brings them:
// through the capture sink, so they are numbered, accounted and queued for
// the grids like any other record. What live capture does not carry is
// copied from the loaded transaction afterwards.

#include <cstddef>

#include "ui/model/HttpTransaction.h"

namespace corvane {

class CaptureSink;
class TransactionStore;

// Feeds every transaction of `list` to `sink` in list order with the store's
// importing flag set (so paused capture does not drop them), and empties the
// list. Returns how many became records. The caller has cleared the session.
size_t ReplayTransactions(TransactionList& list, CaptureSink& sink, TransactionStore& store);

}  // namespace corvane
