#pragma once
// Small records for the views' tests: header texts, bodies in blocks.

#include <memory>
#include <string>
#include <string_view>

#include "ui/model/TransactionRecord.h"

namespace corvane::viewtest {

inline void AddBody(TransactionMessage& m, std::string_view body, size_t blockSize = 0) {
    if (blockSize == 0) blockSize = body.size();
    for (size_t at = 0; at < body.size(); at += blockSize) {
        std::string_view piece = body.substr(at, blockSize);
        m.AddBlockCopy(static_cast<int>(at), piece.data(), static_cast<int>(piece.size()), 0);
    }
}

inline std::unique_ptr<TransactionRecord> MakeRecord(std::string requestHeader, std::string_view requestBody = {},
                                                     std::string responseHeader = {},
                                                     std::string_view responseBody = {}) {
    auto r = std::make_unique<TransactionRecord>();
    r->Id = 7;
    r->Request.HeaderText = std::move(requestHeader);
    AddBody(r->Request, requestBody);
    r->Response.HeaderText = std::move(responseHeader);
    AddBody(r->Response, responseBody);
    return r;
}

}  // namespace corvane::viewtest
