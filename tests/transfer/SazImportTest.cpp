#include "ui/transfer/SazImport.h"

#include <gtest/gtest.h>

#include "support/Compress.h"
#include "transfer/AllocationRuns.h"
#include "transfer/ArchiveFixtures.h"

namespace corvane {
namespace {

using Kind = ImportDiagnosticKind;
using test::ArchiveFolder;
using test::MakeArchiveOf;
using Entries = std::vector<std::pair<std::string, std::string>>;

std::string Metadata(const std::string& timers, const std::string& flags) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Session SID=\"1\" BitFlags=\"0\">\r\n  <SessionTimers " +
           timers + " />\r\n  <SessionFlags>" + flags + "</SessionFlags>\r\n</Session>";
}

std::string HttpsFlag(const char* value) {
    return std::string("<SessionFlag N=\"x-usehttps\" V=\"") + value + "\" />";
}

struct SazRun {
    bool ok = false;
    SazImportOutput output;
    ImportDiagnosticList diagnostics;
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        for (const auto& d : diagnostics.Entries) lines.push_back(FormatImportDiagnostic(d));
        return lines;
    }
};

SazRun Import(const std::string& path, ImportLimits limits = DefaultImportLimits(), int32_t countdown = -1) {
    ImporterContext context{limits, countdown};
    ImportBudget budget;
    SazRun run;
    run.ok = ImportSazArchive(context, path, 3, run.diagnostics, run.output, budget);
    return run;
}

TEST(SazImportTest, ClassifyEntryNames) {
    struct Case {
        const char* name;
        SazEntryClass cls;
        const char* number;
    } cases[] = {
        {"raw/0_c.txt", SazEntryClass::Request, "0"},
        {"raw/12_s.txt", SazEntryClass::Response, "12"},
        {"raw/01_m.xml", SazEntryClass::Metadata, "1"},
        {"raw/00_c.txt", SazEntryClass::Request, "0"},
        {"raw/0000000007_w.txt", SazEntryClass::WebSocketMessages, "7"},
        {"raw/4294967296_g.txt", SazEntryClass::GEntry, "4294967296"},
        {"raw/12345678901_c.txt", SazEntryClass::InvalidNumber, ""},
        {"raw/1a_c.txt", SazEntryClass::InvalidNumber, ""},
        {"raw/_c.txt", SazEntryClass::Unrecognised, ""},
        {"RAW/1_c.txt", SazEntryClass::Unrecognised, ""},
        {"raw/1_C.TXT", SazEntryClass::Unrecognised, ""},
        {"raw/1_x.txt", SazEntryClass::Unrecognised, ""},
        {"[Content_Types].xml", SazEntryClass::Bookkeeping, ""},
        {"_index.htm", SazEntryClass::Bookkeeping, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string number = "stale";
        EXPECT_EQ(ClassifySazEntry(c.name, number), c.cls);
        EXPECT_EQ(number, c.number);
    }
}

TEST(SazImportTest, Iso8601Timestamps) {
    constexpr int64_t k1970 = 116444736000000000;
    constexpr int64_t kHour = 36000000000;
    struct Case {
        const char* text;
        bool valid;
        int64_t ticks;
    } cases[] = {
        {"1601-01-01T00:00:00Z", true, 0},
        {"1970-01-01T00:00:00Z", true, k1970},
        {"1970-01-01T01:00:00+01:00", true, k1970},
        {"1970-01-01T00:00:00-01:30", true, k1970 + kHour * 3 / 2},
        {"1970-01-01T00:00:00.1234567Z", true, k1970 + 1234567},
        {"1970-01-01T00:00:00.5Z", true, k1970 + 5000000},
        {"2024-02-29T00:00:00Z", true, k1970 + 19782LL * 24 * kHour},
        {"2026-12-14T10:00:00.1234567+14:00", true, -1},
        {"2026-12-14T10:00:00", false, 0},
        {"2026-12-14T10:00:00.12345678Z", false, 0},
        {"2026-12-14T10:00:00.Z", false, 0},
        {"2026-12-14T10:00:00+14:30", false, 0},
        {"2026-12-14T10:00:00+15:00", false, 0},
        {"2026-12-14t10:00:00Z", false, 0},
        {"2026-12-14T10:00:00z", false, 0},
        {"2026-13-01T00:00:00Z", false, 0},
        {"2026-09-31T00:00:00Z", false, 0},
        {"2023-02-29T00:00:00Z", false, 0},
        {"1900-02-29T00:00:00Z", false, 0},
        {"1600-12-31T23:59:59Z", false, 0},
        {"1601-01-01T00:00:00+00:01", false, 0},
        {"2026-12-14T24:00:00Z", false, 0},
        {"2026-12-14T10:00:60Z", false, 0},
        {"2026-12-14T10:00:00+0100", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        int64_t ticks = -7;
        EXPECT_EQ(ParseIso8601Timestamp(c.text, ticks), c.valid);
        if (c.valid && c.ticks >= 0) {
            EXPECT_EQ(ticks, c.ticks);
        }
        if (!c.valid) {
            EXPECT_EQ(ticks, -7);
        }
    }
}

TEST(SazImportTest, Authorities) {
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {
        {"example.com", true},   {"a:1", true},          {"a:65535", true},     {"a:0", false},
        {"a:65536", false},      {"a:", false},          {"a:1:2", false},      {":80", false},
        {"[]", false},           {"[::1]x", false},      {"[fe80::1%25eth0]:8080", true}, {"[::1]", true},
        {"[::1]:", false},       {"", false},            {"a b", false},        {"a!$&'()*+,;=~%-._", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IsValidAuthority(c.text), c.valid);
    }
}

TEST(SazImportTest, SessionUrls) {
    struct Case {
        const char* name;
        std::string target;
        std::string hosts;  // header lines
        const char* useHttps;  // nullptr: no flag
        Kind kind;
        const char* url;
        bool conflict;
    } cases[] = {
        {"absolute upper-case scheme", "HTTP://Example.com/a?b", "Host: x\r\n", nullptr, Kind::None,
         "HTTP://Example.com/a?b", false},
        {"absolute https conflicts", "https://a/", "", "false", Kind::None, "https://a/", true},
        {"two at-signs", "http://u@v@a/", "", nullptr, Kind::InvalidHttpMessage, "", false},
        {"fragment", "http://a/#x", "", nullptr, Kind::InvalidHttpMessage, "", false},
        {"ftp", "ftp://a/", "", nullptr, Kind::UnsupportedSessionProtocol, "", false},
        {"origin form with flag", "/p?q", "Host:  a:8443 \r\nHost: a:8443\r\n", "True", Kind::None,
         "https://a:8443/p?q", false},
        {"origin form without flag", "/p", "Host: a\r\n", nullptr, Kind::MissingSessionScheme, "", false},
        {"hosts differ in case", "/p", "Host: a\r\nHost: A\r\n", "0", Kind::InvalidHttpMessage, "", false},
        {"no host", "/p", "", "1", Kind::InvalidHttpMessage, "", false},
        {"authority form", "a:443", "Host: a\r\n", "1", Kind::MissingSessionScheme, "", false},
        {"asterisk", "*", "Host: a\r\n", "1", Kind::MissingSessionScheme, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImporterContext context{DefaultImportLimits(), -1};
        ParsedHttpMessage request;
        HttpParseError code;
        ASSERT_TRUE(ParseRawHttpMessage(context, "GET " + c.target + " HTTP/1.1\r\n" + c.hosts + "\r\n", false, {},
                                        code, request));
        SazSessionMetadata metadata;
        if (c.useHttps) {
            metadata.UseHttpsPresent = 1;
            metadata.UseHttps = std::string_view(c.useHttps) == "True" || std::string_view(c.useHttps) == "1";
        }
        std::string url;
        uint8_t https = 9;
        bool conflict = false;
        Kind kind = Kind::None;
        EXPECT_EQ(BuildSazSessionUrl(request, metadata, url, https, conflict, kind), c.kind == Kind::None);
        EXPECT_EQ(kind, c.kind);
        if (c.kind == Kind::None) {
            EXPECT_EQ(url, c.url);
        }
        EXPECT_EQ(conflict, c.conflict);
    }
}

TEST(SazImportTest, MetadataTable) {
    const std::string good = "ClientBeginRequest=\"2026-12-14T10:00:00.1234567+01:00\" "
                             "ClientDoneRequest=\"2026-12-14T09:00:00.2000000Z\"";
    struct Case {
        const char* name;
        std::string xml;
        bool valid;
        bool fatal;
        Kind kind;
    } cases[] = {
        {"timers and flag", Metadata(good, HttpsFlag("TRUE")), true, false, Kind::None},
        {"decreasing timers",
         Metadata("ClientBeginRequest=\"2026-12-14T10:00:01Z\" ClientDoneRequest=\"2026-12-14T10:00:00Z\"", ""),
         false, false, Kind::InvalidSazMetadata},
        {"bad flag value", Metadata("", HttpsFlag("yes")), false, false, Kind::InvalidSazMetadata},
        {"flags disagree", Metadata("", HttpsFlag("1") + HttpsFlag("false")), false, false, Kind::InvalidSazMetadata},
        {"flags agree", Metadata("", HttpsFlag("1") + HttpsFlag("true")), true, false, Kind::None},
        {"other root", "<Sessions/>", false, false, Kind::InvalidSazMetadata},
        {"second root", "<Session/><Session/>", false, false, Kind::InvalidSazMetadata},
        {"empty", "", false, false, Kind::InvalidSazMetadata},
        {"not xml", "<Session>", false, false, Kind::InvalidSazMetadata},
        {"doctype", "<!DOCTYPE Session><Session/>", false, true, Kind::InvalidXml},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SazSessionMetadata metadata;
        bool fatal = false;
        ImportCategory category;
        Kind kind;
        EXPECT_EQ(ParseSazMetadata(c.xml, DefaultImportLimits(), metadata, fatal, category, kind), c.valid);
        EXPECT_EQ(fatal, c.fatal);
        EXPECT_EQ(kind, c.kind);
    }
    SazSessionMetadata metadata;
    bool fatal;
    ImportCategory category;
    Kind kind;
    ASSERT_TRUE(ParseSazMetadata(Metadata(good, HttpsFlag("1")), DefaultImportLimits(), metadata, fatal, category,
                                 kind));
    EXPECT_EQ(metadata.UseHttps, 1);
    EXPECT_EQ(metadata.TimerPresent[0], 1);
    EXPECT_EQ(metadata.TimerPresent[2], 0);
    // 10:00:00.1234567+01:00 is 09:00:00.1234567 UTC, before the second timer.
    EXPECT_EQ(metadata.Timers[1] - metadata.Timers[0], 2000000 - 1234567);
}

// The program a session's flag names, "name:pid": the name and the process
// id; a value that is not of that form leaves the session without one and
// the metadata otherwise valid.
TEST(SazImportTest, ProcessFlagNamesTheProgram) {
    struct Case {
        const char* value;
        const char* name;
        uint32_t pid;
    } cases[] = {
        {"curl:4001", "curl", 4001},
        {"python3.11:77", "python3.11", 77},
        {"C:\\Tools\\a b.exe:12", "C:\\Tools\\a b.exe", 12},  // the last colon ends the name
        {"curl", "", 0},
        {"curl:", "", 0},
        {":4001", "", 0},
        {"curl:0", "", 0},
        {"curl:4294967296", "", 0},
        {"curl:12x", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const std::string flag = std::string("<SessionFlag N=\"X-ProcessInfo\" V=\"") + c.value + "\" />";
        SazSessionMetadata metadata;
        bool fatal = false;
        ImportCategory category;
        Kind kind;
        ASSERT_TRUE(ParseSazMetadata(Metadata("", flag + HttpsFlag("0")), DefaultImportLimits(), metadata, fatal,
                                     category, kind));
        EXPECT_EQ(metadata.ProcessName, c.name);
        EXPECT_EQ(metadata.ProcessId, c.pid);
        EXPECT_EQ(metadata.UseHttpsPresent, 1);
    }
    std::string name = "kept?";
    uint32_t pid = 9;
    EXPECT_FALSE(ParseSazProcessInfo(std::string(kMaxSazProcessNameBytes + 1, 'n') + ":5", name, pid));
    EXPECT_EQ(name, "");
    EXPECT_TRUE(ParseSazProcessInfo(std::string(kMaxSazProcessNameBytes, 'n') + ":5", name, pid));
    EXPECT_EQ(pid, 5u);
}

TEST(SazImportTest, ArchiveAsProgramsWriteIt) {
    const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Encoding: gzip\r\n\r\n"
                                "5\r\n\x1f\x8b\x08\x00\x00\r\n0\r\n\r\n";
    const std::string post = "POST http://api.test:8080/form HTTP/1.1\r\nHost: api.test:8080\r\n"
                             "Content-Length: 3\r\n\r\na=1";
    const std::string timers = "ClientBeginRequest=\"2026-12-14T10:00:00.1234567+01:00\" "
                               "ClientDoneRequest=\"2026-12-14T09:00:00.2000000Z\" "
                               "ClientBeginResponse=\"2026-12-14T09:00:01.0000000-00:00\" "
                               "ClientDoneResponse=\"2026-12-14T09:00:01.5000000Z\"";
    Entries entries = {
        {"[Content_Types].xml", "<?xml version=\"1.0\"?><Types/>"},
        {"_index.htm", "<html></html>"},
        {"raw/01_c.txt", "GET /index.html HTTP/1.1\r\nHost: www.test\r\n\r\n"},
        {"raw/01_m.xml", Metadata(timers, HttpsFlag("true"))},
        {"raw/01_s.txt", chunked},
        {"raw/02_c.txt", "CONNECT www.test:443 HTTP/1.1\r\nHost: www.test:443\r\n\r\n"},
        {"raw/02_s.txt", "HTTP/1.1 200 Connection Established\r\n\r\n"},
        {"raw/10_c.txt", post},
        {"raw/10_s.txt", "HTTP/1.1 302 Found\r\nLocation: /\r\nContent-Length: 0\r\n\r\n"},
        {"raw/03_s.txt", "HTTP/1.1 204 No Content\r\n\r\n"},
        {"raw/03_c.txt", "GET http://b.test/ HTTP/1.1\r\nHost: b.test\r\n\r\n"},
    };
    ArchiveFolder folder;
    ASSERT_TRUE(MakeArchiveOf(folder, "c.saz", entries));
    auto run = Import(folder.File("c.saz"));
    ASSERT_TRUE(run.ok);
    ASSERT_EQ(run.output.Sessions.size(), 3u);
    const auto& s1 = run.output.Sessions[0];
    EXPECT_EQ(s1.NumberText, "1");
    EXPECT_EQ(s1.SourceOrdinal, 3u);
    EXPECT_EQ(s1.SessionOrdinal, 3u);
    EXPECT_EQ(s1.Url, "https://www.test/index.html");
    EXPECT_EQ(s1.IsHttps, 1);
    EXPECT_EQ(s1.Response.HeadBytes + s1.Response.Body, chunked);
    EXPECT_EQ(s1.Response.Body, "5\r\n\x1f\x8b\x08\x00\x00\r\n0\r\n\r\n");
    for (int i = 0; i < 4; ++i) EXPECT_EQ(s1.TimerPresent[i], 1);
    EXPECT_EQ(s1.Timers[3] - s1.Timers[0], 15000000 - 1234567);
    const auto& s10 = run.output.Sessions[1];
    EXPECT_EQ(s10.NumberText, "10");
    EXPECT_EQ(s10.Url, "http://api.test:8080/form");
    EXPECT_EQ(s10.Request.Body, "a=1");
    EXPECT_EQ(s10.Response.StatusCode, "302");
    EXPECT_EQ(s10.TimerPresent[0], 0);
    EXPECT_EQ(run.output.Sessions[2].Url, "http://b.test/");
    EXPECT_EQ(run.output.Sessions[2].SessionOrdinal, 10u);
    EXPECT_EQ(run.output.SkippedCount, 3u);
    EXPECT_EQ(run.output.DegradedCount, 0u);
    EXPECT_EQ(run.Lines(), (std::vector<std::string>{"parse|unsupported|unsupported-saz-entry|c.saz|1\n",
                                                     "parse|unsupported|unsupported-saz-entry|c.saz|2\n",
                                                     "parse|unsupported|missing-session-scheme|c.saz|6\n"}));
}

TEST(SazImportTest, SecondSpellingOfANumberIsRefusedNotReplacing) {
    ArchiveFolder folder;
    ASSERT_TRUE(MakeArchiveOf(folder, "d.saz",
                              {{"raw/01_c.txt", "GET http://a/1 HTTP/1.1\r\n\r\n"},
                               {"raw/1_c.txt", "GET http://a/other HTTP/1.1\r\n\r\n"},
                               {"raw/1_s.txt", "HTTP/1.1 200 OK\r\n\r\n"}}));
    auto run = Import(folder.File("d.saz"));
    ASSERT_TRUE(run.ok);
    ASSERT_EQ(run.output.Sessions.size(), 1u);
    EXPECT_EQ(run.output.Sessions[0].Url, "http://a/1");
    EXPECT_EQ(run.output.SkippedCount, 1u);
    EXPECT_EQ(run.Lines(), (std::vector<std::string>{"parse|format|invalid-saz-entry|d.saz|2\n"}));
}

TEST(SazImportTest, OrphansCompanionsAndBrokenMetadata) {
    ArchiveFolder folder;
    ASSERT_TRUE(MakeArchiveOf(
        folder, "o.saz",
        {{"raw/5_w.txt", "ws"},
         {"raw/6_m.xml", Metadata("", "")},
         {"raw/7_c.txt", "GET /x HTTP/1.1\r\nHost: a\r\n\r\n"},
         {"raw/7_m.xml",
          Metadata("ClientBeginRequest=\"2026-12-14T10:00:01Z\" ClientDoneRequest=\"2026-12-14T10:00:00Z\"",
                   HttpsFlag("1"))},
         {"raw/7_s.txt", "HTTP/1.1 200 OK\r\n\r\n"},
         {"raw/8_c.txt", "GET http://a/ HTTP/1.1\r\n\r\n"},
         {"raw/8_s.txt", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nx"},
         {"raw/12345678901_c.txt", "x"}}));
    auto run = Import(folder.File("o.saz"));
    ASSERT_TRUE(run.ok);
    EXPECT_TRUE(run.output.Sessions.empty());
    EXPECT_EQ(run.Lines(), (std::vector<std::string>{"parse|unsupported|unsupported-saz-entry|o.saz|1\n",
                                                     "parse|format|orphan-saz-session|o.saz|2\n",
                                                     "parse|unsupported|missing-session-scheme|o.saz|3\n",
                                                     "parse|format|invalid-saz-metadata|o.saz|4\n",
                                                     "parse|format|http-content-length-mismatch|o.saz|6\n",
                                                     "parse|format|invalid-saz-entry|o.saz|8\n"}));
    EXPECT_EQ(run.output.SkippedCount, 5u);
}

TEST(SazImportTest, HostileMetadataFailsTheSource) {
    ArchiveFolder folder;
    ASSERT_TRUE(MakeArchiveOf(folder, "m.saz",
                              {{"raw/1_c.txt", "GET http://a/ HTTP/1.1\r\n\r\n"},
                               {"raw/1_s.txt", "HTTP/1.1 200 OK\r\n\r\n"},
                               {"raw/1_m.xml", "<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><Session/>"}}));
    auto run = Import(folder.File("m.saz"));
    EXPECT_FALSE(run.ok);
    EXPECT_TRUE(run.output.Sessions.empty());
    EXPECT_EQ(run.Lines(), (std::vector<std::string>{"preflight|security|invalid-xml|m.saz|3\n"}));
}

TEST(SazImportTest, SessionLimit) {
    Entries entries;
    for (int i = 1; i <= 3; ++i) {
        entries.push_back({"raw/" + std::to_string(i) + "_c.txt", "GET http://a/ HTTP/1.1\r\n\r\n"});
        entries.push_back({"raw/" + std::to_string(i) + "_s.txt", "HTTP/1.1 200 OK\r\n\r\n"});
    }
    entries.push_back({"raw/9_c.txt", "x"});  // incomplete: not counted
    ArchiveFolder folder;
    ASSERT_TRUE(MakeArchiveOf(folder, "l.saz", entries));
    ImportLimits limits = DefaultImportLimits();
    limits.MaxSessions = 3;
    auto atLimit = Import(folder.File("l.saz"), limits);
    ASSERT_TRUE(atLimit.ok);
    EXPECT_EQ(atLimit.output.Sessions.size(), 3u);
    limits.MaxSessions = 2;
    auto over = Import(folder.File("l.saz"), limits);
    EXPECT_FALSE(over.ok);
    EXPECT_TRUE(over.output.Sessions.empty());
    EXPECT_EQ(over.Lines(), (std::vector<std::string>{"parse|limit|session-limit-exceeded|l.saz|5\n"}));
}

TEST(SazImportTest, DecodedBodiesTogetherWithinTheSessionBytes) {
    // Three small gzip bodies that each decode within the limit on their
    // own; together they pass it, and the reader stops there rather than
    // holding every decoded body first.
    const std::string wire = test::Gzip(std::string(400 << 10, 'a'));
    Entries entries;
    for (int i = 1; i <= 3; ++i) {
        entries.push_back({"raw/" + std::to_string(i) + "_c.txt", "GET http://a.test/ HTTP/1.1\r\nHost: a.test\r\n\r\n"});
        entries.push_back({"raw/" + std::to_string(i) + "_s.txt",
                           "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
                               std::to_string(wire.size()) + "\r\n\r\n" + wire});
    }
    ArchiveFolder folder;
    ASSERT_TRUE(MakeArchiveOf(folder, "b.saz", entries));
    ImportLimits limits = DefaultImportLimits();
    limits.MaxSessionBytes = 2 << 20;
    auto within = Import(folder.File("b.saz"), limits);
    ASSERT_TRUE(within.ok);
    ASSERT_EQ(within.output.Sessions.size(), 3u);
    EXPECT_EQ(within.output.Sessions[2].Response.Body, std::string(400 << 10, 'a'));
    limits.MaxSessionBytes = 1 << 20;
    auto over = Import(folder.File("b.saz"), limits);
    EXPECT_FALSE(over.ok);
    EXPECT_TRUE(over.output.Sessions.empty());
    ASSERT_EQ(over.Lines().size(), 1u);
    EXPECT_EQ(over.Lines()[0].rfind("preflight|limit|decoded-data-too-large|b.saz|", 0), 0u) << over.Lines()[0];
}

TEST(SazImportTest, EachGuardedAllocationFailing) {
    ArchiveFolder folder;
    ASSERT_TRUE(MakeArchiveOf(folder, "a.saz",
                              {{"raw/1_c.txt", "GET http://a/ HTTP/1.1\r\n\r\n"},
                               {"raw/1_s.txt", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi"},
                               {"raw/2_c.txt", "POST http://a/ HTTP/1.1\r\n\r\nbody"},
                               {"raw/2_s.txt", "HTTP/1.1 200 OK\r\n\r\n"},
                               {"junk", "x"}}));
    const int32_t failures = test::CountAllocationFailures([&](int32_t failAt) {
        auto run = Import(folder.File("a.saz"), DefaultImportLimits(), failAt);
        if (run.ok) {
            EXPECT_EQ(run.output.Sessions.size(), 2u);
        }
        return test::AllocationRun{run.ok, !run.output.Sessions.empty(), run.diagnostics};
    });
    EXPECT_GE(failures, 8);
}

TEST(SazImportTest, DisplayName) {
    EXPECT_EQ(ImportSourceDisplayName("/home/u/\xC3\xA9t\xC3\xA9.saz"), "_t_.saz");
    EXPECT_EQ(ImportSourceDisplayName("C:\\x\\a b.saz"), "a b.saz");
    EXPECT_EQ(ImportSourceDisplayName("/x/"), "source");
    EXPECT_EQ(ImportSourceDisplayName(std::string(200, 'n')), std::string(128, 'n'));
}

}  // namespace
}  // namespace corvane
