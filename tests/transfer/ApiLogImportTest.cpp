// The log import: details lines, dump paths and their order, and file sets
// read from a folder and delivered as capture events.

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "platform/base/UniqueFd.h"

#include "support/TestSupport.h"
#include "ui/transfer/ApiLogImport.h"

namespace corvane {
namespace {

// What the import delivered, one line per event, bodies by piece size.
class RecordingEvents final : public HttpReaderEvents {
public:
    std::vector<std::string> log;
    std::vector<NewRequestMessage> requests;
    std::vector<ResponseMessage> responses;
    std::map<uint32_t, std::string> requestBodies, responseBodies;

    void OnFilteredOut(int, int, const std::string&, uint64_t) override {}
    void OnTransactionModified(uint32_t) override {}
    void OnConnectionInfo(const ConnectionInfoMessage&) override {}
    // The threads the events came on.
    std::set<std::thread::id> threads;

    void OnNewTransaction(const NewRequestMessage& m) override {
        threads.insert(std::this_thread::get_id());
        log.push_back("request " + std::to_string(m.Key.Id) + " " + m.Url);
        requests.push_back(m);
    }
    void OnRequestData(uint32_t id, int, const uint8_t* bytes, int length, int64_t) override {
        log.push_back("request-data " + std::to_string(id) + " " + std::to_string(length));
        requestBodies[id].append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
    }
    void OnResponse(const ResponseMessage& m) override {
        log.push_back("response " + std::to_string(m.Key.Id) + " " + m.StatusCode);
        responses.push_back(m);
    }
    void OnResponseData(uint32_t id, int, const uint8_t* bytes, int length, int64_t) override {
        log.push_back("response-data " + std::to_string(id) + " " + std::to_string(length));
        responseBodies[id].append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
    }
    void OnGrpcMessage(const GrpcMessagePartMessage&) override {}
    void OnWebSocketFrame(const WebSocketFramePartMessage&) override {}
    void OnSseEvent(const SseEventMessage&) override {}
    void OnSseSummary(const SseSummaryMessage&) override {}
    void OnSseFinalState(const SseFinalStateMessage&) override {}
};

void WriteFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A file set as the service writes it: CR LF details lines.
void WriteSet(const std::string& folder, uint32_t id, const std::string& url, const std::string& requestHead,
              const std::string& responseHead, const std::string& extraDetails = "",
              const std::string& requestBody = "", const std::string& responseBody = "") {
    const std::string base = folder + "/" + std::to_string(id);
    WriteFile(base + "_details.txt", "Url: " + url + "\r\nStatus: 200\r\nTimings: 1:2:3:4:5:6\r\n" + extraDetails);
    WriteFile(base + "_request_header.txt", requestHead);
    WriteFile(base + "_response_header.txt", responseHead);
    if (!requestBody.empty()) WriteFile(base + "_request_content.dat", requestBody);
    if (!responseBody.empty()) WriteFile(base + "_response_content.dat", responseBody);
}

const std::string kGet = "GET / HTTP/1.1\r\nHost: h\r\n\r\n";
const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";

TEST(ApiLogDetailsTest, LinesValuesAndEscapes) {
    struct Case {
        std::string line;
        bool ok;
        std::string key, value;
    } cases[] = {
        {"Url: http://h/", true, "Url", "http://h/"},
        {"  Key:   spaced value ", true, "Key", "spaced value "},
        {"Key:: x", true, "Key:", "x"},
        {": no key", false, "", ""},
        {"NoSeparator:value", false, "", ""},
        {"Empty: ", true, "Empty", ""},
    };
    for (const Case& c : cases) {
        std::string key, value;
        EXPECT_EQ(ParseDetailsLine(c.line, key, value), c.ok) << c.line;
        if (c.ok) {
            EXPECT_EQ(key, c.key) << c.line;
            EXPECT_EQ(value, c.value) << c.line;
        }
    }

    DetailsMap d{{"A", "x\\ny\\rz"}, {"B", "a\\\\b"}, {"C", "keep\\q"}, {"D", "ends\\"}, {"E", "\\\\n"}};
    EXPECT_EQ(GetDetailText(d, "A"), "x\ny\rz");
    EXPECT_EQ(GetDetailText(d, "B"), "a\\b");
    EXPECT_EQ(GetDetailText(d, "C"), "keep\\q");
    EXPECT_EQ(GetDetailText(d, "D"), "ends\\");
    EXPECT_EQ(GetDetailText(d, "E"), "\\n");
    EXPECT_EQ(GetDetailText(d, "Missing"), "");
}

TEST(ApiLogDetailsTest, Numbers) {
    DetailsMap d{{"Neg", " -17"}, {"Plus", "+5x"}, {"Junk", "abc"}, {"Big", "4294967296"}, {"Max", "4294967295"},
                 {"Word", "-1"}};
    EXPECT_EQ(GetDetailInt(d, "Neg", 9), -17);
    EXPECT_EQ(GetDetailInt(d, "Plus", 9), 5);
    EXPECT_EQ(GetDetailInt(d, "Junk", 9), 0);
    EXPECT_EQ(GetDetailInt(d, "Absent", 9), 9);
    EXPECT_EQ(GetDetailUInt32(d, "Big"), 0u);
    EXPECT_EQ(GetDetailUInt32(d, "Max"), 4294967295u);
    EXPECT_EQ(GetDetailUInt32(d, "Word"), 0u);
    EXPECT_EQ(GetDetailUInt32(d, "Absent"), 0u);
}

TEST(ApiLogPathTest, FileNamesAndHourFolders) {
    struct NameCase {
        const char* name;
        bool ok;
        uint32_t id;
    } names[] = {{"12_details.txt", true, 12},        {"7_DETAILS.TXT", true, 7},
                 {"_details.txt", false, 0},          {"1a_details.txt", false, 0},
                 {"4294967295_details.txt", true, 4294967295u}, {"4294967296_details.txt", false, 0},
                 {"12_request_header.txt", false, 0}, {"-1_details.txt", false, 0}};
    for (const NameCase& c : names) {
        uint32_t id = 0;
        EXPECT_EQ(ParseDetailsFileName(c.name, id), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(id, c.id) << c.name;
        }
    }
    struct HourCase {
        const char* name;
        bool ok;
        int hour;
    } hours[] = {{"12 AM", true, 0}, {"01 AM", true, 1}, {"11 AM", true, 11}, {"12 PM", true, 12},
                 {"01 pm", true, 13}, {"11 PM", true, 23}, {"13 PM", false, 0}, {"00 AM", false, 0},
                 {"3 XM", false, 0},  {"03", false, 0}};
    for (const HourCase& c : hours) {
        int hour = -1;
        EXPECT_EQ(ParseHourFolderName(c.name, hour), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(hour, c.hour) << c.name;
        }
    }
}

TEST(ApiLogPathTest, CaptureOrder) {
    // Each path must sort before the next one.
    const std::vector<std::string> ordered = {
        "/d/2026-12-13/11 PM/0/9_details.txt",
        "/d/2026-12-14/12 AM/0/5_details.txt",
        "/d/2026-12-14/01 AM/0/1_details.txt",
        "/d/2026-12-14/11 AM/0/2_details.txt",
        "/d/2026-12-14/01 PM/0/1_details.txt",
        "/d/2026-12-14/01 PM/0/10_details.txt",
        "/d/2026-12-14/01 PM/0 (2)/1_details.txt",
        "/d/2026-12-14/01 PM/0 (10)/1_details.txt",
        "/d/2026-12-14/01 PM/1/1000_details.txt",
        "/d/a_loose/3_details.txt",
        "/d/B_loose/3_details.txt",
    };
    for (size_t i = 0; i + 1 < ordered.size(); ++i) {
        EXPECT_TRUE(CompareDumpFilePaths(ordered[i], ordered[i + 1])) << ordered[i] << " before " << ordered[i + 1];
        EXPECT_FALSE(CompareDumpFilePaths(ordered[i + 1], ordered[i])) << ordered[i + 1];
    }
    DumpFilePath p;
    ASSERT_TRUE(ParseDumpFilePath("/d/2026-12-14/04 PM/12 (3)/12345_details.txt", p));
    EXPECT_EQ(std::make_tuple(p.year, p.month, p.day, p.hour, p.bucket, p.alternative, p.id),
              std::make_tuple(2026, 12, 14, 16, 12u, 3u, 12345u));
}

TEST(ApiLogImportTest, DeliversEveryFileSetInCaptureOrderWithItsFacts) {
    test::TempDir dir;
    const std::string hour11 = dir / "2026-12-14/11 AM/0";
    const std::string hour13 = dir / "2026-12-14/01 PM/0";
    // Written in the wrong order on purpose; a loose set comes last.
    WriteSet(hour13, 2, "http://h/late", kGet, kOk);
    WriteSet(hour11, 1, "http://h/a\\nb\\", "POST /a HTTP/1.1\r\nHost: h\r\n\r\n",
             "HTTP/1.1 201 Created\r\n\r\n",
             "User: u\r\nApp: curl\r\nIpAddr: 127.0.0.1:80\r\nIs64Bit: 1\r\nRequestRawSize: 4\r\n"
             "RequestUnzipSize: 4\r\nResponseRawSize: 2\r\nResponseUnzipSize: 3\r\nConnectionId: 77\r\n",
             "body", "ok");
    WriteSet(dir.path(), 3, "http://h/loose", kGet, kOk);

    RecordingEvents events;
    ApiLogImporter importer(events);
    ApiLogImportResult r = importer.ImportApiLogs(dir.path());
    EXPECT_EQ(r.outcome, ApiLogImportOutcome::Imported);
    EXPECT_EQ(r.found, 3u);
    EXPECT_EQ(r.delivered, 3u);
    EXPECT_EQ(events.log, (std::vector<std::string>{"request 1 http://h/a\nb\\", "request-data 1 4", "response 1 200",
                                                    "response-data 1 2", "request 2 http://h/late", "response 2 200",
                                                    "request 3 http://h/loose", "response 3 200"}));
    const NewRequestMessage& q = events.requests[0];
    EXPECT_EQ(q.HeaderText, "POST /a HTTP/1.1\r\nHost: h\r\n\r\n");
    EXPECT_EQ(q.User, "u");
    EXPECT_EQ(q.App, "curl");
    EXPECT_EQ(q.IpAddr, "127.0.0.1:80");
    EXPECT_EQ(q.Is64bit, 1u);
    EXPECT_EQ(q.IsClient, 1u);  // absent: a client transaction
    EXPECT_EQ(q.ConnectionId, 77u);
    EXPECT_EQ(q.ContentSizeRaw, 4u);
    EXPECT_EQ(q.Key.Timings, (TransactionTimings{1, 2, 3, 4, 5, 6, 0, 0}));
    const ResponseMessage& s = events.responses[0];
    EXPECT_EQ(s.HeaderText, "HTTP/1.1 201 Created\r\n\r\n");
    EXPECT_EQ(s.ContentSizeRaw, 2u);
    EXPECT_EQ(s.ContentSizeUnzip, 3u);
    EXPECT_EQ(events.requestBodies[1], "body");
    EXPECT_EQ(events.responseBodies[1], "ok");
}

TEST(ApiLogImportTest, BodiesGoOutInPiecesOfTheCaptureSize) {
    struct Case {
        size_t size;
        std::vector<std::string> pieces;
    } cases[] = {
        {1, {"request-data 1 1"}},
        {0x6000, {"request-data 1 24576"}},
        {0x6001, {"request-data 1 24576", "request-data 1 1"}},
        {0x6000 * 2 + 5, {"request-data 1 24576", "request-data 1 24576", "request-data 1 5"}},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        std::string body(c.size, 'x');
        body.back() = 'y';
        WriteSet(dir / "2026-01-01/01 AM/0", 1, "http://h/", kGet, "", "", body);
        RecordingEvents events;
        ApiLogImporter importer(events);
        importer.ImportApiLogs(dir.path());
        std::vector<std::string> expected = {"request 1 http://h/"};
        expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
        EXPECT_EQ(events.log, expected) << c.size;
        EXPECT_EQ(events.requestBodies[1], body) << c.size;
    }
}

TEST(ApiLogImportTest, ProtocolVersionAndSizesFromDetails) {
    struct Case {
        const char* details;
        bool response;
        uint32_t version;
        uint32_t requestRaw, requestUnzip;
    } cases[] = {
        {"NegotiatedAlpn: h2\r\n", true, 20, 0, 4},
        {"ProtocolVersion: 11\r\nNegotiatedAlpn: h2\r\n", true, 11, 0, 4},
        {"NegotiatedAlpn: h3-29\r\n", true, 30, 0, 4},
        {"NegotiatedAlpn: HTTP/1.0\r\n", true, 10, 0, 4},
        {"StreamId: 3\r\n", true, 20, 0, 4},
        {"GrpcService: a.B\r\n", true, 20, 0, 4},
        {"ResponseMessageCount: 2\r\n", true, 20, 0, 4},
        {"", true, 0, 0, 4},
        // The older single keys describe the request only without a response.
        {"RawSize: 9\r\nUnzipSize: 8\r\n", false, 0, 9, 8},
        {"RawSize: 9\r\nUnzipSize: 8\r\n", true, 0, 0, 4},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        WriteSet(dir / "2026-01-01/01 AM/0", 1, "http://h/", kGet, c.response ? kOk : "", c.details, "abcd");
        RecordingEvents events;
        ApiLogImporter importer(events);
        importer.ImportApiLogs(dir.path());
        ASSERT_EQ(events.requests.size(), 1u) << c.details;
        EXPECT_EQ(events.requests[0].ProtocolVersion, c.version) << c.details;
        EXPECT_EQ(events.requests[0].ContentSizeRaw, c.requestRaw) << c.details;
        EXPECT_EQ(events.requests[0].ContentSizeUnzip, c.requestUnzip) << c.details;
        EXPECT_EQ(events.responses.size(), c.response ? 1u : 0u) << c.details;
    }
}

TEST(ApiLogImportTest, SetWithoutRequestHeadIsNotDelivered) {
    // Ids repeat across service runs: a response without its request would
    // land on the earlier transaction with the same id.
    test::TempDir dir;
    const std::string run1 = dir / "2026-01-01/01 AM/0";
    const std::string run2 = dir / "2026-01-01/01 AM/0 (2)";
    WriteSet(run1, 5, "http://h/first", kGet, kOk, "", "", "first");
    WriteSet(run2, 5, "http://h/second", "", "HTTP/1.1 500 Oops\r\n\r\n", "", "", "second");
    RecordingEvents events;
    ApiLogImporter importer(events);
    ApiLogImportResult r = importer.ImportApiLogs(dir.path());
    EXPECT_EQ(r.outcome, ApiLogImportOutcome::Imported);
    EXPECT_EQ(r.delivered, 1u);
    EXPECT_EQ(events.log, (std::vector<std::string>{"request 5 http://h/first", "response 5 200",
                                                    "response-data 5 5"}));

    test::TempDir onlyResponses;
    WriteSet(onlyResponses / "2026-01-01/01 AM/0", 1, "http://h/", "", kOk);
    WriteSet(onlyResponses / "2026-01-01/01 AM/0", 2, "http://h/", "", "");
    RecordingEvents none;
    ApiLogImporter empty(none);
    r = empty.ImportApiLogs(onlyResponses.path());
    EXPECT_EQ(r.outcome, ApiLogImportOutcome::NothingImportable);
    EXPECT_EQ(r.found, 2u);
    EXPECT_TRUE(none.log.empty());
    EXPECT_FALSE(ApiLogImportMessage(r.outcome).empty());
}

TEST(ApiLogImportTest, FolderWithoutSetsAndHostileEntries) {
    test::TempDir dir;
    RecordingEvents events;
    ApiLogImporter importer(events);
    EXPECT_EQ(importer.ImportApiLogs(dir.path()).outcome, ApiLogImportOutcome::NoFilesFound);
    EXPECT_EQ(importer.ImportApiLogs(dir / "missing").outcome, ApiLogImportOutcome::NoFilesFound);

    // A linked folder is not walked, a linked or FIFO file is not read, and
    // nothing blocks.
    test::TempDir outside;
    WriteSet(outside / "2026-01-01/01 AM/0", 1, "http://outside/", kGet, kOk);
    ASSERT_EQ(::symlink(outside.path().c_str(), (dir / "linked").c_str()), 0);
    WriteSet(dir / "2026-01-01/01 AM/0", 2, "http://h/", kGet, kOk);
    const std::string base = dir / "2026-01-01/01 AM/0/";
    ASSERT_EQ(::mkfifo((base + "2_request_content.dat").c_str(), 0600), 0);
    ASSERT_EQ(::symlink((outside / "2026-01-01/01 AM/0/1_request_header.txt").c_str(),
                        (base + "2_response_content.dat").c_str()),
              0);
    ASSERT_EQ(::mkfifo((base + "3_details.txt").c_str(), 0600), 0);
    ApiLogImportResult r = importer.ImportApiLogs(dir.path());
    EXPECT_EQ(r.outcome, ApiLogImportOutcome::Imported);
    EXPECT_EQ(r.found, 1u);
    EXPECT_EQ(events.log, (std::vector<std::string>{"request 2 http://h/", "response 2 200"}));
}

// Watches a folder for files opened in it, by name.
class OpenWatch {
public:
    explicit OpenWatch(const std::string& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        EXPECT_GE(::inotify_add_watch(fd_.get(), folder.c_str(), IN_OPEN), 0) << folder;
    }
    // Whether `name` was opened before `limit` (times the wait scale) passed.
    bool WaitForOpen(const std::string& name, std::chrono::milliseconds limit) {
        return test::WaitUntil([&] { return Drain().count(name) > 0; }, limit);
    }

private:
    const std::set<std::string>& Drain() {
        alignas(inotify_event) char buffer[sizeof(inotify_event) + NAME_MAX + 1];
        for (;;) {
            const ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0) opened_.insert(event->name);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return opened_;
    }

    UniqueFd fd_;
    std::set<std::string> opened_;
};

// However slow the folders or the disk, the importing thread (the window's)
// only delivers: the walk and the reads go on while it is away, and it is
// asked with the steps that were taken meanwhile, so its progress counts
// the folders' entries and then the sets.
TEST(ApiLogImportTest, TheFoldersAreWalkedAndTheSetsReadBesideTheImportingThread) {
    test::TempDir dir;
    const std::string folder = dir / "2026-01-01/01 AM/0";
    constexpr uint32_t kSets = 20;
    for (uint32_t id = 1; id <= kSets; ++id)
        WriteSet(folder, id, "http://h/" + std::to_string(id), kGet, kOk, "", "", "body " + std::to_string(id));
    OpenWatch watch(folder);

    RecordingEvents events;
    ApiLogImporter importer(events);
    const std::thread::id importing = std::this_thread::get_id();
    std::set<std::thread::id> askedOn;
    bool readMeanwhile = false;
    int asks = 0;
    uint64_t walkSteps = 0, setSteps = 0;
    bool setsKnown = false;
    size_t told = 0;
    const ApiLogImportResult r = importer.ImportApiLogs(
        dir.path(),
        [&](uint64_t steps) {
            askedOn.insert(std::this_thread::get_id());
            (setsKnown ? setSteps : walkSteps) += steps;
            // The importing thread is held at its first ask, as a long turn
            // of the window's loop would hold it: the last set is read
            // meanwhile all the same.
            if (asks++ == 0)
                readMeanwhile = watch.WaitForOpen(std::to_string(kSets) + "_response_header.txt", std::chrono::seconds(10));
            return false;
        },
        [&](size_t found) {
            setsKnown = true;
            told = found;
        });
    EXPECT_TRUE(readMeanwhile) << "the sets were read only when the importing thread took its steps";
    EXPECT_EQ(r.outcome, ApiLogImportOutcome::Imported);
    EXPECT_EQ(r.delivered, kSets);
    EXPECT_EQ(told, kSets);
    ASSERT_EQ(events.requests.size(), kSets);
    for (uint32_t id = 1; id <= kSets; ++id) {
        EXPECT_EQ(events.requests[id - 1].Key.Id, id);
        EXPECT_EQ(events.responseBodies[id], "body " + std::to_string(id));
    }
    EXPECT_EQ(events.threads, std::set<std::thread::id>{importing});
    EXPECT_EQ(askedOn, std::set<std::thread::id>{importing});
    // "2026-01-01", "01 AM", "0", then four files a set (details, heads, a body).
    EXPECT_EQ(walkSteps, 3u + 4 * kSets);
    EXPECT_EQ(setSteps, kSets);
}

// A stop in the walk or between two sets ends the import there, the sets
// before it delivered whole and nothing after it.
TEST(ApiLogImportTest, AStopEndsTheImportBetweenTwoSets) {
    test::TempDir dir;
    constexpr uint32_t kSets = 12;
    for (uint32_t id = 1; id <= kSets; ++id)
        WriteSet(dir / "2026-01-01/01 AM/0", id, "http://h/" + std::to_string(id), kGet, kOk, "", "",
                 std::string(ApiLogImporter::kBodyPiece + id, 'b'));
    struct Case {
        const char* name;
        int afterSets;  // sets delivered before the stop; -1: in the walk
    } cases[] = {{"in the walk", -1}, {"before the first set", 0}, {"after three sets", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingEvents events;
        ApiLogImporter importer(events);
        bool setsKnown = false;
        uint64_t setSteps = 0;
        const ApiLogImportResult r = importer.ImportApiLogs(
            dir.path(),
            [&](uint64_t steps) {
                if (c.afterSets < 0) return true;
                if (!setsKnown) return false;
                setSteps += steps;
                // Asked before each set: the one past `afterSets` is not delivered.
                return setSteps > static_cast<uint64_t>(c.afterSets);
            },
            [&](size_t) { setsKnown = true; });
        EXPECT_EQ(r.outcome, ApiLogImportOutcome::Stopped);
        // In the walk: the sets found before it.
        if (c.afterSets < 0)
            EXPECT_LE(r.found, kSets);
        else
            EXPECT_EQ(r.found, kSets);
        const size_t delivered = static_cast<size_t>(std::max(c.afterSets, 0));
        EXPECT_EQ(r.delivered, delivered);
        ASSERT_EQ(events.requests.size(), delivered);
        EXPECT_EQ(events.responses.size(), delivered);
        for (uint32_t id = 1; id <= delivered; ++id)
            EXPECT_EQ(events.responseBodies[id].size(), ApiLogImporter::kBodyPiece + id) << id;
    }
}

}  // namespace
}  // namespace corvane
