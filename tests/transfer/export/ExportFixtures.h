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

#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "ui/grids/TrafficGrid.h"
#include "ui/model/JsonCodec.h"
#include "ui/transfer/export/SessionExports.h"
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
    // Split as the store splits a captured URL: the path, then "?query".
    const std::string target = pathStart == std::string::npos ? std::string() : url.substr(pathStart);
    r->UrlPath = target.substr(0, target.find('?'));
    if (target.find('?') != std::string::npos) r->ExtraInfo = target.substr(target.find('?'));
    // The grids' "#" as the store numbers rows; tests that need it apart
    // from the id set it themselves.
    r->ClientId = r->ServerId = id;
    r->IpAddr = "127.0.0.1";
    r->User = "alice";
    r->App = "curl";
    r->StatusCode = "200";
    r->Request.HeaderText = r->Method + " " + target + " HTTP/1.1\r\nHost: " + r->ServerName + "\r\n" +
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
    TrafficGrid grid;

    explicit GridFixture(TrafficGridKind kind = TrafficGridKind::Outgoing) : grid(kind) {}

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

using test::ReadFile;
using test::WriteFile;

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

inline std::string Tool() {
    const char* dir = std::getenv("CORVANE_TEST_BINARY_DIR");
    return std::string(dir ? dir : ".") + "/tests/transfer/export/CorvaneExportCheck";
}

// The first sheet as JSON through openpyxl (Debian's, hence its python3).
inline Json::Value ReadWorkbook(const std::string& path) {
    std::string out;
    const int rc = RunCapture(std::string("/usr/bin/python3 ") + CORVANE_EXPORT_TEST_DIR + "/read_workbook.py '" + path +
                                  "' 2>&1",
                              out);
    EXPECT_EQ(rc, 0) << out;
    auto parsed = JsonCodec::Parse(out);
    EXPECT_TRUE(parsed) << out;
    return parsed ? parsed.value() : Json::Value();
}

// The workbook's rows equal the TSV's cell for cell: number cells as numbers
// (the TSV has the grid's rounding), text cells after the TSV's own folding
// and formula guard.
inline void ExpectWorkbookRowsEqualTsv(const std::string& xlsx, const std::string& tsvPath) {
    const Json::Value rows = ReadWorkbook(xlsx)["rows"];
    const std::string text = ReadFile(tsvPath);
    std::vector<std::vector<std::string>> tsv;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find("\r\n", start);
        const std::string line = text.substr(start, end - start);
        std::vector<std::string> cells;
        for (size_t s = 0;;) {
            const size_t tab = line.find('\t', s);
            cells.push_back(line.substr(s, tab - s));
            if (tab == std::string::npos) break;
            s = tab + 1;
        }
        tsv.push_back(std::move(cells));
        start = end == std::string::npos ? text.size() : end + 2;
    }
    ASSERT_EQ(rows.size(), tsv.size());
    for (Json::ArrayIndex r = 0; r < rows.size(); ++r) {
        ASSERT_EQ(rows[r].size(), tsv[r].size()) << "row " << r;
        for (Json::ArrayIndex c = 0; c < rows[r].size(); ++c) {
            if (rows[r][c][0].asString() == "n")
                // Half the TSV's last place (a value such as 48.4375 shows as
                // 48.438), and a hair for the binary fractions of both sides.
                EXPECT_NEAR(rows[r][c][1].asDouble(), std::stod(tsv[r][c]), 0.0005 + 1e-9) << r << "," << c;
            else
                EXPECT_EQ(SanitizeTsvCell(rows[r][c][1].asString()), tsv[r][c]) << r << "," << c;
        }
    }
}

}  // namespace corvane::exporttest
