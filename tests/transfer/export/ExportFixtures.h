#pragma once
// Records and a populated grid for the export tests, and small file helpers.

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ui/grids/TrafficGrid.h"
#include "ui/model/TransactionRecord.h"

namespace corvane::exporttest {

inline std::unique_ptr<TransactionRecord> MakeRecord(uint32_t id, std::string url, std::string responseType,
                                                     std::string responseBody, std::string requestBody = {}) {
    auto r = std::make_unique<TransactionRecord>();
    r->Id = id;
    r->IsClient = 1;
    r->Method = requestBody.empty() ? "GET" : "POST";
    r->Url = url;
    const size_t scheme = url.find("://");
    const size_t pathStart = url.find('/', scheme + 3);
    r->ServerName = url.substr(scheme + 3, pathStart == std::string::npos ? std::string::npos : pathStart - scheme - 3);
    r->UrlPath = pathStart == std::string::npos ? std::string() : url.substr(pathStart);
    r->IpAddr = "127.0.0.1";
    r->User = "alice";
    r->App = "curl";
    r->StatusCode = "200";
    r->Request.HeaderText = r->Method + " " + r->UrlPath + " HTTP/1.1\r\nHost: " + r->ServerName + "\r\n" +
                            (requestBody.empty() ? "" : "Content-Type: application/json\r\n") + "\r\n";
    r->Response.HeaderText = "HTTP/1.1 200 OK\r\n" +
                             (responseType.empty() ? std::string() : "Content-Type: " + responseType + "\r\n") +
                             "\r\n";
    r->ResponseContentType = responseType;
    auto fill = [](TransactionMessage& m, const std::string& body) {
        if (body.empty()) return;
        m.AddBlockCopy(1, body.data(), static_cast<int>(body.size()), 0);
        m.ContentSizeRaw = static_cast<int>(body.size());
    };
    fill(r->Request, requestBody);
    fill(r->Response, responseBody);
    r->Timings.sendStart = 1000 + id * 10;
    r->Timings.recvEnd = 1005 + id * 10;
    return r;
}

// A grid with a row for each record, populated in the records' order.
struct GridFixture {
    std::vector<std::unique_ptr<TransactionRecord>> records;
    TrafficGrid grid{TrafficGridKind::Outgoing};

    void Add(std::unique_ptr<TransactionRecord> record) { records.push_back(std::move(record)); }
    void Populate() {
        for (auto& r : records) grid.AddTransactionRow(*r, 1000);
        grid.RefreshRows(true);
    }
    std::vector<const TransactionRecord*> Pointers() const {
        std::vector<const TransactionRecord*> out;
        for (const auto& r : records) out.push_back(r.get());
        return out;
    }
};

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Runs a shell-free command line built by the test from its own paths.
inline int RunCapture(const std::string& command, std::string& output) {
    output.clear();
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return -1;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) output.append(buf, n);
    int status = ::pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every path under the folder, relative to it, links included.
inline std::vector<std::string> ListTree(const std::string& root) {
    std::vector<std::string> out;
    for (auto it = std::filesystem::recursive_directory_iterator(root); it != std::filesystem::recursive_directory_iterator(); ++it)
        out.push_back(std::filesystem::relative(it->path(), root).string());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace corvane::exporttest
