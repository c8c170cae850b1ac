#include "ui/transfer/ImportApply.h"

#include <algorithm>

#include <cmath>
#include <cstring>
#include <new>

namespace corvane {
namespace {

constexpr int64_t kTicksPerMillisecond = 10000;
constexpr size_t kCopyStep = 65536;
constexpr double kTwoTo63 = 9223372036854775808.0;

struct BudgetStop {};

bool AddChecked(int64_t& out, int64_t a, int64_t b) { return !__builtin_add_overflow(a, b, &out); }

// Copies the body in steps with a poll before each, so a stop is noticed
// even for a body of hundreds of megabytes.
bool AddBody(TransactionMessage& side, const PlannedMessage& message, uint32_t packetId, int64_t timing,
             ImportBudget& budget) {
    const std::string& body = message.Body;
    if (body.empty()) return packetId == 0;
    if (packetId == 0 || body.size() > static_cast<size_t>(INT32_MAX)) return false;
    std::unique_ptr<uint8_t[]> data(new uint8_t[body.size()]);
    for (size_t done = 0; done < body.size(); done += kCopyStep) {
        if (budget.Poll()) throw BudgetStop{};
        std::memcpy(data.get() + done, body.data() + done, std::min(kCopyStep, body.size() - done));
    }
    const int length = static_cast<int>(body.size());
    if (side.AddDataBlock(static_cast<int>(packetId), std::move(data), length, timing) < 0) return false;
    // A body decoded on import counts the bytes it took in the archive as
    // its raw size, as captured bodies count their wire bytes.
    side.ContentSizeRaw = message.WireBodyBytes > 0
                              ? static_cast<int>(std::min<uint64_t>(message.WireBodyBytes, INT32_MAX))
                              : length;
    side.ContentSizeUnzip = length;
    return true;
}

}  // namespace

bool ConvertHarTimings(const PlannedHarPhase (&phases)[7], int64_t& cursor, TransactionTimings& t) {
    enum { kBlocked, kDns, kConnect, kSsl, kSend, kWait, kReceive };
    int64_t ms[7] = {};
    for (int i : {kSend, kWait, kReceive})
        if (!phases[i].Present) return false;
    for (int i = 0; i < 7; ++i) {
        if (!phases[i].Present) continue;
        const double v = phases[i].Milliseconds;
        if (!std::isfinite(v) || v < 0 || v >= kTwoTo63) return false;
        ms[i] = static_cast<int64_t>(v);
    }
    int64_t b, sendStart, sendEnd, recvStart, recvEnd, next;
    if (!AddChecked(b, cursor, ms[kBlocked]) || !AddChecked(b, b, ms[kDns])) return false;
    if (!AddChecked(sendStart, b, ms[kConnect]) || !AddChecked(sendEnd, sendStart, ms[kSend]) ||
        !AddChecked(recvStart, sendEnd, ms[kWait]) || !AddChecked(recvEnd, recvStart, ms[kReceive]) ||
        !AddChecked(next, recvEnd, 1))
        return false;
    t = TransactionTimings{};
    if (phases[kConnect].Present) {
        t.conStart = b;
        t.conEnd = sendStart;
    }
    t.sendStart = sendStart;
    t.sendEnd = sendEnd;
    t.recvStart = recvStart;
    t.recvEnd = recvEnd;
    cursor = next;
    return true;
}

bool ConvertPlannedSession(const PlannedSession& s, uint64_t index, int64_t& cursor, ImportBudget& budget,
                           HttpTransaction& out) {
    if (s.PlanOrdinal == 0 || index >= UINT32_MAX) return false;
    out.Id = s.PlanOrdinal;
    out.ClientId = static_cast<uint32_t>(index + 1);
    out.ServerId = 0;
    out.IsClient = 1;
    out.Url = s.Url;
    out.App = s.ProcessName;
    out.ProcessId = s.ProcessId;
    out.StatusCode = s.Response.StatusCode;
    const std::string& v = s.Request.Version;
    if (v == "HTTP/1.0") out.ProtocolVersion = 10;
    else if (v == "HTTP/1.1") out.ProtocolVersion = 11;
    else if (v == "HTTP/2") out.ProtocolVersion = 20;
    else if (v == "HTTP/3") out.ProtocolVersion = 30;
    else return false;
    out.Request.HeaderText = s.Request.HeadBytes;
    if (budget.Poll()) throw BudgetStop{};
    out.Response.HeaderText = s.Response.HeadBytes;

    TransactionTimings t{};
    if (s.Timing == static_cast<uint32_t>(TimingForm::SazTimers)) {
        int64_t ms[4] = {};
        for (int i = 0; i < 4; ++i) {
            if (!s.SazTimerPresent[i]) continue;
            if (s.SazTimers[i] < 0) return false;
            ms[i] = s.SazTimers[i] / kTicksPerMillisecond;
        }
        const uint8_t* p = s.SazTimerPresent;
        for (int i = 0; i < 3; ++i)
            if (p[i] && p[i + 1] && ms[i + 1] < ms[i]) return false;
        t.sendStart = ms[0];
        t.sendEnd = ms[1];
        t.recvStart = ms[2];
        t.recvEnd = ms[3];
        const uint64_t requestIncomplete = !(p[0] && p[1]);
        const uint64_t responseIncomplete = !(p[2] && p[3]);
        t.value7 = static_cast<int64_t>(requestIncomplete | (responseIncomplete << 32));
    } else if (s.Timing == static_cast<uint32_t>(TimingForm::HarPhases)) {
        if (!ConvertHarTimings(s.HarPhases, cursor, t)) return false;
    }
    out.Timings = t;
    return AddBody(out.Request, s.Request, s.RequestBodyId, t.sendEnd, budget) &&
           AddBody(out.Response, s.Response, s.ResponseBodyId, t.recvEnd, budget);
}

BatchStatus BuildImportedSessionBatch(const ImportPlan& plan, ImportBudget& budget, ImportedSessionBatch& batch) {
    batch.Clear();
    if (budget.Poll()) return BatchStatus::Stopped;
    if (plan.Sessions.empty()) return BatchStatus::Failed;
    if (!VerifyImportPlan(plan, budget)) return budget.StopRequested() ? BatchStatus::Stopped : BatchStatus::Failed;
    try {
        ImportedSessionBatch built;
        built.Transactions.reserve(plan.Sessions.size());
        built.Label = plan.Fingerprint;
        built.Count = static_cast<uint32_t>(plan.Sessions.size());
        built.RequestSerial = plan.RequestSerial;
        int64_t cursor = 1;
        for (size_t i = 0; i < plan.Sessions.size(); ++i) {
            if (budget.Poll()) return BatchStatus::Stopped;
            auto transaction = std::make_unique<HttpTransaction>();
            if (!ConvertPlannedSession(plan.Sessions[i], i, cursor, budget, *transaction)) return BatchStatus::Failed;
            if (budget.Poll()) return BatchStatus::Stopped;
            built.Transactions.push_back(std::move(transaction));
        }
        if (budget.Poll() || budget.Poll()) return BatchStatus::Stopped;
        built.Ready = 1;
        batch = std::move(built);
        return BatchStatus::Built;
    } catch (const BudgetStop&) {
        return BatchStatus::Stopped;
    } catch (const std::bad_alloc&) {
        return BatchStatus::Failed;
    }
}

bool ImportedSessionBatch::TakeTransactions(std::vector<std::unique_ptr<HttpTransaction>>& out) {
    if (!Ready || !out.empty() || Transactions.size() != Count) return false;
    out.swap(Transactions);
    Count = 0;
    Ready = 0;
    return true;
}

void ImportedSessionBatch::Clear() { *this = ImportedSessionBatch{}; }

bool ImportBatchMatchesPlan(const ImportPlan& plan, const ImportedSessionBatch* batch) {
    if (plan.Sessions.empty() != (batch == nullptr)) return false;
    if (!batch) return true;
    return batch->Ready && batch->Label == plan.Fingerprint && batch->RequestSerial == plan.RequestSerial &&
           batch->Count == plan.Sessions.size();
}

}  // namespace corvane
