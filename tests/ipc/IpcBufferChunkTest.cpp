#include <gtest/gtest.h>

#include "ipc/IpcBuffer.h"
#include "ipc/IpcChunk.h"

namespace corvane {
namespace {

TEST(IpcBufferTest, Placeholder) {
    IpcBuffer b;
    b.AppendU32(5);
    EXPECT_EQ(b.size(), 4u);
}

}  // namespace
}  // namespace corvane
