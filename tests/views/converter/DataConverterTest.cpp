#include "ui/views/converter/DataConverter.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/base/AtomicFile.h"

namespace corvane {
namespace {

using Op = ConvertOperation;

struct TextCase {
    const char* name;
    Op op;
    std::string input;
    bool ok;
    std::string output;
};

std::string Line76() {
    // 57 bytes of "abc" make 19 groups of "YWJj".
    std::string s;
    for (int i = 0; i < 19; ++i) s += "YWJj";
    return s;
}

TEST(DataConverterTest, TextConversions) {
    const std::string abc57 = [] {
        std::string s;
        for (int i = 0; i < 19; ++i) s += "abc";
        return s;
    }();
    const TextCase cases[] = {
        {"url_blank_tab_percent", Op::EncodeUrl, "a b\t%/~", true, "a%20b%09%/~"},
        {"url_utf8_bytes", Op::EncodeUrl, "\xC3\xA9+", true, "%c3%a9%2b"},
        {"url_limit_exact", Op::EncodeUrl, std::string(4095, 'a'), true, std::string(4095, 'a')},
        {"url_limit_past", Op::EncodeUrl, std::string(4096, 'a'), false, "Cannot encode provided string."},
        {"url_limit_by_escapes", Op::EncodeUrl, std::string(1366, ' '), false, "Cannot encode provided string."},
        {"url_decode", Op::DecodeUrl, "a%20b+%C3%a9", true, "a b+\xC3\xA9"},
        {"url_decode_one_digit_at_end", Op::DecodeUrl, "abc%4", false, "Cannot decode provided string."},
        {"url_decode_bare_percent_at_end", Op::DecodeUrl, "abc%", false, "Cannot decode provided string."},
        {"url_decode_not_hex", Op::DecodeUrl, "%zz", false, "Cannot decode provided string."},
        {"url_decode_zero_byte", Op::DecodeUrl, "a%00b", false, "Cannot decode provided string."},
        {"base64_3", Op::EncodeBase64, "abc", true, "YWJj"},
        {"base64_57", Op::EncodeBase64, abc57, true, Line76() + "\r\n"},
        {"base64_58", Op::EncodeBase64, abc57 + "x", true, Line76() + "\r\neA=="},
        {"base64_114", Op::EncodeBase64, abc57 + abc57, true, Line76() + "\r\n" + Line76() + "\r\n"},
        {"base64_short_with_tail", Op::EncodeBase64, "abcab", true, "YWJjYWI="},
        {"base64_decode_skips_breaks", Op::DecodeBase64, "YWJj\r\nYW Jj", true, "abcabc"},
        {"base64_decode_shows_up_to_zero", Op::DecodeBase64, "YQBi", true, "a"},
        {"hex", Op::EncodeHex, std::string("\x00\xAB z", 4), true, "00AB207A"},
        {"hex_decode_either_case", Op::DecodeHex, "61aB62", true, "a\xAB" "b"},
        {"hex_decode_odd", Op::DecodeHex, "616", false, "Cannot decode provided string."},
        {"hex_decode_not_hex", Op::DecodeHex, "61 62", false, "Cannot decode provided string."},
        {"hex_decode_shows_up_to_zero", Op::DecodeHex, "610062", true, "a"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        ConvertResult r = ConvertText(c.op, c.input);
        EXPECT_TRUE(r.Ran);
        EXPECT_EQ(r.Ok, c.ok);
        EXPECT_EQ(r.Output, c.output);
    }
    EXPECT_FALSE(ConvertText(Op::EncodeUrl, "").Ran);
    EXPECT_FALSE(ConvertText(Op::DecodeHex, "").Ran);
}

TEST(DataConverterTest, Base64RoundTripsAcrossLineAndTailSizes) {
    for (size_t n : {size_t{0}, size_t{1}, size_t{2}, size_t{56}, size_t{57}, size_t{58}, size_t{59}, size_t{200}}) {
        SCOPED_TRACE(n);
        std::string bytes(n, '\0');
        for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i * 37 + 1);
        std::string text = EncodeBase64Lines(bytes);
        EXPECT_EQ(DecodeBase64Text(text), bytes);
        size_t start = 0;
        for (size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", start)) {
            EXPECT_EQ(end - start, 76u);
            start = end + 2;
        }
    }
}

TEST(DataConverterTest, CommandsAndMenus) {
    struct Case {
        int command;
        Op op;
    } cases[] = {{1008, Op::EncodeUrl},      {1010, Op::EncodeBase64},     {1012, Op::EncodeBase64File},
                 {1014, Op::EncodeHex},      {1015, Op::EncodeHexFile},    {1009, Op::DecodeUrl},
                 {1011, Op::DecodeBase64},   {1013, Op::DecodeBase64File}, {1016, Op::DecodeHex},
                 {1017, Op::DecodeHexFile}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(OperationForCommand(c.command), c.op);
    }
    EXPECT_FALSE(OperationForCommand(1018));
    EXPECT_EQ(ConverterMenu(true).size(), 4u);
    for (const ConverterMenuItem& item : ConverterMenu(false)) EXPECT_GE(static_cast<int>(item.Operation), 5);
}

TEST(DataConverterTest, UnescapeControlSequences) {
    EXPECT_EQ(UnescapeControlSequences("a\\r\\nb\\tc\\\\n\\x"), "a\r\nb\tc\\\n\\x");
    EXPECT_EQ(UnescapeControlSequences("\\"), "\\");
}

class DataConverterFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("corvane-converter-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string PathOf(const char* name) const { return (dir_ / name).string(); }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void Write(const std::string& path, const std::string& content) {
        std::ofstream(path, std::ios::binary) << content;
    }

    std::filesystem::path dir_;
};

TEST_F(DataConverterFileTest, DecodingIntoAFileWritesEveryByteIncludingZeros) {
    const std::string target = PathOf("out.bin");
    ConvertResult hex = DecodeIntoFile(Op::DecodeHexFile, "6100620A", target);
    EXPECT_TRUE(hex.Ok);
    EXPECT_EQ(hex.Output, "");
    EXPECT_EQ(Read(target), std::string("a\0b\n", 4));
    // The editor would have shown only "a".
    EXPECT_EQ(ConvertText(Op::DecodeHex, "6100620A").Output, "a");
    EXPECT_TRUE(DecodeIntoFile(Op::DecodeBase64File, "YQBi", target).Ok);
    EXPECT_EQ(Read(target), std::string("a\0b", 3));
}

TEST_F(DataConverterFileTest, AFailedDecodeLeavesTheFileAsItWas) {
    const std::string target = PathOf("keep.bin");
    Write(target, "precious");
    struct Case {
        Op op;
        const char* input;
    } cases[] = {{Op::DecodeHexFile, "6162zz"}, {Op::DecodeHexFile, "616"}, {Op::DecodeBase64File, "Y"}};
    for (const Case& c : cases) {
        ConvertResult r = DecodeIntoFile(c.op, c.input, target);
        EXPECT_FALSE(r.Ok);
        EXPECT_EQ(r.Output, "Cannot decode provided file.");
        EXPECT_EQ(Read(target), "precious");
    }
    EXPECT_FALSE(std::filesystem::exists(PathOf("new.bin")));
    EXPECT_FALSE(DecodeIntoFile(Op::DecodeHexFile, "6", PathOf("new.bin")).Ok);
    EXPECT_FALSE(std::filesystem::exists(PathOf("new.bin")));
    // No leftovers of a temporary file beside the target.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()), 1);
    // A cancelled dialog is a failure; no input means nothing happens.
    EXPECT_EQ(DecodeIntoFile(Op::DecodeHexFile, "61", "").Output, "Cannot decode provided file.");
    EXPECT_FALSE(DecodeIntoFile(Op::DecodeHexFile, "", target).Ran);
}

TEST_F(DataConverterFileTest, EncodingAFile) {
    const std::string source = PathOf("in.bin");
    Write(source, std::string("ab\0", 3));
    EXPECT_EQ(EncodeFile(Op::EncodeHexFile, source).Output, "616200");
    EXPECT_EQ(EncodeFile(Op::EncodeBase64File, source).Output, "YWIA");
    EXPECT_EQ(EncodeFile(Op::EncodeHexFile, "").Output, "Cannot encode provided file.");
    EXPECT_EQ(EncodeFile(Op::EncodeHexFile, PathOf("missing")).Output, "Cannot encode provided file.");
    EXPECT_EQ(EncodeFile(Op::EncodeHexFile, dir_.string()).Output, "Cannot encode provided file.");
}

TEST_F(DataConverterFileTest, AFileOverTheLimitIsRefusedBeforeReading) {
    const std::string big = PathOf("big.bin");
    {
        std::ofstream out(big, std::ios::binary);
    }
    std::filesystem::resize_file(big, kMaxEncodeFileBytes + 1);
    ConvertResult r = EncodeFile(Op::EncodeBase64File, big);
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Output, "Cannot encode provided file.");
    std::filesystem::resize_file(big, 3);
    EXPECT_EQ(EncodeFile(Op::EncodeBase64File, big).Output, "AAAA");
}

}  // namespace
}  // namespace corvane
