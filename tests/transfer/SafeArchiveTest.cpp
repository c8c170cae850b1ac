#include "ui/transfer/SafeArchive.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "transfer/AllocationRuns.h"
#include "transfer/ArchiveFixtures.h"

namespace corvane {
namespace {

using Kind = ImportDiagnosticKind;
using test::ArchiveFolder;

struct Extraction {
    bool ok = false;
    std::vector<ArchiveEntry> entries;
    ImportDiagnosticList diagnostics;
};

Extraction Extract(const std::string& path, ImportLimits limits = DefaultImportLimits(), int32_t countdown = -1,
                   int32_t budgetUnits = -1) {
    ImporterContext context{limits, countdown};
    ImportBudget budget(budgetUnits);
    Extraction e;
    e.entries.push_back({"stale", "stale"});
    e.ok = ExtractArchiveSafely(context, path, e.diagnostics, e.entries, budget);
    return e;
}

// A refused archive gives exactly its one diagnostic, and nothing at all.
void ExpectRefused(const Extraction& e, ImportCategory category, Kind kind, uint32_t ordinal) {
    EXPECT_FALSE(e.ok);
    EXPECT_TRUE(e.entries.empty());
    ASSERT_EQ(e.diagnostics.Entries.size(), 1u);
    const ImportDiagnostic& d = e.diagnostics.Entries[0];
    EXPECT_EQ(d.Stage, static_cast<uint32_t>(ImportStage::Intake));
    EXPECT_EQ(d.Category, static_cast<uint32_t>(category)) << FormatImportDiagnostic(d);
    EXPECT_EQ(d.Kind, static_cast<uint32_t>(kind)) << FormatImportDiagnostic(d);
    EXPECT_EQ(d.Ordinal, ordinal) << FormatImportDiagnostic(d);
}

TEST(SafeArchivePathTest, Table) {
    struct Case {
        const char* name;
        bool safe;
    } cases[] = {
        {"raw/1_c.txt", true}, {"dir/", true},         {"raw/../1_c.txt", false}, {"raw\\1_c.txt", false},
        {"C:x", false},        {"/a", false},          {"a//b", false},           {"a/./b", false},
        {"a./b", false},       {"a /b", false},        {"nul.txt", false},        {"Com7.log", false},
        {"x/LPT1", false},     {"aux . ", false},      {"COM0", true},            {"LPT10", true},
        {"CONSOLE", true},     {"", false},            {"a\x01" "b", false},      {"a\x7f", false},
        {"\xC3\xA9t\xC3\xA9.txt", true}, {"\xC0\xAF", false}, {"\xED\xA0\x80", false}, {"..", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string normalised = "x";
        std::u32string key = U"x";
        EXPECT_EQ(IsSafeArchivePath(c.name, normalised, key), c.safe);
        if (c.safe) {
            EXPECT_EQ(normalised, c.name);
        } else {
            EXPECT_TRUE(normalised.empty());
            EXPECT_TRUE(key.empty());
        }
    }
}

TEST(SafeArchivePathTest, KeyFoldsCaseBeyondAscii) {
    std::string n1, n2;
    std::u32string k1, k2;
    ASSERT_TRUE(IsSafeArchivePath("\xC3\x89T\xC3\x89.TXT", n1, k1));  // "ÉTÉ.TXT"
    ASSERT_TRUE(IsSafeArchivePath("\xC3\xA9t\xC3\xA9.txt", n2, k2));  // "été.txt"
    EXPECT_EQ(k1, k2);
    EXPECT_EQ(k1.size(), 7u);
    std::string n3;
    std::u32string k3;
    ASSERT_TRUE(IsSafeArchivePath("RAW/01_C.txt", n3, k3));
    EXPECT_EQ(k3, U"raw/01_c.txt");
    ASSERT_TRUE(IsSafeArchivePath("A/\xC3\x89/b", n3, k3));  // "A/É/b"
    EXPECT_EQ(k3, U"a/\u00e9/b");
    EXPECT_FALSE(IsSafeArchivePath("a/\xC3", n3, k3));  // cut short
    EXPECT_TRUE(k3.empty());
}

TEST(SafeArchivePathTest, ReservedDeviceNames) {
    struct Case {
        const char* segment;
        bool reserved;
    } cases[] = {{"nul.txt", true}, {"Com7.log", true}, {"LPT1", true},    {"aux . ", true}, {"con", true},
                 {"PRN.", true},    {"COM0", false},    {"LPT10", false},  {"CONSOLE", false}, {"", false},
                 {".con", false},   {"com1x", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.segment);
        EXPECT_EQ(IsReservedDeviceName(c.segment), c.reserved);
    }
}

TEST(SafeArchivePathTest, ExpansionRatio) {
    EXPECT_TRUE(ExceedsExpansionRatio(201, 1, 200));
    EXPECT_FALSE(ExceedsExpansionRatio(200, 1, 200));
    EXPECT_FALSE(ExceedsExpansionRatio(0, 0, 200));
    EXPECT_TRUE(ExceedsExpansionRatio(1, 0, 200));
    EXPECT_FALSE(ExceedsExpansionRatio(UINT64_MAX, UINT64_MAX / 100, 200));
}

TEST(SafeArchiveTest, GoodArchiveInOrderWithoutDirectories) {
    ArchiveFolder folder;
    ASSERT_TRUE(folder.Make("good.saz", "good"));
    auto e = Extract(folder.File("good.saz"));
    ASSERT_TRUE(e.ok);
    EXPECT_TRUE(e.diagnostics.Entries.empty());
    ASSERT_EQ(e.entries.size(), 3u);
    EXPECT_EQ(e.entries[0].Name, "raw/1_c.txt");
    EXPECT_EQ(e.entries[0].Bytes, "GET / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(e.entries[1].Name, "raw/1_s.txt");
    EXPECT_EQ(e.entries[1].Bytes, "HTTP/1.1 200 OK\r\n\r\n" + std::string(5000, 'z'));
    EXPECT_EQ(e.entries[2].Name, "empty.txt");
    EXPECT_TRUE(e.entries[2].Bytes.empty());
    EXPECT_EQ(folder.CountFiles(), 1u);
}

TEST(SafeArchiveTest, EmptyArchive) {
    ArchiveFolder folder;
    ASSERT_TRUE(folder.Make("e.zip", "empty"));
    auto e = Extract(folder.File("e.zip"));
    EXPECT_TRUE(e.ok);
    EXPECT_TRUE(e.entries.empty());
    for (const auto& d : e.diagnostics.Entries) ADD_FAILURE() << FormatImportDiagnostic(d);
}

TEST(SafeArchiveTest, HostileNames) {
    struct Case {
        const char* names;
        Kind kind;
        uint32_t ordinal;
    } cases[] = {
        {"raw/../1_c.txt", Kind::UnsafeArchiveEntry, 1},
        {"raw\\1_c.txt", Kind::UnsafeArchiveEntry, 1},
        {"C:x", Kind::UnsafeArchiveEntry, 1},
        {"ok.txt|/a", Kind::UnsafeArchiveEntry, 2},
        {"a//b", Kind::UnsafeArchiveEntry, 1},
        {"a./b", Kind::UnsafeArchiveEntry, 1},
        {"nul.txt", Kind::UnsafeArchiveEntry, 1},
        {"Com7.log", Kind::UnsafeArchiveEntry, 1},
        {"A.txt|a.TXT", Kind::DuplicateArchiveEntry, 2},
        {"raw/x.txt|RAW/X.TXT", Kind::DuplicateArchiveEntry, 2},
    };
    ArchiveFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.names);
        ASSERT_TRUE(folder.Make("n.saz", std::string("name:") + c.names));
        auto e = Extract(folder.File("n.saz"));
        ExpectRefused(e, c.kind == Kind::UnsafeArchiveEntry || c.kind == Kind::DuplicateArchiveEntry
                             ? ImportCategory::Security
                             : ImportCategory::Format,
                      c.kind, c.ordinal);
    }
    EXPECT_EQ(folder.CountFiles(), 1u);
}

TEST(SafeArchiveTest, HostileEntries) {
    struct Case {
        const char* fixture;
        ImportCategory category;
        Kind kind;
        uint32_t ordinal;
    } cases[] = {
        {"bzip2", ImportCategory::Unsupported, Kind::UnsupportedCompression, 1},
        {"unix-symlink-mode", ImportCategory::Unsupported, Kind::UnsupportedArchiveEntry, 1},
        {"dir-with-data", ImportCategory::Format, Kind::InvalidArchive, 1},
        {"stored-size-mismatch", ImportCategory::Format, Kind::InvalidArchive, 1},
        {"ratio-201", ImportCategory::Limit, Kind::ExpansionRatioExceeded, 1},
        {"zero-compressed", ImportCategory::Limit, Kind::ExpansionRatioExceeded, 1},
        {"flipped-crc", ImportCategory::Format, Kind::CrcMismatch, 1},
        {"trailing-after-deflate", ImportCategory::Format, Kind::InvalidArchive, 1},
        {"deflate-corrupt", ImportCategory::Format, Kind::ArchiveReadFailed, 1},
        {"deflate-cut", ImportCategory::Format, Kind::ArchiveReadFailed, 1},
        {"deflate-shorter-than-declared", ImportCategory::Format, Kind::ArchiveReadFailed, 1},
        {"deflate-longer-crc-of-all", ImportCategory::Format, Kind::CrcMismatch, 1},
        {"deflate-longer-than-declared", ImportCategory::Format, Kind::InvalidArchive, 1},
        {"deflate-no-final-block", ImportCategory::Format, Kind::InvalidArchive, 1},
        {"entry-too-large", ImportCategory::Limit, Kind::EntryTooLarge, 1},
        {"expanded-257-mib", ImportCategory::Limit, Kind::ArchiveTooLarge, 5},
        {"long-name", ImportCategory::Limit, Kind::EntryNameTooLong, 1},
        {"count:50001", ImportCategory::Limit, Kind::EntryCountExceeded, 0},
    };
    ArchiveFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        ASSERT_TRUE(folder.Make("h.saz", c.fixture));
        ExpectRefused(Extract(folder.File("h.saz")), c.category, c.kind, c.ordinal);
    }
    EXPECT_EQ(folder.CountFiles(), 1u);
}

TEST(SafeArchiveTest, AcceptedAtTheLimits) {
    ArchiveFolder folder;
    for (const char* fixture : {"ratio-200", "unix-no-type-bits", "unix-regular-file", "name-512", "count:50000"}) {
        SCOPED_TRACE(fixture);
        ASSERT_TRUE(folder.Make("a.saz", fixture));
        auto e = Extract(folder.File("a.saz"));
        EXPECT_TRUE(e.ok);
        EXPECT_TRUE(e.diagnostics.Entries.empty());
        EXPECT_FALSE(e.entries.empty());
    }
}

TEST(SafeArchiveTest, ArchiveCommentLimit) {
    ArchiveFolder folder;
    ASSERT_TRUE(folder.Make("c.saz", "comment-11"));
    ImportLimits limits = DefaultImportLimits();
    limits.MaxEntryMetadataBytes = 11;
    EXPECT_TRUE(Extract(folder.File("c.saz"), limits).ok);
    limits.MaxEntryMetadataBytes = 10;
    ExpectRefused(Extract(folder.File("c.saz"), limits), ImportCategory::Limit, Kind::MetadataLimitExceeded, 0);
}

TEST(SafeArchiveTest, RealZipProgramEntries) {
    ArchiveFolder folder;
    ASSERT_TRUE(folder.Run("printf 'secret' > s.txt && zip -q -P pw enc.saz s.txt"));
    ExpectRefused(Extract(folder.File("enc.saz")), ImportCategory::Security, Kind::EncryptedArchiveEntry, 1);
    ASSERT_TRUE(folder.Run("ln -s /etc/passwd link && zip -q -y sym.saz link"));
    ExpectRefused(Extract(folder.File("sym.saz")), ImportCategory::Unsupported, Kind::UnsupportedArchiveEntry, 1);
    ASSERT_TRUE(folder.Run("mkdir -p d && printf 'x' > d/f.txt && zip -q -r plain.saz d"));
    auto e = Extract(folder.File("plain.saz"));
    ASSERT_TRUE(e.ok);
    ASSERT_EQ(e.entries.size(), 1u);
    EXPECT_EQ(e.entries[0].Name, "d/f.txt");
}

// Entries larger than a read step and a central directory larger than a
// read-ahead window, in an order that sends the reader back and forth: every
// byte comes back as stored.
TEST(SafeArchiveTest, EntriesReadBackAcrossReadSteps) {
    uint32_t seed = 12345;
    auto noise = [&](size_t size) {
        std::string bytes(size, '\0');
        for (char& c : bytes) {
            seed = seed * 1664525u + 1013904223u;
            c = static_cast<char>(seed >> 24);
        }
        return bytes;
    };
    std::vector<std::pair<std::string, std::string>> entries;
    const size_t sizes[] = {0, 1, 65535, 65536, 65537, 200000, 70000};
    for (size_t i = 0; i < 1400; ++i) {
        const std::string padding(48, 'p');
        if (i % 200 == 0) {
            const size_t size = sizes[(i / 200) % std::size(sizes)];
            entries.push_back({"big/" + std::to_string(i) + ".bin", noise(size)});
        }
        entries.push_back({"small/" + std::to_string(i) + padding + ".txt", "entry " + std::to_string(i)});
    }
    ArchiveFolder folder;
    ASSERT_TRUE(MakeArchiveOf(folder, "w.saz", entries));
    auto e = Extract(folder.File("w.saz"));
    ASSERT_TRUE(e.ok);
    EXPECT_TRUE(e.diagnostics.Entries.empty());
    ASSERT_EQ(e.entries.size(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(entries[i].first);
        EXPECT_EQ(e.entries[i].Name, entries[i].first);
        EXPECT_TRUE(e.entries[i].Bytes == entries[i].second);
    }
}

TEST(SafeArchiveTest, SourcesThatAreNotArchives) {
    ArchiveFolder folder;
    ExpectRefused(Extract(folder.File("missing.saz")), ImportCategory::Io, Kind::FileOpenFailed, 0);
    // A FIFO would block a reader forever; it is refused without waiting.
    ASSERT_EQ(::mkfifo(folder.File("x.saz").c_str(), 0600), 0);
    ExpectRefused(Extract(folder.File("x.saz")), ImportCategory::Io, Kind::FileOpenFailed, 0);
    ExpectRefused(Extract(folder.Path()), ImportCategory::Io, Kind::FileOpenFailed, 0);
    ASSERT_TRUE(folder.Run("printf 'not a zip' > t.saz"));
    ExpectRefused(Extract(folder.File("t.saz")), ImportCategory::Format, Kind::InvalidArchive, 0);
    // 513 MiB, sparse: refused on its size before anything is read.
    ASSERT_TRUE(folder.Run("truncate -s 513M big.saz"));
    ExpectRefused(Extract(folder.File("big.saz")), ImportCategory::Limit, Kind::SourceTooLarge, 0);
}

TEST(SafeArchiveTest, BudgetStopAddsNoDiagnostic) {
    ArchiveFolder folder;
    ASSERT_TRUE(folder.Make("good.saz", "good"));
    int32_t units = 0;
    for (;; ++units) {
        auto e = Extract(folder.File("good.saz"), DefaultImportLimits(), -1, units);
        if (e.ok) break;
        EXPECT_TRUE(e.entries.empty());
        EXPECT_TRUE(e.diagnostics.Entries.empty());
        ASSERT_LT(units, 1000);
    }
    EXPECT_GT(units, 4);
}

TEST(SafeArchiveTest, EachGuardedAllocationFailing) {
    ArchiveFolder folder;
    ASSERT_TRUE(folder.Make("good.saz", "good"));
    const int32_t failures = test::CountAllocationFailures([&](int32_t failAt) {
        auto e = Extract(folder.File("good.saz"), DefaultImportLimits(), failAt);
        if (e.ok) {
            EXPECT_EQ(e.entries.size(), 3u);
        }
        return test::AllocationRun{e.ok, !e.entries.empty(), e.diagnostics};
    });
    EXPECT_GT(failures, 5);
}

}  // namespace
}  // namespace corvane
