#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "ipc/IpcCodec.h"
#include "ipc/IpcController.h"
#include "ipc/IpcTestSupport.h"
#include "tools/ToolsFixtures.h"
#include "ui/tools/core/SettingsDocumentSend.h"

namespace corvane {
namespace {

uint32_t U32At(const IpcBuffer& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
uint64_t U64At(const IpcBuffer& b, size_t at) {
    uint64_t v;
    std::memcpy(&v, b.data() + at, 8);
    return v;
}

// The bytes, field by field, and what the service makes of them: the same
// decoder and catalog reader its settings observer runs.
TEST(SettingsDocument, GoldenBytes) {
    struct Case {
        const char* name;
        uint32_t persist, kind;
        uint64_t sequence;
    } cases[] = {{"apply, persist", 1, kSettingsDocumentApply, 7}, {"state query", 0, kSettingsDocumentStateQuery, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RulesCatalog catalog = test::TwoProfileCatalog();
        IpcBuffer doc;
        ASSERT_TRUE(WriteSettingsDocument(catalog, doc, c.persist, c.kind, c.sequence));
        const std::string xml = catalog.ToXmlText();
        const size_t n = xml.size();
        ASSERT_EQ(doc.size(), n + 36);
        EXPECT_EQ(U32At(doc, 0), n);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(doc.data()) + 4, n), xml);
        EXPECT_EQ(U32At(doc, 4 + n), c.persist);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(doc.data()) + 8 + n, 4), "HSPQ");
        EXPECT_EQ(U32At(doc, 12 + n), 1u);
        EXPECT_EQ(U32At(doc, 16 + n), c.kind);
        EXPECT_EQ(U64At(doc, 20 + n), c.sequence);
        EXPECT_EQ(U64At(doc, 28 + n), 5u);

        auto decoded = DecodeSettingsDocument(doc.data(), doc.size());
        ASSERT_TRUE(decoded.ok());
        EXPECT_EQ(decoded.value.Persist, c.persist);
        EXPECT_TRUE(decoded.value.Block.Present);
        EXPECT_EQ(decoded.value.Block.Kind, c.kind);
        EXPECT_EQ(decoded.value.Block.RequestSequence, c.sequence);
        RulesCatalog carried;
        ASSERT_TRUE(carried.LoadFromXmlText(decoded.value.Xml));
        EXPECT_EQ(decoded.value.Block.RequestedRevision, carried.CatalogRevision);
        EXPECT_EQ(carried.Profiles, catalog.Profiles);
        EXPECT_EQ(carried.ActiveId, catalog.ActiveId);
        EXPECT_EQ(carried.ActiveGeneration, catalog.ActiveGeneration);
    }
}

// A rule deleted after the highest id was handed out leaves its id unused:
// writing the document must not make the next new rule take it again.
TEST(SettingsDocument, WritingKeepsRuleIdCountersGrowing) {
    RulesCatalog catalog = test::TwoProfileCatalog();
    catalog.NextRuleId(RuleKind::HttpFilter) = 10;  // ids 4 to 9 were used and deleted
    IpcBuffer doc;
    ASSERT_TRUE(WriteSettingsDocument(catalog, doc, 1, kSettingsDocumentApply, 1));
    EXPECT_EQ(catalog.NextRuleId(RuleKind::HttpFilter), 10);
    EXPECT_EQ(catalog.NextRuleId(RuleKind::AutoResponder), 2);
}

class DrainingObserver final : public IIPCObserver {
public:
    void OnMessage(IpcBuffer&) override { ++count; }
    std::atomic<int> count{0};
};

// The settings queue takes a document of exactly 16 MiB and refuses one byte
// more; a catalog whose saved requests push it past the limit never leaves.
TEST(SettingsDocument, SixteenMebibyteLimit) {
    test::IpcFolderFixture folder;
    IPCControllerServer server;
    ASSERT_TRUE(server.Create(folder.place));
    DrainingObserver drain;
    server.StartObserver(kIpcSettingsChannel, drain);
    IPCControllerClient desktop;
    ASSERT_TRUE(desktop.Connect(folder.place));
    IpcSettingsDocumentQueue queue(desktop);

    constexpr size_t kLimit = 16u * 1024 * 1024;
    RulesCatalog catalog = test::TwoProfileCatalog();
    catalog.ComposerRequest.Content.clear();
    IpcBuffer probe;
    ASSERT_TRUE(WriteSettingsDocument(catalog, probe, 1, kSettingsDocumentApply, 1));
    catalog.ComposerRequest.Content.assign(kLimit - probe.size(), 'a');
    IpcBuffer exact;
    ASSERT_TRUE(WriteSettingsDocument(catalog, exact, 1, kSettingsDocumentApply, 2));
    ASSERT_EQ(exact.size(), kLimit);
    EXPECT_TRUE(queue.QueueSettingsDocument(exact));

    catalog.ComposerRequest.Content.push_back('a');
    IpcBuffer over;
    ASSERT_TRUE(WriteSettingsDocument(catalog, over, 1, kSettingsDocumentApply, 3));
    ASSERT_EQ(over.size(), kLimit + 1);
    EXPECT_FALSE(queue.QueueSettingsDocument(over));

    // The reader lets the writer move the queued document on; the disconnect
    // waits for it to leave.
    desktop.Disconnect();
    server.Close();
}

}  // namespace
}  // namespace corvane
