#include "platform/capturekit/PFHeader.h"

#include <gtest/gtest.h>

namespace corvane::kit::ProtocolFilters {
namespace {

TEST(PFHeaderTest, ParsesUpToTheFirstEmptyLineWithEitherLineEnd) {
    PFHeader h;
    ASSERT_TRUE(h.parse("Host: a.example\r\nX-Two:  2 \nAccept: */*\r\n\r\nnot: parsed\r\n"));
    ASSERT_EQ(h.size(), 3u);
    EXPECT_EQ(h.findFirstField("HOST")->value, "a.example");
    EXPECT_EQ(h.findFirstField("x-two")->value, "2");
    EXPECT_EQ(h.findFirstField("not"), nullptr);
}

TEST(PFHeaderTest, PseudoHeadersKeepTheirLeadingColon) {
    PFHeader h;
    ASSERT_TRUE(h.parse(":status: 200\r\ncontent-type: text/plain\r\n"));
    EXPECT_EQ(h.fields()[0].name, ":status");
    EXPECT_EQ(h.fields()[0].value, "200");
}

TEST(PFHeaderTest, MalformedBlocksAreRefusedWhole) {
    PFHeader h;
    EXPECT_FALSE(h.parse("Good: 1\r\nno colon here\r\n"));
    EXPECT_EQ(h.size(), 0u);
    EXPECT_FALSE(h.parse(": empty name\r\n"));
}

TEST(PFHeaderTest, EditsAndWritesBackInOrder) {
    PFHeader h;
    ASSERT_TRUE(h.parse("A: 1\r\nB: 2\r\na: 3\r\n"));
    EXPECT_TRUE(h.removeFields("A"));
    EXPECT_FALSE(h.removeFields("A"));
    h.addField(":status", "204", /*atStart=*/true);
    h.setValue("b", "two");
    h.setValue("C", "3");
    EXPECT_EQ(h.toString(), ":status: 204\r\nB: two\r\nC: 3\r\n");
    h.clear();
    EXPECT_EQ(h.toString(), "");
}

}  // namespace
}  // namespace corvane::kit::ProtocolFilters
