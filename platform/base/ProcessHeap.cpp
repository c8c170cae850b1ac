#include "platform/base/ProcessHeap.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's allocator takes the C library's place in its
// builds; it keeps freed blocks in a quarantine and its free pages mapped
// until asked. Declared here: the compiler ships no header for it.
extern "C" void __sanitizer_purge_allocator() __attribute__((weak));
#endif

namespace corvane {

namespace {

constexpr char kTunables[] = "GLIBC_TUNABLES";
constexpr char kHugePageHeap[] = "glibc.malloc.hugetlb";
// A heap in huge pages gives its free top back to the system past 128 KiB by
// default, so a top that shrinks and grows again around that mark (a loop
// that allocates and frees a few hundred KiB) has a fresh 2 MiB page zeroed
// each time: the rule engine's match over 1,000 rules took twice as long.
// Free top is kept up to 64 MiB instead.
constexpr char kTrimThreshold[] = "glibc.malloc.trim_threshold";
constexpr char kKeptTop[] = "67108864";
// Carries the first environment's GLIBC_TUNABLES across the restart: "-" when
// it was unset, else "=" and its value.
constexpr char kRestarted[] = "CORVANE_HEAP_RESTARTED";

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizerAllocator = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kSanitizerAllocator = true;
#else
constexpr bool kSanitizerAllocator = false;
#endif
#else
constexpr bool kSanitizerAllocator = false;
#endif

void PutBack(const char* saved) {
    if (saved[0] == '=')
        ::setenv(kTunables, saved + 1, 1);
    else
        ::unsetenv(kTunables);
    ::unsetenv(kRestarted);
}

}  // namespace

std::string TunablesWithHugePageHeap(std::string_view current) {
    // Tunables are name=value pairs joined by ':'.
    bool trimChosen = false;
    for (size_t start = 0; start <= current.size();) {
        size_t end = current.find(':', start);
        if (end == std::string_view::npos) end = current.size();
        std::string_view pair = current.substr(start, end - start);
        const std::string_view name = pair.substr(0, pair.find('='));
        if (name == kHugePageHeap) return {};
        trimChosen = trimChosen || name == kTrimThreshold;
        start = end + 1;
    }
    std::string out(current);
    if (!out.empty()) out += ':';
    out = out + kHugePageHeap + "=1";
    if (!trimChosen) out = out + ':' + kTrimThreshold + '=' + kKeptTop;
    return out;
}

bool HugePagesOnRequest(std::string_view enabledSetting) {
    return enabledSetting.find("[always]") != std::string_view::npos ||
           enabledSetting.find("[madvise]") != std::string_view::npos;
}

void RestartWithHugePageHeap(char** argv) {
    if (const char* saved = std::getenv(kRestarted)) {
        PutBack(saved);
        return;
    }
    if (kSanitizerAllocator || argv == nullptr || argv[0] == nullptr) return;
    std::ifstream setting("/sys/kernel/mm/transparent_hugepage/enabled");
    std::stringstream text;
    text << setting.rdbuf();
    if (!HugePagesOnRequest(text.str())) return;
    const char* current = std::getenv(kTunables);
    const std::string tunables = TunablesWithHugePageHeap(current ? current : "");
    if (tunables.empty()) return;
    const std::string saved = current ? std::string("=") + current : std::string("-");
    ::setenv(kRestarted, saved.c_str(), 1);
    ::setenv(kTunables, tunables.c_str(), 1);
    // By its own path, not /proc/self/exe: the process is named after the
    // file it runs, and tools find the program by that name.
    std::string self(4096, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (length > 0) {
        self.resize(static_cast<size_t>(length));
        ::execv(self.c_str(), argv);
    }
    PutBack(saved.c_str());  // not restarted: on as we are
}

void KeepFreedHeapForReuse(size_t keepBytes, size_t ownMappingFrom, size_t heaps) {
    (void)::mallopt(M_MMAP_THRESHOLD, static_cast<int>(ownMappingFrom));
    (void)::mallopt(M_TRIM_THRESHOLD, static_cast<int>(keepBytes));
    (void)::mallopt(M_ARENA_MAX, static_cast<int>(heaps));
}

void GiveFreedHeapBack() {
    (void)::malloc_trim(0);
#if defined(__SANITIZE_ADDRESS__)
    // In the sanitizer build the heap the program's memory guard reads is the
    // sanitizer's own, which malloc_trim does not reach: without this a
    // cleared session stayed counted and capture could not start again.
    if (__sanitizer_purge_allocator) __sanitizer_purge_allocator();
#endif
}

QuietHeapReturn::QuietHeapReturn(std::chrono::milliseconds quiet, std::chrono::milliseconds atMost,
                                 std::function<void()> giveBack)
    : quiet_(quiet), atMost_(atMost), giveBack_(std::move(giveBack)), thread_([this] { Run(); }) {}

QuietHeapReturn::~QuietHeapReturn() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void QuietHeapReturn::WorkBegan() {
    std::lock_guard lock(mutex_);
    ++changes_;
    lastChange_ = std::chrono::steady_clock::now();
}

void QuietHeapReturn::WorkEnded() {
    {
        std::lock_guard lock(mutex_);
        ++changes_;
        lastChange_ = std::chrono::steady_clock::now();
        if (due_) return;
        due_ = true;
        dueSince_ = lastChange_;
    }
    wake_.notify_all();
}

uint64_t QuietHeapReturn::GiveBacks() const {
    std::lock_guard lock(mutex_);
    return giveBacks_;
}

void QuietHeapReturn::Run() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
        wake_.wait(lock, [&] { return stop_ || due_; });
        if (stop_) return;
        // Quiet since the last change, or due for long enough.
        const auto at = std::min(lastChange_ + quiet_, dueSince_ + atMost_);
        if (std::chrono::steady_clock::now() < at) {
            wake_.wait_until(lock, at, [&] { return stop_; });
            continue;
        }
        due_ = false;
        lock.unlock();
        giveBack_();
        lock.lock();
        ++giveBacks_;
    }
}

}  // namespace corvane
