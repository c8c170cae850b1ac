#include "platform/pipe/McpLineReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

std::vector<std::string> Drain(McpLineReader& reader) {
    std::vector<std::string> lines;
    while (auto line = reader.PopLine()) lines.push_back(*line);
    return lines;
}

struct FramingCase {
    const char* name;
    std::string input;
    std::vector<std::string> lines;
};

TEST(McpLineReaderTest, FramesLinesByTheCarriageReturnRules) {
    const std::string big(kMcpMaxLineBytes, 'x');
    const FramingCase cases[] = {
        {"crlf", "abc\r\n", {"abc"}},
        {"lone cr", "\r\n", {}},
        {"two line feeds", "\n\n", {}},
        {"cr cr lf keeps one", "abc\r\r\n", {"abc\r"}},
        {"cr inside kept", "a\rb\n", {"a\rb"}},
        {"two lines", "one\ntwo\n", {"one", "two"}},
        {"unended line waits", "one\ntwo", {"one"}},
        {"exactly the limit", big + "\n", {big}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same bytes, whole and cut at every offset for the short inputs.
        for (size_t cut = 0; cut <= (c.input.size() < 32 ? c.input.size() : 0); ++cut) {
            McpLineReader reader;
            ASSERT_TRUE(reader.Append(c.input.data(), cut));
            ASSERT_TRUE(reader.Append(c.input.data() + cut, c.input.size() - cut));
            EXPECT_EQ(Drain(reader), c.lines);
        }
    }
}

TEST(McpLineReaderTest, OneByteOverTheLimitFailsAndDropsQueuedLines) {
    McpLineReader reader;
    std::string input = "queued\n" + std::string(kMcpMaxLineBytes + 1, 'x') + "\n";
    EXPECT_FALSE(reader.Append(input.data(), input.size()));
    EXPECT_FALSE(reader.PopLine().has_value());
    // The reader starts afresh afterwards.
    ASSERT_TRUE(reader.Append("next\n", 5));
    EXPECT_EQ(Drain(reader), std::vector<std::string>{"next"});
}

}  // namespace
}  // namespace corvane
