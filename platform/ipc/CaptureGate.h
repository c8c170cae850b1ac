#pragma once
// The capture gate "Global\CorvaneUiStarted": the desktop program owns it for
// its whole life; the service tests it to know whether anybody watches. It is
// an exclusive flock on a file of its own, taken on an open file description
// of its own, so the kernel frees it when the owner dies. The owner also holds
// a write record lock (OFD) on that description: the service asks about it
// with one fcntl on a descriptor it keeps, for every message it sends.

#include <cstdint>
#include <functional>

#include "platform/base/Result.h"
#include "platform/base/UniqueFd.h"
#include "platform/ipc/IpcPlace.h"

namespace corvane {

inline constexpr char kCaptureGateName[] = "Global\\CorvaneUiStarted";

enum class GateState {
    HeldByOther,  // another open description owns it: the desktop program runs
    Free,         // nobody owns it (or its owner died)
    Error,
};

class CaptureGate {
public:
    CaptureGate() = default;
    ~CaptureGate() { Close(); }
    CaptureGate(CaptureGate&&) noexcept = default;
    CaptureGate& operator=(CaptureGate&&) noexcept = default;

    // Service side: makes sure the gate file exists (not owned).
    static Result<CaptureGate> Create(const IpcPlace& place);
    // Client side: the gate file must exist.
    static Result<CaptureGate> Open(const IpcPlace& place);

    // Takes ownership, trying every millisecond up to the time-out.
    // `beforeSeen`, when given, runs once this gate is the caller's among the
    // owners but before testers see it owned: nobody else can take it then,
    // and the service still writes for nobody.
    bool Acquire(uint32_t timeoutMs, const std::function<void()>& beforeSeen = {});
    void Release();
    bool IsOwned() const { return owner_.valid(); }

    // Tests the gate without waiting and without taking it: one call on the
    // kept descriptor. An owner that tests its own gate sees HeldByOther.
    GateState Test() const;

    bool valid() const { return !path_.empty(); }
    void Close();

private:
    std::string path_;
    UniqueFd probe_;  // kept open for the tests; never locked
    UniqueFd owner_;
};

}  // namespace corvane
