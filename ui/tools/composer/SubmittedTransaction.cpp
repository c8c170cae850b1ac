#include "ui/tools/composer/SubmittedTransaction.h"

#include <strings.h>

#include "ui/model/TransactionRecord.h"

namespace corvane {

namespace {

bool NamesProcess(std::string_view app, std::string_view processName) {
    if (processName.empty() || app.size() < processName.size()) return false;
    if (strncasecmp(app.data(), processName.data(), processName.size()) != 0) return false;
    return app.size() == processName.size() || app[processName.size()] == ' ';
}

}  // namespace

TransactionRecord* FindSubmittedTransaction(const std::vector<std::unique_ptr<TransactionRecord>>& records,
                                            std::string_view processName) {
    const size_t first = records.size() > kSubmittedTransactionWindow ? records.size() - kSubmittedTransactionWindow : 0;
    for (size_t i = records.size(); i > first; --i) {
        TransactionRecord* record = records[i - 1].get();
        if (record && NamesProcess(record->App, processName)) return record;
    }
    return nullptr;
}

}  // namespace corvane
