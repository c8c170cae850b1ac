#pragma once
// What the load command makes of the files the user picked: one native
// session file, archives for the import, or a selection it refuses.

#include <cstddef>
#include <string>
#include <vector>

namespace corvane {

// The picker takes at most this many files at once (the import's own limit).
inline constexpr size_t kMaxSessionFiles = 32;

enum class SessionSourceKind : int { Saz = 0, Har = 1 };

struct SessionSource {
    SessionSourceKind kind = SessionSourceKind::Saz;
    std::string path;
    bool operator==(const SessionSource&) const = default;
};

struct SessionLoadPlan {
    enum class Kind { Native, Import, Refused } kind = Kind::Refused;
    std::string nativePath;             // Native
    std::vector<SessionSource> sources;  // Import
};

// The text after the last "." (empty without one), for comparing ignoring case.
std::string PathExtension(const std::string& path);

// One ".xml" alone is a native load; only ".saz" and ".har" files are an
// import; anything else (also an ".xml" among several files) is refused.
SessionLoadPlan ClassifySessionPaths(const std::vector<std::string>& paths);

}  // namespace corvane
