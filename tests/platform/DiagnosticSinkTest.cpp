#include "platform/base/DiagnosticSink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

class RecordingSink final : public DiagnosticSink {
public:
    bool enabled = true;
    std::vector<std::string> lines;
    bool IsEnabled() override { return enabled; }
    void Append(std::string_view text) override { lines.emplace_back(text); }
};

TEST(DiagnosticSinkTest, MessagesGoToTheInstalledSinkFormattedAndCut) {
    RecordingSink sink;
    ScopedDiagnosticSink scope(sink);
    LogDiagnostic("port=%u, host=%s", 8866u, "example.test");
    std::string longText(3000, 'x');
    LogDiagnostic("%s", longText.c_str());
    ASSERT_EQ(sink.lines.size(), 2u);
    EXPECT_EQ(sink.lines[0], "port=8866, host=example.test");
    EXPECT_EQ(sink.lines[1], std::string(kMaxDiagnosticMessage, 'x'));
}

TEST(DiagnosticSinkTest, SwitchedOffSinkGetsNothing) {
    RecordingSink sink;
    sink.enabled = false;
    ScopedDiagnosticSink scope(sink);
    LogDiagnostic("hidden");
    EXPECT_TRUE(sink.lines.empty());
}

TEST(DiagnosticSinkTest, ScopeRestoresTheEarlierSinkAndNoSinkLosesQuietly) {
    RecordingSink outer, inner;
    DiagnosticSink* before = InstallDiagnosticSink(nullptr);
    LogDiagnostic("nowhere");  // no sink: neither a crash nor a line anywhere
    {
        ScopedDiagnosticSink first(outer);
        {
            ScopedDiagnosticSink second(inner);
            EXPECT_EQ(second.previous(), &outer);
            LogDiagnostic("inner");
        }
        LogDiagnostic("outer");
    }
    EXPECT_EQ(InstalledDiagnosticSink(), nullptr);
    InstallDiagnosticSink(before);
    EXPECT_EQ(inner.lines, std::vector<std::string>{"inner"});
    EXPECT_EQ(outer.lines, std::vector<std::string>{"outer"});
}

}  // namespace
}  // namespace corvane
