#pragma once
// Loaded transactions enter the session the way live capture brings them:
// through the capture sink, so they are numbered, accounted and queued for
// the grids like any other record. What live capture does not carry is
// copied from the loaded transaction afterwards.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "ui/model/HttpTransaction.h"

namespace corvane {

class CaptureSink;
class TransactionStore;

// Feeds every transaction of `list` to `sink` in list order with the store's
// importing flag set (so paused capture does not drop them), and empties the
// list. Returns how many became records. The caller has cleared the session.
// The replay stops before a transaction once what the store's records hold
// is at the store's memory limit and says so in `stoppedAtLimit`; the rest of
// the list is dropped, and the memory it held goes back to the system.
// (Records the capture rules filter out also leave the count short, which is
// no reason to warn.) It also stops, between two transactions, once `stopped`
// answers true (the program is ending).
size_t ReplayTransactions(TransactionList& list, CaptureSink& sink, TransactionStore& store,
                          bool* stoppedAtLimit = nullptr, const std::function<bool()>& stopped = {});

// What the user is told when a session file is at least as large as the
// memory the session may use: it cannot fit, so it is not read at all.
std::optional<std::string> SessionTooLargeText(uint64_t fileBytes, uint64_t memoryLimit);
// What the user is told when a load kept `loaded` of `total` transactions.
std::string PartialLoadText(size_t loaded, size_t total, uint64_t memoryLimit);
// What the user is told when Start Capture is pressed while the program
// still holds `held` bytes, at or past the memory guard's limit: capture
// would only be paused again at once.
std::string CaptureStaysPausedText(uint64_t held, uint64_t memoryLimit);

}  // namespace corvane
