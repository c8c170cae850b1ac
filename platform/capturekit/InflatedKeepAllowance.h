#pragma once
// Inflated bytes the capture is handed and keeps: the desktop side holds
// every decoded body and inflated WebSocket message it is sent, so a few
// kilobytes of deflate on the wire, repeated, would fill its memory. Each
// connection may hand over so many inflated bytes in its life, all live
// connections together so many, and all connections to one server over the
// service's run so many; what would pass any of them is captured as it was
// received (still compressed, marked not decoded). A connection's bytes count
// in all until it ends; a server's are never given back. Thread-safe.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/capturekit/ByteBudget.h"

namespace corvane::kit {

// Inflated bytes one connection hands to the capture over its life.
inline constexpr uint64_t kDefaultInflatedKeptPerConnection = uint64_t{64} << 20;
// Inflated bytes all live connections together have handed to the capture:
// well below the memory at which the desktop program pauses capture, beside
// the wire bytes of what is kept compressed.
inline constexpr uint64_t kDefaultInflatedKeptInAll = uint64_t{256} << 20;
// Inflated bytes all connections to one server hand to the capture over the
// service's run: the desktop program tells the service nothing when it lets
// records go, so a server whose connections come one after another would
// otherwise hand over a connection's bound again with each of them.
inline constexpr uint64_t kDefaultInflatedKeptPerServer = uint64_t{256} << 20;

// What every server has handed over, by its address ("a.b.c.d:port").
class InflatedKeptByServer {
public:
    // Servers counted each on their own; the ones after them share one
    // count, so the table stays small whatever the peers do.
    static constexpr size_t kServersCounted = 4096;
    // The longest server name kept; a longer one is counted by its start.
    static constexpr size_t kServerNameBytes = 256;

    explicit InflatedKeptByServer(uint64_t perServer) : limit_(perServer) {}
    InflatedKeptByServer(const InflatedKeptByServer&) = delete;
    InflatedKeptByServer& operator=(const InflatedKeptByServer&) = delete;

    // Counts `bytes` for `server`; false, with nothing counted, when that
    // would pass its bound.
    bool TryKeep(std::string_view server, uint64_t bytes);
    // What `server` may still hand over.
    uint64_t Room(std::string_view server) const;
    // Takes back bytes counted by TryKeep that were not kept after all.
    void Return(std::string_view server, uint64_t bytes);
    uint64_t kept(std::string_view server) const;
    uint64_t limit() const { return limit_; }

private:
    uint64_t& CountOf(std::string_view server);

    mutable std::mutex mutex_;
    const uint64_t limit_;
    std::unordered_map<std::string, uint64_t> kept_;
    uint64_t keptByOthers_ = 0;  // servers past kServersCounted
};

class InflatedKeepAllowance {
public:
    // `all`: shared by every connection (null: no shared bound). `servers`
    // and `server`: the connection's server and what its servers have handed
    // over (null: no bound by server).
    InflatedKeepAllowance(ByteBudget* all, uint64_t perConnection, InflatedKeptByServer* servers = nullptr,
                          std::string server = {});
    InflatedKeepAllowance(const InflatedKeepAllowance&) = delete;
    InflatedKeepAllowance& operator=(const InflatedKeepAllowance&) = delete;

    // Counts `bytes` as kept, here, in all and for the server; false, with
    // nothing counted, when that would pass any of the bounds.
    bool TryKeep(uint64_t bytes);
    // The most TryKeep could take now: whoever decodes can stop there
    // instead of decoding what would only be thrown away.
    uint64_t Room() const;
    uint64_t kept() const;
    uint64_t limit() const { return limit_; }

private:
    mutable std::mutex mutex_;
    const uint64_t limit_;
    uint64_t kept_ = 0;
    ByteBudget* all_;
    ByteBudget::Reservation share_;  // kept_ in the shared budget, given back when the connection ends
    InflatedKeptByServer* servers_;
    const std::string server_;
};

}  // namespace corvane::kit
