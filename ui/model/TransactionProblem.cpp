#include "ui/model/TransactionProblem.h"

#include "ui/model/TransactionRecord.h"

namespace corvane {
namespace {

// A declared encoding is shown only when it is short, printable text.
bool IsShowableEncoding(const std::string& e) {
    if (e.empty() || e.size() > 64) return false;
    for (char c : e)
        if (static_cast<unsigned char>(c) < 0x20) return false;
    return true;
}

}  // namespace

std::string DescribeTransactionProblem(const TransactionProblem& p) {
    if (p.ProblemKind == kProblemTruncated) {
        if (p.HasDeclaredLength && p.ReceivedBytes >= 0 && p.ReceivedBytes < p.DeclaredLength)
            return "Response truncated: declared " + std::to_string(p.DeclaredLength) + " bytes, received " +
                   std::to_string(p.ReceivedBytes);
        return "Response truncated: the body stopped short of the declared length";
    }
    if (p.ProblemKind == kProblemNoResponse) return "No response: no reply before the connection ended";
    if (p.ResponseDecodingFailed) {
        if (IsShowableEncoding(p.ResponseContentEncoding))
            return "Decoding failed: response body declared " + p.ResponseContentEncoding;
        return "Decoding failed: the response body could not be decoded";
    }
    if (p.RequestDecodingFailed) {
        if (IsShowableEncoding(p.RequestContentEncoding))
            return "Decoding failed: request body declared " + p.RequestContentEncoding;
        return "Decoding failed: the request body could not be decoded";
    }
    return {};
}

}  // namespace corvane
