#include "ui/transfer/export/SessionExports.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

#include <tinyxml2.h>

#include "support/TestSupport.h"
#include "model/SessionFixtures.h"
#include "transfer/export/ExportFixtures.h"
#include "ui/model/Base64.h"
#include "ui/model/HttpText.h"
#include "ui/model/SessionFile.h"
#include "ui/model/JsonCodec.h"
#include "ui/model/StyledJson.h"
#include "ui/model/SessionTrafficWindow.h"
#include "ui/model/TransactionSerializers.h"

namespace corvane {
namespace {

using exporttest::GridFixture;
using test::TempDir;
using test::WriteFile;
using exporttest::ListTree;
using exporttest::MakeRecord;
using exporttest::ReadFile;
using exporttest::RunCapture;

const char kJsonHead[] = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n";

std::vector<std::string> SplitCrLf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

bool HasTempLeft(const std::string& folder) {
    for (const auto& name : ListTree(folder))
        if (name.find("QVZ") != std::string::npos) return true;
    return false;
}

TEST(ExportColumns, InternalAndCaptionlessColumnsAreLeftOut) {
    struct Case {
        const char* caption;
        bool exported;
    } cases[] = {{"Url", true},          {"", false},           {"   ", false},
                 {"  Size", true},       {"Type Category (internal)", false},
                 {"x (Internal)", false}, {"(INTERNAL)", false}, {"Internal", true}};
    for (const Case& c : cases) {
        ReportColumn column;
        column.Caption = c.caption;
        EXPECT_EQ(IsExportColumn(column), c.exported) << '"' << c.caption << '"';
    }
    TrafficGrid grid(TrafficGridKind::Outgoing);
    grid.Grid().Model().MoveColumn(6, 1);  // display order is followed
    std::vector<std::string> captions;
    for (const ReportColumn* column : GetExportColumns(grid)) captions.push_back(column->Caption);
    EXPECT_EQ(captions, (std::vector<std::string>{"Url", "#", "Offset", "Duration", "Method", "Version", "Status",
                                                  "Type", "Size", "Speed", "Application", "Domain", "IP Address",
                                                  "User"}));
}


// The exports read every cell through one reused buffer; each view must
// still give that cell's own value text, the application's full text with its
// bitness suffix included, on both grids.
TEST(ExportColumns, CellViewsGiveEachCellsValueText) {
    for (TrafficGridKind kind : {TrafficGridKind::Outgoing, TrafficGridKind::Incoming}) {
        GridFixture f(kind);
        auto first = MakeRecord(2, "http://h/a?q=1", "text/plain", "x");
        first->App = "legacy.exe x86";
        first->IsClient = kind == TrafficGridKind::Outgoing ? 1 : 0;
        auto second = MakeRecord(3, "http://other.test/" + std::string(300, 'p'), "", "");
        second->App = "";
        second->IsClient = first->IsClient;
        f.Add(std::move(first));
        f.Add(std::move(second));
        f.Populate();
        const auto entries = f.grid.GetAllTransactions();
        ASSERT_EQ(entries.size(), 2u);
        std::string scratch;
        bool sawApplication = false;
        for (const RowEntry* entry : entries) {
            const auto* row = dynamic_cast<const TransactionRow*>(entry->row);
            ASSERT_NE(row, nullptr);
            for (const ReportColumn* column : GetExportColumns(f.grid)) {
                const std::string_view view = GetExportCellView(entry->row, *column, scratch);
                EXPECT_EQ(view, row->ValueText(column->ItemIndex)) << column->Caption;
                EXPECT_EQ(view, GetExportCellText(entry->row, *column)) << column->Caption;
                if (column->Caption == "Application" && entry->record->Id == 2) {
                    EXPECT_EQ(view, "legacy.exe x86");
                    sawApplication = true;
                }
            }
        }
        EXPECT_TRUE(sawApplication);
        EXPECT_TRUE(GetExportCellView(nullptr, *GetExportColumns(f.grid).front(), scratch).empty());
    }
}
TEST(ExportTsv, SanitizeCellTable) {
    struct Case {
        const char* in;
        bool number;
        const char* out;
    } cases[] = {
        {"a\r\nb", false, "a b"},      {"a\rb\nc", false, "a b c"},    {"a\tb", false, "a b"},
        {"a\r\n\r\nb", false, "a  b"}, {"\r\r\n", false, "  "},        {"=1+1", false, "'=1+1"},
        {"+x", false, "'+x"},          {"-x", false, "'-x"},           {"@SUM(A1)", false, "'@SUM(A1)"},
        {"-1.000", true, "-1.000"},    {"a=b", false, "a=b"},          {"", false, ""},
        {" =1", false, " =1"},         {"\t=1", false, " =1"},
    };
    for (const Case& c : cases) EXPECT_EQ(SanitizeTsvCell(c.in, c.number), c.out) << c.in;
}

TEST(ExportFileNames, NamesOfTheExports) {
    EXPECT_EQ(BuildNumberedExportFileName("folder", kJsonHead, "response", "items", 7), "folder/[7_response]items.json");
    EXPECT_EQ(BuildExportFileName("folder/host/api", kJsonHead, "response", "items"),
              "folder/host/api/[response]items.json");
    EXPECT_EQ(BuildExportFileName("f", kJsonHead, "response", "report.json"), "f/[response]report.json");
    EXPECT_EQ(BuildExportFileName("f", "GET / HTTP/1.1\r\nHost: h\r\n\r\n", "request", "index"),
              "f/[request]index.log");
    // Only the file's own name decides whether the extension is there.
    EXPECT_EQ(BuildExportFileName("x.json", kJsonHead, "response", "items"), "x.json/[response]items.json");
    EXPECT_EQ(BuildExportFileName("f", kJsonHead, "response", "a\x01/b"), "f/[response]a__b.json");
    const std::string longName(300, 'n');
    const std::string built = BuildExportFileName("f", kJsonHead, "response", longName);
    EXPECT_EQ(built.size(), 2 + 255u);
    EXPECT_EQ(built.substr(built.size() - 5), ".json");

    struct Walk {
        const char* path;
        const char* name;
    } walks[] = {{"/api/items", "items"}, {"/a/b/", "b"}, {"/a//b", "b"}, {"//", ""}, {"/", ""}, {"", ""},
                 {"/download/report.json", "report.json"}, {"/a/ b", "b"}, {"single", "single"}};
    for (const Walk& w : walks) EXPECT_EQ(ExportNameFromUrlPath(w.path), w.name) << w.path;
}

// The extension follows the content type and ends every body file's name
// once, also where the URL's last segment has an extension and a query.
TEST(ExportFileNames, TheExtensionEndsTheNameOnce) {
    TempDir dir;
    const std::string longJson = std::string(300, 'n') + ".json";
    struct Case {
        std::string url;
        std::string type;
        std::string file;
    } cases[] = {
        {"https://localhost:38994/data.json?second=1", "application/json", "[response]data.json_second=1.json"},
        {"https://localhost:38994/data.json", "application/json", "[response]data.json"},
        {"https://localhost:38994/data.json?x=2.json", "application/json", "[response]data.json_x=2.json"},
        {"https://localhost:38994/page.json?x=1", "text/html", "[response]page.json_x=1.html"},
        {"https://localhost:38994/data.jsonp", "application/json", "[response]data.jsonp.json"},
        {"https://localhost:38994/" + longJson, "application/json",
         "[response]" + std::string(255 - 10 - 5, 'n') + ".json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.substr(0, 80) + " " + c.type);
        const std::string folder = dir / std::to_string(&c - cases);
        std::filesystem::create_directory(folder);
        auto r = MakeRecord(1, c.url, c.type, "{}");
        ASSERT_TRUE(ExportTransactionFiles(*r, folder));
        EXPECT_EQ(ListTree(folder + "/localhost:38994"), std::vector<std::string>{c.file});
    }
    // A clash number goes before the extension the query's name was given.
    const std::string folder = dir / "twice";
    std::filesystem::create_directory(folder);
    BodyFileExport exporter(folder, BodyFileExport::Layout::Tree);
    auto r = MakeRecord(1, "https://localhost:38994/data.json?second=1", "application/json", "{}");
    exporter.Add(*r);
    exporter.Add(*r);
    EXPECT_EQ(ListTree(folder + "/localhost:38994"),
              (std::vector<std::string>{"[response]data.json_second=1.json", "[response]data.json_second=1~2.json"}));
}

TEST(ExportFileNames, CleanComponentTable) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {{"", "_"},           {".", "_"},          {"..", "_"},        {"...", "..."},
                 {"a/b", "a_b"},      {"a\nb", "a_b"},     {std::string("a\0b", 3), "a_b"},
                 {"\x7f", "_"},       {"host:8080", "host:8080"}, {"caf\xC3\xA9", "caf__"},
                 {"-rf", "_rf"},      {"a b'c\"d", "a_b_c_d"}, {"[x]?y=1&z", "_x__y=1_z"}};
    for (const Case& c : cases) EXPECT_EQ(CleanExportNameComponent(c.in), c.out) << c.in;
    EXPECT_EQ(CleanExportNameComponent(std::string(4000, 'a')), std::string(255, 'a'));
    EXPECT_EQ(CleanExportExtension("../../tmp/x"), ".._.._tmp_x");
    EXPECT_EQ(CleanExportExtension(std::string(100, 'e')), std::string(32, 'e'));
    EXPECT_EQ(CleanExportExtension(""), "log");
}

TEST(ExportFileNames, CompareBySendStartOrders) {
    std::vector<std::unique_ptr<TransactionRecord>> owned;
    std::vector<const TransactionRecord*> list;
    for (int64_t start : std::vector<int64_t>{50, -3, 7, int64_t{1} << 40, 0}) {
        owned.push_back(std::make_unique<TransactionRecord>());
        owned.back()->Timings.sendStart = start;
        list.push_back(owned.back().get());
    }
    std::sort(list.begin(), list.end(), CompareBySendStart);
    std::vector<int64_t> starts;
    for (const auto* r : list) starts.push_back(r->Timings.sendStart);
    EXPECT_EQ(starts, (std::vector<int64_t>{-3, 0, 7, 50, int64_t{1} << 40}));
    EXPECT_FALSE(CompareBySendStart(list[0], list[0]));
}

TEST(ExportTsv, OneCrLfLinePerRowWithFormulaGuard) {
    TempDir dir;
    GridFixture f;
    auto r = MakeRecord(2, "http://h/a\r\nb\tc", "text/plain", "x");
    r->Method = "=1+1";
    f.Add(std::move(r));
    f.Add(MakeRecord(3, "http://h/plain", "", ""));
    auto early = MakeRecord(4, "http://h/early", "", "");
    early->Timings.sendStart = 500;  // before the grid's time origin: a negative offset
    f.Add(std::move(early));
    f.Populate();
    const auto entries = f.grid.GetAllTransactions();
    const std::string path = dir / "out.tsv";
    ASSERT_TRUE(ExportGridTsv(f.grid, entries, path));
    const std::string text = ReadFile(path);
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    EXPECT_NE(text.substr(0, 3), "\xEF\xBB\xBF");
    const auto lines = SplitCrLf(text);
    ASSERT_EQ(lines.size(), 4u);
    for (const auto& line : lines) EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
    const size_t columns = GetExportColumns(f.grid).size();
    for (const auto& line : lines) EXPECT_EQ(static_cast<size_t>(std::count(line.begin(), line.end(), '\t')), columns - 1);
    EXPECT_EQ(lines[0].substr(0, 9), "#\tOffset\t");
    EXPECT_NE(lines[1].find("\thttp://h/a b c\t"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("\t'=1+1\t"), std::string::npos) << lines[1];
    EXPECT_NE(lines[3].find("\t-0.500\t"), std::string::npos) << "number cells as the grid shows them: " << lines[3];
}

// The whole-file exports hold every header and body: only their owner reads
// them, whatever the umask lets files be, as with the session file.
TEST(ExportSession, WholeFileExportsAreTheOwnersAlone) {
    TempDir dir;
    GridFixture f;
    f.Add(MakeRecord(2, "http://h/a", "application/json", "{\"token\":\"s3cret\"}"));
    f.Populate();
    const auto entries = f.grid.GetAllTransactions();
    const auto records = f.Pointers();
    SessionTrafficWindow window;
    struct Case {
        const char* file;
        std::function<Status(const std::string&)> write;
    } cases[] = {
        {"s.json", [&](const std::string& path) { return ExportSessionJson(records, &window, path); }},
        {"s.xml", [&](const std::string& path) { return ExportSessionXml(records, &window, path); }},
        {"s.tsv", [&](const std::string& path) { return ExportGridTsv(f.grid, entries, path); }},
    };
    const mode_t before = ::umask(022);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir / c.file;
        // A file that was there before, readable by all, is replaced too.
        WriteFile(path, "old");
        ::chmod(path.c_str(), 0644);
        EXPECT_TRUE(c.write(path));
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
    ::umask(before);
}

// A stop that comes midway (the program is ending) fails every whole-file
// writer, the session file's among them, with an error that says it was cut
// short and after how many: nothing new is left at the target, a file that
// was there stays byte for byte, and no temporary is left beside it.
TEST(ExportSession, AStopMidwayLeavesNoFileAndTheEarlierOneAsItWas) {
    TempDir dir;
    GridFixture f;
    for (uint32_t id = 1; id <= 20; ++id)
        f.Add(MakeRecord(id, "http://h/" + std::to_string(id), "text/plain", "body " + std::to_string(id)));
    f.Populate();
    const auto entries = f.grid.GetAllTransactions();
    const auto records = f.Pointers();
    const std::vector<const HttpTransaction*> transactions(records.begin(), records.end());
    SessionTrafficWindow window;
    using Stop = std::function<bool()>;
    struct Case {
        const char* file;
        const char* counted;
        std::function<Status(const std::string&, const Stop&)> write;
    } cases[] = {
        {"s.json", "transactions",
         [&](const std::string& path, const Stop& stop) { return ExportSessionJson(records, &window, path, stop); }},
        {"s.xml", "transactions",
         [&](const std::string& path, const Stop& stop) { return ExportSessionXml(records, &window, path, stop); }},
        {"s.tsv", "rows",
         [&](const std::string& path, const Stop& stop) { return ExportGridTsv(f.grid, entries, path, stop); }},
        {"session.xml", "transactions",
         [&](const std::string& path, const Stop& stop) -> Status {
             std::string error;
             if (SaveSessionFile(transactions, path, &error, stop)) return {};
             return Fail(error);
         }},
    };
    for (const Case& c : cases) {
        for (const bool earlier : {false, true}) {
            SCOPED_TRACE(std::string(c.file) + (earlier ? " over an earlier file" : " as a new file"));
            const std::string path = dir / c.file;
            std::filesystem::remove(path);
            const std::string before = std::string("earlier\0bytes\r\n", 15) + std::string(3, '\xff');
            if (earlier) WriteFile(path, before);
            // The stop comes once the writer has asked 8 times.
            int asks = 0;
            const Status written = c.write(path, [&] { return ++asks > 8; });
            ASSERT_FALSE(written);
            EXPECT_NE(written.error().find("cut short after 8 of 20 " + std::string(c.counted)), std::string::npos)
                << written.error();
            EXPECT_EQ(asks, 9) << "asked once per row or record, and not past the stop";
            if (earlier)
                EXPECT_EQ(ReadFile(path), before);
            else
                EXPECT_FALSE(std::filesystem::exists(path));
            EXPECT_FALSE(HasTempLeft(dir.path()));
            // A stop that never comes: the whole file.
            EXPECT_TRUE(c.write(path, [] { return false; }));
            EXPECT_NE(ReadFile(path), before);
        }
    }
}

TEST(ExportTsv, EmptyGridGivesTheHeaderOnly) {
    TempDir dir;
    TrafficGrid grid(TrafficGridKind::Incoming);
    ASSERT_TRUE(ExportGridTsv(grid, {}, dir / "e.tsv"));
    EXPECT_EQ(ReadFile(dir / "e.tsv"), "#\tMethod\tVersion\tUrl\tType\tStatus\tSize\tUser\tApplication\tIP Address\r\n");
}

TEST(ExportSession, XmlParsesWithRootAndOneHttpPerRecord) {
    TempDir dir;
    GridFixture f;
    f.Add(MakeRecord(2, "http://h/a?x=<&>", "text/html", "<b>&amp;</b>"));
    f.Add(MakeRecord(5, "http://h/b", "", ""));
    SessionTrafficWindow window;
    window.WindowStart = 1000;
    const auto records = f.Pointers();
    const std::string path = dir / "s.xml";
    ASSERT_TRUE(ExportSessionXml(records, &window, path));
    const std::string text = ReadFile(path);
    EXPECT_EQ(text.rfind("<HTTPData>", 0), 0u) << "no declaration, no byte-order mark";
    EXPECT_EQ(text.find(">\n"), std::string::npos) << "compact";
    std::string out;
    ASSERT_EQ(RunCapture("xmllint --noout '" + path + "' 2>&1", out), 0) << out;
    ASSERT_EQ(RunCapture("xmllint --xpath 'count(/HTTPData/Http)' '" + path + "'", out), 0);
    EXPECT_EQ(out.substr(0, out.find_last_not_of("\r\n") + 1), "2");

    // Streamed record by record, the text is that of the whole document
    // printed at once by the compact printer.
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* root = document.NewElement("HTTPData");
    document.InsertEndChild(root);
    for (const TransactionRecord* record : records)
        ASSERT_TRUE(WriteTransactionXml(*record, root->InsertNewChildElement("Http"), &window));
    tinyxml2::XMLPrinter printer(nullptr, true);
    document.Print(&printer);
    EXPECT_EQ(text, std::string(printer.CStr()));
    ASSERT_TRUE(ExportSessionXml({}, &window, dir / "empty.xml"));
    EXPECT_EQ(ReadFile(dir / "empty.xml"), "<HTTPData/>");
}

TEST(ExportSession, JsonObjectsEqualTheSerializerAndStayValidUtf8) {
    TempDir dir;
    GridFixture f;
    f.Add(MakeRecord(2, "http://h/a", "application/json", "{\"k\":1}"));
    auto bad = MakeRecord(4, "http://h/b", "text/plain", "caf\xE9");
    bad->Response.HeaderText = "HTTP/1.1 200 OK\r\nX-Name: caf\xE9 au\r\n\r\n";
    f.Add(std::move(bad));
    SessionTrafficWindow window;
    window.WindowStart = 900;
    const auto records = f.Pointers();
    const std::string path = dir / "s.json";
    ASSERT_TRUE(ExportSessionJson(records, &window, path));
    std::string out;
    ASSERT_EQ(RunCapture("/usr/bin/python3 -c 'import json,sys; d=json.load(open(sys.argv[1], encoding=\"utf-8\")); "
                         "print(len(d), *[o.get(\"Id\", o.get(\"id\")) for o in d])' '" + path + "' 2>&1", out), 0)
        << out;
    auto parsed = JsonCodec::Parse(ReadFile(path));
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed.value().size(), 2u);
    // Streamed object by object, the text is the styled writer's for the whole array.
    Json::Value array(Json::arrayValue);
    for (const TransactionRecord* record : records) {
        Json::Value object(Json::objectValue);
        ASSERT_TRUE(WriteTransactionJson(*record, object, &window));
        array.append(object);
    }
    std::string styled;
    ASSERT_TRUE(AppendStyledJson(array, "", styled));
    EXPECT_EQ(ReadFile(path), styled);
    // Times read as they were measured: 0.12 s, not 0.11999999999999999.
    EXPECT_NE(ReadFile(path).find("\"offset\" : 0.12,"), std::string::npos);
    EXPECT_NE(ReadFile(path).find("\"duration\" : 0.005,"), std::string::npos);
    ASSERT_TRUE(ExportSessionJson({}, &window, dir / "empty.json"));
    EXPECT_EQ(ReadFile(dir / "empty.json"), JsonCodec::WriteStyled(Json::Value(Json::arrayValue)).value());
    for (Json::ArrayIndex i = 0; i < 2; ++i) {
        Json::Value expected(Json::objectValue);
        ASSERT_TRUE(WriteTransactionJson(*records[i], expected, &window));
        // The file is valid UTF-8, so compare against the cleaned serializer output.
        auto roundTrip = JsonCodec::Parse(JsonCodec::WriteCompact(expected).value());
        ASSERT_TRUE(roundTrip);
        EXPECT_EQ(parsed.value()[i], roundTrip.value()) << i;
    }
}

TEST(ExportSession, UnwritableTargetReportsAndKeepsTheEarlierFile) {
    TempDir dir;
    GridFixture f;
    f.Add(MakeRecord(2, "http://h/a", "text/plain", std::string(4096, 'x')));
    f.Populate();
    const auto records = f.Pointers();
    const auto entries = f.grid.GetAllTransactions();

    // A folder that does not exist: every format says so.
    const std::string missing = dir / "none/out";
    EXPECT_FALSE(ExportGridTsv(f.grid, entries, missing));
    EXPECT_FALSE(ExportSessionXml(records, nullptr, missing));
    Status json = ExportSessionJson(records, nullptr, missing);
    ASSERT_FALSE(json);
    EXPECT_NE(json.error().find(missing), std::string::npos) << json.error();

    if (::geteuid() != 0) {
        const std::string ro = dir / "ro";
        std::filesystem::create_directory(ro);
        WriteFile(ro + "/old.json", "earlier");
        ::chmod(ro.c_str(), 0500);
        EXPECT_FALSE(ExportSessionJson(records, nullptr, ro + "/old.json"));
        EXPECT_EQ(ReadFile(ro + "/old.json"), "earlier");
        ::chmod(ro.c_str(), 0700);
        EXPECT_FALSE(HasTempLeft(ro));
        return;
    }
    // As root, rights do not stop a write; a full disk does.
    const std::string small = dir / "small";
    std::filesystem::create_directory(small);
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{small};
    for (uint32_t id = 3; id < 600; ++id) f.Add(MakeRecord(id, "http://h/big", "text/plain", std::string(4096, 'y')));
    const auto many = f.Pointers();
    for (const char* name : {"old.json", "old.xml"}) {
        const std::string target = small + "/" + name;
        WriteFile(target, "earlier");
        Status s = std::string(name) == "old.json" ? ExportSessionJson(many, nullptr, target)
                                                   : ExportSessionXml(many, nullptr, target);
        ASSERT_FALSE(s) << name;
        EXPECT_NE(s.error().find("No space"), std::string::npos) << s.error();
        EXPECT_EQ(ReadFile(target), "earlier");
    }
    EXPECT_FALSE(HasTempLeft(small));
}

// A text member of the JSON export as written: its Base64 form where the
// export wrote one beside it, else the text.
std::string JsonText(const Json::Value& object, const std::string& key) {
    if (object.isMember(key + "Base64")) {
        std::optional<std::string> bytes = DecodeBase64(object[key + "Base64"].asString());
        EXPECT_TRUE(bytes) << key;
        return bytes.value_or("");
    }
    return object[key].asString();
}

// A side's body as the JSON export wrote it, block by block.
std::string JsonBody(const Json::Value& side) {
    std::string body;
    for (const Json::Value& block : side["content"]) {
        const std::string content = block["content"].asString();
        if (!block["payloadBase64"].asBool()) {
            body += content;
            continue;
        }
        std::optional<std::string> bytes = DecodeBase64(content);
        EXPECT_TRUE(bytes);
        body += bytes.value_or("");
    }
    return body;
}

// The texts of the byte table in every place a capture keeps bytes, through
// each export: the JSON and XML documents read back byte for byte (bodies,
// header values, metadata, trailers, event data), the body files hold the
// bodies, and the TSV carries a cell's bytes as the grid shows them.
TEST(ExportSession, EveryExportKeepsTheBytesOfEveryField) {
    for (const test::ByteCase& c : test::ByteCases()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        GridFixture f;
        auto made = MakeRecord(30, "http://bytes.test/t", "text/event-stream; charset=utf-8", "");
        TransactionRecord& r = *made;
        test::FillBytes(r, c.text);
        // The grid's Type cell shows the content type as it came.
        r.ResponseContentType = "text/event-stream; x=" + c.text;
        f.Add(std::move(made));
        f.Populate();
        const auto records = f.Pointers();

        ASSERT_TRUE(ExportSessionJson(records, nullptr, dir / "s.json"));
        const std::string jsonText = ReadFile(dir / "s.json");
        EXPECT_TRUE(JsonCodec::IsValidUtf8(jsonText));
        auto parsed = JsonCodec::Parse(jsonText);
        ASSERT_TRUE(parsed);
        const Json::Value& o = parsed.value()[0];
        EXPECT_EQ(JsonBody(o["request"]), c.text);
        EXPECT_EQ(JsonBody(o["response"]), c.text);
        EXPECT_EQ(JsonText(o["request"], "header"), r.Request.HeaderText);
        EXPECT_EQ(JsonText(o["response"], "header"), r.Response.HeaderText);
        EXPECT_EQ(JsonText(o["request"], "metadataRaw"), r.RequestMetadataRaw);
        EXPECT_EQ(JsonText(o["response"], "metadataRaw"), r.ResponseMetadataRaw);
        EXPECT_EQ(JsonText(o["response"], "trailersRaw"), r.TrailersRaw);
        EXPECT_EQ(JsonText(o["response"]["sseEvents"][0], "data"), c.text);
        EXPECT_EQ(JsonText(o["response"]["sseEvents"][0], "eventId"), r.SseEvents[0].EventId);
        EXPECT_EQ(JsonText(o, "comment"), r.Comment);
        EXPECT_EQ(JsonText(o, "responseContentType"), r.ResponseContentType);

        ASSERT_TRUE(ExportSessionXml(records, nullptr, dir / "s.xml"));
        std::string lint;
        EXPECT_EQ(RunCapture("xmllint --noout '" + dir / "s.xml" + "' 2>&1", lint), 0) << lint;
        tinyxml2::XMLDocument document;
        ASSERT_EQ(document.LoadFile((dir / "s.xml").c_str()), tinyxml2::XML_SUCCESS);
        HttpTransaction x;
        std::string error;
        ASSERT_TRUE(ReadTransactionElement(x, document.RootElement()->FirstChildElement("Http"), false, 3, &error))
            << error;
        EXPECT_EQ(x.Request.HeaderText, r.Request.HeaderText);
        EXPECT_EQ(x.Response.HeaderText, r.Response.HeaderText);
        EXPECT_EQ(x.RequestMetadataRaw, r.RequestMetadataRaw);
        EXPECT_EQ(x.ResponseMetadataRaw, r.ResponseMetadataRaw);
        EXPECT_EQ(x.TrailersRaw, r.TrailersRaw);
        EXPECT_EQ(x.Comment, r.Comment);
        ASSERT_EQ(x.SseEvents.size(), 1u);
        EXPECT_EQ(x.SseEvents[0].Data, c.text);
        EXPECT_EQ(x.SseEvents[0].EventId, r.SseEvents[0].EventId);
        ASSERT_EQ(x.Request.Blocks.size(), 1u);
        EXPECT_EQ(x.Request.Blocks[0].View(), c.text);
        ASSERT_EQ(x.Response.Blocks.size(), 1u);
        EXPECT_EQ(x.Response.Blocks[0].View(), c.text);

        const std::string files = dir / "files";
        std::filesystem::create_directory(files);
        ASSERT_TRUE(ExportNumberedTransactionFiles(r, files));
        const std::vector<std::string> written = ListTree(files);
        ASSERT_EQ(written.size(), 2u);
        for (const std::string& name : written) EXPECT_EQ(ReadFile(files + "/" + name), c.text) << name;

        ASSERT_TRUE(ExportGridTsv(f.grid, f.grid.GetAllTransactions(), dir / "s.tsv"));
        EXPECT_NE(ReadFile(dir / "s.tsv").find(SanitizeTsvCell(r.ResponseContentType)), std::string::npos);
    }
}

TEST(ExportBodies, FilesHoldThePayloadsAndSidesWithoutOneGetNone) {
    TempDir dir;
    auto json = MakeRecord(7, "http://host/api/items", "application/json", "{\"a\":[1,2]}", "{\"q\":1}");
    auto empty = MakeRecord(8, "http://host/api/nothing", "", "");
    const std::string flat = dir / "flat";
    const std::string tree = dir / "tree";
    std::filesystem::create_directory(flat);
    std::filesystem::create_directory(tree);
    for (const auto* r : {json.get(), empty.get()}) {
        ASSERT_TRUE(ExportNumberedTransactionFiles(*r, flat));
        ASSERT_TRUE(ExportTransactionFiles(*r, tree));
    }
    EXPECT_EQ(ListTree(flat), (std::vector<std::string>{"[7_request]items.json", "[7_response]items.json"}));
    EXPECT_EQ(ListTree(tree), (std::vector<std::string>{"host", "host/api", "host/api/[request]items.json",
                                                        "host/api/[response]items.json"}));
    EXPECT_EQ(ReadFile(flat + "/[7_response]items.json"), "{\"a\":[1,2]}");
    EXPECT_EQ(ReadFile(tree + "/host/api/[request]items.json"), "{\"q\":1}");
    // The same bytes as the one-file save.
    ASSERT_TRUE(SaveMessageBody(json.get(), dir / "direct", 1));
    EXPECT_EQ(ReadFile(dir / "direct"), ReadFile(flat + "/[7_response]items.json"));

    // An existing file is emptied and written again.
    WriteFile(flat + "/[7_response]items.json", std::string(100, 'z'));
    ASSERT_TRUE(ExportNumberedTransactionFiles(*json, flat));
    EXPECT_EQ(ReadFile(flat + "/[7_response]items.json"), "{\"a\":[1,2]}");
}

TEST(ExportBodies, CraftedNamesAndPlantedLinksStayInsideTheFolder) {
    TempDir dir;
    const std::string target = dir / "chosen";
    const std::string outside = dir / "outside";
    std::filesystem::create_directories(target);
    std::filesystem::create_directories(outside);
    std::vector<std::unique_ptr<TransactionRecord>> records;
    records.push_back(MakeRecord(2, "http://../x/y", "", "one"));
    records.push_back(MakeRecord(3, "http://h/../../etc/z", "", "two"));
    records.push_back(MakeRecord(4, "http://h/./ ../a\x01\x62/c", "", "three"));
    for (const auto& r : records) {
        EXPECT_TRUE(ExportTransactionFiles(*r, target)) << r->Url;
        EXPECT_TRUE(ExportNumberedTransactionFiles(*r, target)) << r->Url;
    }
    EXPECT_TRUE(ListTree(outside).empty());
    EXPECT_EQ(ListTree(target),
              (std::vector<std::string>{"[2_response]y.log", "[3_response]z.log", "[4_response]c.log", "_", "_/x",
                                        "_/x/[response]y.log", "h", "h/_", "h/_/_", "h/_/_/a_b", "h/_/_/a_b/[response]c.log",
                                        "h/_/_/etc", "h/_/_/etc/[response]z.log"}));
    // The parent of the temporary tree holds nothing new either.
    EXPECT_EQ(ListTree(dir.path()).size(), ListTree(target).size() + 2);

    // Links planted in the folder: as the file and as a folder level.
    const std::string planted = dir / "planted";
    std::filesystem::create_directories(planted);
    WriteFile(outside + "/victim", "keep");
    std::filesystem::create_symlink(outside + "/victim", planted + "/[9_response]f.log");
    std::filesystem::create_directory_symlink(outside, planted + "/evil");
    auto r9 = MakeRecord(9, "http://evil/f", "", "payload");
    EXPECT_FALSE(ExportNumberedTransactionFiles(*r9, planted));
    EXPECT_FALSE(ExportTransactionFiles(*r9, planted));
    EXPECT_EQ(ReadFile(outside + "/victim"), "keep");
    EXPECT_EQ(ListTree(outside), (std::vector<std::string>{"victim"}));
}

// Every entry the exports made: brackets only from our own prefix, the rest
// of the name-safe alphabet, no "." or "..", no link, within the name limit.
void ExpectOnlySafeNames(const std::string& root) {
    for (const std::string& entry : ListTree(root)) {
        for (const auto& part : std::filesystem::path(entry)) {
            const std::string name = part.string();
            EXPECT_LE(name.size(), 255u) << entry;
            EXPECT_NE(name, ".");
            EXPECT_NE(name, "..");
            EXPECT_NE(name.front(), '-') << entry;
            for (char c : name)
                EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) ||
                            std::string_view("-_.~+=,@%:[]").find(c) != std::string_view::npos)
                    << entry;
        }
        EXPECT_FALSE(std::filesystem::is_symlink(std::filesystem::path(root) / entry)) << entry;
    }
}

TEST(ExportBodies, HostileTrafficNamesStayInsideTheFolderAndEveryRowIsWritten) {
    TempDir dir;
    const std::string chosen = dir / "chosen";
    const std::string outside = dir / "outside";
    std::filesystem::create_directories(chosen);
    std::filesystem::create_directories(outside);
    const std::string huge(4000, 'n');
    struct Case {
        std::string host;
        std::string path;
        std::string contentType;
    } cases[] = {
        // Makes the folder "[response]..." that the next row's file name walks
        // out of: "[response]" + "." + "../../../../../outside/pwned" climbs
        // from chosen/tree/h into outside.
        {"h", "/[response].../x", "text/plain"},
        {"h", "/", "x/../../../../../outside/pwned"},
        {"h", "/a", "text/plain/evil"},
        {"h", "/b", "x/" + huge},
        {"h", "/c", std::string("x/a\0/../b", 9)},
        {"h", "/d", "x/\x1b[31m\xE2\x80\xAEgpj.exe"},
        {"..", "/..", "x/.."},
        {"a/../../b", "/e", "text/plain"},
        {std::string("n\0/..", 5), std::string("/\0/../f", 7), "text/plain"},
        {huge, "/" + huge + "/" + huge + "?" + huge, "application/json"},
        {"-rf", "/--help/-x", "text/plain"},
        {"caf\xC3\xA9", "/\xE2\x80\xAE" "fdp.exe/q?a=1&b=$(x)", "text/plain"},
    };
    std::filesystem::create_directories(chosen + "/tree");
    std::filesystem::create_directories(chosen + "/flat");
    std::vector<std::unique_ptr<TransactionRecord>> records;
    for (const Case& c : cases) {
        const uint32_t id = static_cast<uint32_t>(records.size() + 1);
        auto r = MakeRecord(id, "http://placeholder/", c.contentType, "body " + std::to_string(id));
        r->ServerName = c.host;
        r->UrlPath = c.path;
        r->Url = "http://" + c.host + c.path;
        r->Response.HeaderText = "HTTP/1.1 200 OK\r\nContent-Type: " + c.contentType + "\r\n\r\n";
        records.push_back(std::move(r));
    }
    for (const auto& r : records) {
        SCOPED_TRACE(testing::PrintToString(r->Url.substr(0, 80)) + " " +
                     testing::PrintToString(r->Response.HeaderText.substr(0, 80)));
        Status tree = ExportTransactionFiles(*r, chosen + "/tree");
        EXPECT_TRUE(tree) << tree.error();
        Status flat = ExportNumberedTransactionFiles(*r, chosen + "/flat");
        EXPECT_TRUE(flat) << flat.error();
    }
    // Nothing beside the chosen folder.
    EXPECT_EQ(ListTree(dir.path()).size(), ListTree(chosen).size() + 2);
    EXPECT_TRUE(ListTree(outside).empty());
    ExpectOnlySafeNames(chosen);
    // One response file per row in the flat export, each with its own body.
    size_t flatFiles = 0;
    for (const auto& entry : ListTree(chosen + "/flat")) {
        ++flatFiles;
        const size_t underscore = entry.find('_');
        ASSERT_NE(underscore, std::string::npos) << entry;
        EXPECT_EQ(ReadFile(chosen + "/flat/" + entry), "body " + std::to_string(std::stoul(entry.substr(1))));
    }
    EXPECT_EQ(flatFiles, records.size());
    EXPECT_EQ(ReadFile(chosen + "/flat/[2_response]..._.._.._.._.._outside_pwned"), "body 2");
    EXPECT_EQ(ReadFile(chosen + "/tree/h/[response]..._.._.._.._.._outside_pwned"), "body 2");
    EXPECT_EQ(ReadFile(chosen + "/flat/[3_response]a.plain_evil"), "body 3");
    EXPECT_EQ(ReadFile(chosen + "/tree/_rf/_-help/[response]_x.txt"), "body 11");
}

// Answers to one URL path (and twice to one URL) each keep a file of their
// own in one export: the tree's names keep the query and a name this export
// already wrote gets a number; numbered files carry the "#" a row shows.
// An empty path segment names nothing: what follows it still names the
// file (and the folders), in both layouts.
TEST(ExportBodies, AnEmptyPathSegmentKeepsWhatFollowsIt) {
    TempDir dir;
    auto doubled = MakeRecord(9, "http://h/api//double?x=4", "application/json", "{\"d\":2}");
    auto deeper = MakeRecord(10, "http://h//v1///items/", "application/json", "{\"i\":1}");
    struct Case {
        const char* name;
        BodyFileExport::Layout layout;
        std::vector<std::string> files;
    } cases[] = {
        {"tree",
         BodyFileExport::Layout::Tree,
         {"h", "h/api", "h/api/[response]double_x=4.json", "h/v1", "h/v1/[response]items.json"}},
        {"numbered", BodyFileExport::Layout::Numbered, {"[10_response]items.json", "[9_response]double.json"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = dir / c.name;
        std::filesystem::create_directory(folder);
        BodyFileExport exporter(folder, c.layout);
        exporter.Add(*doubled);
        exporter.Add(*deeper);
        EXPECT_EQ(exporter.BodiesNotWritten(), 0u) << exporter.FailureText();
        EXPECT_EQ(ListTree(folder), c.files);
    }
}

TEST(ExportBodies, EveryBodyOfOneExportGetsAFileOfItsOwn) {
    TempDir dir;
    std::vector<std::unique_ptr<TransactionRecord>> records;
    for (const char* query : {"?page=1", "?page=2", "?page=3&sort=up", "?page=1", "?page=1#top", ""}) {
        const auto id = static_cast<uint32_t>(40 + records.size());
        auto r = MakeRecord(id, std::string("http://h/api/items") + query, "application/json",
                            "{\"n\":" + std::to_string(records.size()) + "}");
        r->ClientId = static_cast<uint32_t>(records.size() + 1);
        records.push_back(std::move(r));
    }
    // An incoming row numbered like an outgoing one.
    auto incoming = MakeRecord(60, "http://h/api/items", "application/json", "{\"n\":\"in\"}");
    incoming->IsClient = 0;
    incoming->ServerId = 6;
    records.push_back(std::move(incoming));

    struct Case {
        const char* name;
        BodyFileExport::Layout layout;
        std::vector<std::string> files;
    } cases[] = {
        {"tree",
         BodyFileExport::Layout::Tree,
         {"h", "h/api", "h/api/[response]items.json", "h/api/[response]items_page=1.json",
          "h/api/[response]items_page=1~2.json", "h/api/[response]items_page=1~3.json",
          "h/api/[response]items_page=2.json", "h/api/[response]items_page=3_sort=up.json",
          "h/api/[response]items~2.json"}},
        {"numbered",
         BodyFileExport::Layout::Numbered,
         {"[1_response]items.json", "[2_response]items.json", "[3_response]items.json", "[4_response]items.json",
          "[5_response]items.json", "[6_response]items.json", "[6_response]items~2.json"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = dir / c.name;
        std::filesystem::create_directory(folder);
        BodyFileExport exporter(folder, c.layout);
        for (const auto& r : records) exporter.Add(*r);
        EXPECT_EQ(exporter.BodiesWritten(), records.size());
        EXPECT_EQ(exporter.BodiesNotWritten(), 0u);
        EXPECT_EQ(exporter.FailureText(), "");
        EXPECT_EQ(ListTree(folder), c.files);
        // Every body is in exactly one file.
        std::multiset<std::string> bodies;
        for (const std::string& entry : ListTree(folder))
            if (std::filesystem::is_regular_file(folder + "/" + entry)) bodies.insert(ReadFile(folder + "/" + entry));
        std::multiset<std::string> expected;
        for (const auto& r : records) expected.insert(std::string(r->Response.Blocks.front().View()));
        EXPECT_EQ(bodies, expected);
    }
    EXPECT_EQ(ReadFile(dir / "numbered/[6_response]items.json"), "{\"n\":5}");
    EXPECT_EQ(ReadFile(dir / "numbered/[6_response]items~2.json"), "{\"n\":\"in\"}");
    EXPECT_EQ(ReadFile(dir / "tree/h/api/[response]items_page=1~2.json"), "{\"n\":3}");

    // A number never pushes the extension out of a name at the length limit.
    TempDir longDir;
    BodyFileExport longNames(longDir.path(), BodyFileExport::Layout::Tree);
    const auto a = MakeRecord(1, "http://h/" + std::string(300, 'n'), "application/json", "a");
    longNames.Add(*a);
    longNames.Add(*a);
    const std::vector<std::string> made = ListTree(longDir / "h");
    ASSERT_EQ(made.size(), 2u);
    for (const std::string& name : made) {
        EXPECT_LE(name.size(), 255u);
        EXPECT_EQ(name.substr(name.size() - 5), ".json") << name;
    }
    EXPECT_NE(made[0], made[1]);
}

// A body that cannot be written is named, by its row's number, side and
// address, with the reason; the other bodies are still written.
TEST(ExportBodies, BodiesNotWrittenAreNamedWithTheirReason) {
    TempDir dir;
    const std::string chosen = dir / "chosen";
    std::filesystem::create_directories(chosen + "/outside");
    // A link where one file goes and a link where one folder level goes.
    std::filesystem::create_symlink(chosen + "/outside/x", chosen + "/[3_response]f.log");
    std::vector<std::unique_ptr<TransactionRecord>> records;
    records.push_back(MakeRecord(3, "http://h/f", "", "three", "sent"));
    records.push_back(MakeRecord(4, "http://h/g", "", "four"));
    BodyFileExport numbered(chosen, BodyFileExport::Layout::Numbered);
    for (const auto& r : records) numbered.Add(*r);
    EXPECT_EQ(numbered.BodiesWritten(), 2u);
    ASSERT_EQ(numbered.BodiesNotWritten(), 1u);
    ASSERT_EQ(numbered.Failures().size(), 1u);
    EXPECT_EQ(numbered.Failures()[0].number, 3u);
    EXPECT_FALSE(numbered.Failures()[0].request);
    const std::string text = numbered.FailureText();
    EXPECT_EQ(text.rfind("1 body was not written to \"" + chosen + "\" (2 written):\n", 0), 0u) << text;
    EXPECT_NE(text.find("#3 response body of http://h/f: Could not write \"" + chosen + "/[3_response]f.log\""),
              std::string::npos)
        << text;
    EXPECT_EQ(ReadFile(chosen + "/[3_request]f.json"), "sent");
    EXPECT_EQ(ReadFile(chosen + "/[4_response]g.log"), "four");
    EXPECT_TRUE(ListTree(chosen + "/outside").empty());

    // A folder level that cannot be made fails both sides of that record.
    WriteFile(dir / "plain", "");
    BodyFileExport tree(dir / "plain", BodyFileExport::Layout::Tree);
    for (const auto& r : records) tree.Add(*r);
    EXPECT_EQ(tree.BodiesWritten(), 0u);
    EXPECT_EQ(tree.BodiesNotWritten(), 3u);
    const std::string many = tree.FailureText(2);
    EXPECT_EQ(many.rfind("3 bodies were not written", 0), 0u) << many;
    EXPECT_NE(many.find("#3 request body of http://h/f: "), std::string::npos) << many;
    EXPECT_NE(many.find("\n... and 1 more."), std::string::npos) << many;
}

TEST(ExportBodies, AFileLinkedFromElsewhereIsReplacedNotWrittenThrough) {
    TempDir dir;
    const std::string chosen = dir / "chosen";
    std::filesystem::create_directories(chosen + "/evil");
    WriteFile(dir / "victim", "keep");
    // A second name for a file outside, planted where each export writes.
    ASSERT_EQ(::link((dir / "victim").c_str(), (chosen + "/[9_response]f.log").c_str()), 0);
    ASSERT_EQ(::link((dir / "victim").c_str(), (chosen + "/evil/[response]f.log").c_str()), 0);
    auto r9 = MakeRecord(9, "http://evil/f", "", "payload");
    EXPECT_TRUE(ExportNumberedTransactionFiles(*r9, chosen));
    EXPECT_TRUE(ExportTransactionFiles(*r9, chosen));
    EXPECT_EQ(ReadFile(dir / "victim"), "keep");
    EXPECT_EQ(ReadFile(chosen + "/[9_response]f.log"), "payload");
    EXPECT_EQ(ReadFile(chosen + "/evil/[response]f.log"), "payload");
}

}  // namespace
}  // namespace corvane
