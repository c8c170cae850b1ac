#pragma once
// The records both grid benchmarks show: a million client-side requests to
// four hosts from four programs, as a browsing session makes them.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/Percentile.h"
#include "ui/model/TransactionRecord.h"

namespace corvane::bench {

// The record's fields as request i of the session; its id stays the caller's.
inline void FillRecord(TransactionRecord& record, uint32_t i) {
    static const char* const kHosts[] = {"api.example.com", "cdn.example.net", "www.example.org", "img.example.com"};
    static const char* const kApps[] = {"firefox", "chrome x86", "curl", "python3"};
    TransactionRecord* r = &record;
    const std::string host = kHosts[i % 4];
    r->IsClient = 1;
    r->ClientId = i + 1;
    r->Method = i % 5 == 0 ? "POST" : "GET";
    r->ServerName = host;
    r->IpAddr = "10.0." + std::to_string(i % 4) + ".1";
    r->User = "alice";
    r->App = kApps[i % 4];
    r->Url = "https://" + host + "/items/" + std::to_string((i * 7919u) % 1000003u) + "?page=" + std::to_string(i % 9);
    r->StatusCode = i % 50 == 0 ? "404" : "200";
    r->ResponseContentType = "application/json";
    r->Timings.sendStart = 1000 + i;
    r->Timings.recvEnd = 1000 + i + (i % 300);
    r->Request.HeaderText = "GET /items HTTP/1.1\r\nHost: " + host + "\r\nAccept: */*\r\n\r\n";
    r->Response.HeaderText = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n";
    r->Response.ContentSizeRaw = static_cast<int>((i * 37u) % 200000u);
}

inline std::unique_ptr<TransactionRecord> MakeRecord(uint32_t i) {
    auto r = std::make_unique<TransactionRecord>();
    FillRecord(*r, i);
    r->Id = i + 1;
    return r;
}

}  // namespace corvane::bench
