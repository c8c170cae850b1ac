#include "platform/base/DiagnosticSink.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace corvane {

namespace {

std::atomic<DiagnosticSink*>& SinkSlot() {
    static std::atomic<DiagnosticSink*> slot{nullptr};
    return slot;
}

}  // namespace

DiagnosticSink* InstallDiagnosticSink(DiagnosticSink* sink) {
    return SinkSlot().exchange(sink, std::memory_order_acq_rel);
}

DiagnosticSink* InstalledDiagnosticSink() { return SinkSlot().load(std::memory_order_acquire); }

void LogDiagnostic(const char* format, ...) {
    DiagnosticSink* sink = InstalledDiagnosticSink();
    if (!sink || !sink->IsEnabled()) return;
    char buffer[kMaxDiagnosticMessage + 1];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    if (n < 0) return;
    sink->Append(std::string_view(buffer, std::min<size_t>(static_cast<size_t>(n), kMaxDiagnosticMessage)));
}

bool LogThrottle::ShouldLog(uint32_t nowTick) {
    uint32_t last = lastTick_.load(std::memory_order_relaxed);
    if (logged_.load(std::memory_order_acquire) && nowTick - last < intervalMs_) return false;
    // One of several racing threads wins the slot; the others stay quiet.
    if (logged_.load(std::memory_order_acquire) &&
        !lastTick_.compare_exchange_strong(last, nowTick, std::memory_order_acq_rel))
        return false;
    if (!logged_.load(std::memory_order_acquire)) {
        bool expected = false;
        if (!logged_.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) return false;
        lastTick_.store(nowTick, std::memory_order_release);
    }
    return true;
}

}  // namespace corvane
