#pragma once
// Test code: what a user reads of every captured record, fingerprinted, so a
// benchmark or test that knows what its peers sent can tell each body and
// message read decoded from one shown as received. A body is read as the
// window's Content tab shows it (its first 2 MiB, for a longer one) and as
// MCP get_transaction gives it (slice by slice); a WebSocket message as the messages pane's raw tab shows it and as
// its place in get_transaction's body gives it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace corvane {

struct TransactionRecord;

struct Reading {
    std::string Road;  // "content", "pane" or "mcp"
    uint32_t Id = 0;
    uint32_t Crc = 0;  // zlib's CRC-32 of the text read
    uint64_t Bytes = 0;
    // The text is the first bytes of a body longer than the view shows (its
    // notice left out).
    bool Cut = false;
};

// Reads every record's response side (each server message of a WebSocket).
std::vector<Reading> ReadEveryResponse(const std::vector<std::unique_ptr<TransactionRecord>>& records);
// One line a reading: "ROAD ID CRC BYTES CUT", the first line "paused 0|1".
bool WriteReadings(const std::string& path, bool capturePaused, const std::vector<Reading>& readings,
                   std::string* error);

}  // namespace corvane
