#pragma once
// What went wrong with one exchange, as the engine reported it, and the one
// line shown for it in the grids, the detail views and the MCP tools.

#include <cstdint>
#include <string>

namespace corvane {

struct TransactionProblem {
    int ProblemKind = 0;
    bool HasDeclaredLength = false;
    int64_t DeclaredLength = 0;
    int64_t ReceivedBytes = 0;
    bool RequestDecodingFailed = false;
    bool ResponseDecodingFailed = false;
    std::string RequestContentEncoding;
    std::string ResponseContentEncoding;
};

// Empty when nothing is wrong; a truncated or missing response hides a
// decoding failure, a response decoding failure hides a request one.
std::string DescribeTransactionProblem(const TransactionProblem& problem);

}  // namespace corvane
