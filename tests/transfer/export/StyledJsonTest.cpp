// The direct styled JSON writer against the JSON wrapper's styled writer:
// byte for byte on hand-made values (numbers aside: ours are the shortest
// text that reads back the same) and on whole JSON exports of records.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <span>

#include "transfer/export/ExportFixtures.h"
#include "ui/model/JsonCodec.h"
#include "ui/model/SessionTrafficWindow.h"
#include "ui/model/TransactionSerializers.h"
#include "ui/model/StyledJson.h"

namespace corvane {
namespace {

// The wrapper's text with every line after the first indented by `base`.
std::string Reference(const Json::Value& value, const std::string& base) {
    Result<std::string> text = JsonCodec::WriteStyled(value);
    EXPECT_TRUE(text.ok());
    std::string out;
    for (char c : text.value()) {
        out.push_back(c);
        if (c == '\n') out += base;
    }
    return out;
}

Json::Value Parsed(const std::string& text) {
    auto v = JsonCodec::Parse(text);
    EXPECT_TRUE(v.ok()) << text;
    return v.ok() ? v.value() : Json::Value();
}

TEST(StyledJsonTest, SameBytesAsTheWrappersStyledWriter) {
    std::vector<Json::Value> values = {
        Json::Value(),
        Json::Value(true),
        Json::Value(-42),
        Json::Value(Json::UInt64(18446744073709551615ull)),
        Json::Value(Json::Int64(-9223372036854775807ll - 1)),
        Json::Value(2.5),
        Json::Value(-1024.0),
        Json::Value(-0.0),
        Json::Value(std::string("quote\" back\\ slash/ \b\f\n\r\t \x01\x1f\x7f \xC3\xA9 \xE2\x82\xAC", 36)),
        Json::Value(std::string("nul\0inside", 10)),
        Json::Value(std::string("bad \xFF\xC3 utf-8 \xED\xA0\x80")),
        Json::Value(Json::arrayValue),
        Json::Value(Json::objectValue),
        Parsed(R"([1,"two",[],{},[3,[4]],{"k":[]}])"),
        Parsed(R"({"b":{"c":[1,"x"],"d":{}},"a":[{"x":1},{"y":[true,null]}],"":"empty key","\u00e9":1})"),
        Parsed(R"([[[[["deep"]]]],{"o":{"o":{"o":{}}}}])"),
    };
    for (const std::string base : {"", "   ", "\t"}) {
        for (const Json::Value& v : values) {
            std::string out = "prefix";
            ASSERT_TRUE(AppendStyledJson(v, base, out));
            EXPECT_EQ(out, "prefix" + Reference(v, base)) << Reference(v, base);
        }
    }
}

// What a reader of an export expects: 0.022, not 0.021999999999999999.
TEST(StyledJsonTest, DoublesAreTheShortestTextThatReadsBackTheSame) {
    struct Known {
        double value;
        const char* text;
    };
    const Known known[] = {{0.022, "0.022"},     {0.1, "0.1"},         {1.0 / 3, "0.3333333333333333"},
                           {1.0, "1.0"},         {-1.5, "-1.5"},       {-0.0, "-0.0"},
                           {1e300, "1e+300"},    {2.5e-8, "2.5e-08"},  {42.31770833333334, "42.31770833333334"},
                           {5e-324, "5e-324"},   {1e22, "1e+22"},      {123456.0, "123456.0"},
                           {std::numeric_limits<double>::infinity(), "1e+9999"},
                           {-std::numeric_limits<double>::infinity(), "-1e+9999"},
                           {std::numeric_limits<double>::quiet_NaN(), "null"}};
    for (const Known& k : known) {
        std::string out;
        ASSERT_TRUE(AppendStyledJson(Json::Value(k.value), "", out));
        EXPECT_EQ(out, k.text);
    }
    std::mt19937_64 bits(20261214);
    for (int i = 0; i < 3000; ++i) {
        const uint64_t pattern = bits();
        double d;
        std::memcpy(&d, &pattern, sizeof d);
        if (!std::isfinite(d)) continue;
        std::string out;
        ASSERT_TRUE(AppendStyledJson(Json::Value(d), "", out));
        const Json::Value back = Parsed(out);
        ASSERT_TRUE(back.isDouble()) << out;
        const double read = back.asDouble();
        ASSERT_EQ(std::memcmp(&read, &d, sizeof d), 0) << std::hexfloat << d << " written " << out;
        EXPECT_LE(out.size(), Reference(Json::Value(d), "").size()) << out;
    }
}

TEST(StyledJsonTest, RefusesWhatOnlyTheWrapperCanWrite) {
    // Keys that are not UTF-8 are repaired (and may merge) by the wrapper;
    // trees deeper than its limit are cut by it.
    Json::Value badKey(Json::objectValue);
    badKey["ok"] = 1;
    badKey[std::string("k\xFF")] = 2;
    Json::Value deep(Json::arrayValue);
    Json::Value* at = &deep;
    for (int i = 0; i < 1100; ++i) at = &at->append(Json::Value(Json::arrayValue));
    for (const Json::Value* v : {&badKey, &deep}) {
        std::string out = "kept";
        EXPECT_FALSE(AppendStyledJson(*v, "   ", out));
        EXPECT_EQ(out, "kept");
    }
}

TEST(StyledJsonTest, JsonExportEqualsTheSerializersTreeWritten) {
    test::TempDir dir;
    std::vector<std::unique_ptr<TransactionRecord>> records;
    records.push_back(exporttest::MakeRecord(2, "http://h.test/api/items?q=1", "application/json", "{\"a\":1}", "x=1"));
    records.push_back(exporttest::MakeRecord(3, "http://h.test/img", "image/png", std::string("\x89PNG\0\x01", 6)));
    auto bad = exporttest::MakeRecord(4, "http://h.test/bad", "text/plain", "caf\xE9 \xFF");
    bad->Response.HeaderText = "HTTP/1.1 200 OK\r\nX-Bad: \xC3\x28\r\n\r\n";
    records.push_back(std::move(bad));
    records.push_back(exporttest::MakeRecord(5, "http://h.test/empty", "", ""));
    std::vector<const TransactionRecord*> pointers;
    for (const auto& r : records) pointers.push_back(r.get());
    SessionTrafficWindow window;
    window.WindowStart = 1000;

    for (size_t count : {size_t(0), size_t(1), pointers.size()}) {
        std::span<const TransactionRecord* const> some(pointers.data(), count);
        ASSERT_TRUE(ExportSessionJson(some, &window, dir / "w.json").ok());
        std::string expected = count == 0 ? "[]" : "[\n   ";
        for (size_t i = 0; i < count; ++i) {
            Json::Value object(Json::objectValue);
            ASSERT_TRUE(WriteTransactionJson(*pointers[i], object, &window));
            if (i > 0) expected += ",\n   ";
            ASSERT_TRUE(AppendStyledJson(object, "   ", expected));
        }
        if (count > 0) expected += "\n]";
        EXPECT_EQ(exporttest::ReadFile(dir / "w.json"), expected) << count;
    }
}

}  // namespace
}  // namespace corvane
