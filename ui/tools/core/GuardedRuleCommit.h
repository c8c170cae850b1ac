#pragma once
// How code outside the publisher changes the store's catalog: refused while a
// publisher step owns it, backed up, changed, sent, and put back when the
// send fails, so the screen never shows rules the service was not sent.

#include <functional>

#include "ui/tools/core/RuleEditCommands.h"

namespace corvane {

class RulesStore;

struct RuleCommandOutcome {
    RuleEditResult Result;
    bool Sent = false;        // the catalog was queued for the service
    bool RolledBack = false;  // the send failed and the previous catalog is back
    bool Busy = false;        // refused: a publisher step owns the catalog
};

// Queues the store's catalog for the service; SendRulesCatalogToService in the
// program, a recording fake in tests.
using CatalogSend = std::function<bool()>;

// Runs one command over the store's catalog and sends the result.
RuleCommandOutcome RunGuardedRuleCommand(RulesStore& store,
                                         const std::function<RuleEditResult(RuleEditCommands&)>& command,
                                         const CatalogSend& send);

// For the writers that change the catalog outside the commands (the composer's
// requests, the grids' filter fields, the root-certificate installation, the
// guided introduction). Refused while a publisher step runs, because that
// step's adoption would undo the edit; an edit that leaves an invalid catalog
// (14) or one no send accepts is taken back, so one bad edit cannot make every
// later edit fail.
RuleCommandOutcome EditCatalogInPlace(RulesStore& store, const std::function<void(RulesCatalog&)>& edit,
                                      const CatalogSend& send);

// The message the profiles dialog shows for a failed profile command.
const char* RulesProfileCommandErrorText(const RuleCommandOutcome& outcome);

}  // namespace corvane
