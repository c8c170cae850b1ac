#pragma once
// The main frame's import with rules while it waits for the service: the
// pending commit, the wizard to tell, and which parts the plan carried. Only
// the frame's own files include it.

#include "ui/shell/MainFrame.h"
#include "ui/shell/commands/RulesCommands.h"
#include "ui/transfer/FiddlerImportOffer.h"
#include "ui/transfer/PendingImport.h"

namespace corvane {

// The Fiddler Classic offer's stored answer in the user's profile, and a
// changed answer written there (nothing when `next` is empty).
std::optional<int> ReadFiddlerImportOfferState(const IProfileStore& profile);
void WriteFiddlerImportOfferState(IProfileStore& profile, std::optional<int> next);

// The commit publishes through the frame's rules publishing, checked against
// the revision pair the plan was made from.
class FramePublishingCatalogSink final : public ImportCatalogSink {
public:
    explicit FramePublishingCatalogSink(CatalogPublishing& publishing) : publishing_(publishing) {}
    RulesPublishResult ReplaceCatalog(const RulesCatalog& replacement, PublishKind kind, bool raiseGeneration,
                                      uint64_t expectedRevision, uint64_t expectedGeneration) override {
        return publishing_.ReplaceCatalog(replacement, kind, raiseGeneration, expectedRevision, expectedGeneration);
    }

private:
    CatalogPublishing& publishing_;
};

struct CMainFrame::ImportCommit {
    explicit ImportCommit(CatalogPublishing& publishing) : sink(publishing), pending(sink) {}
    FramePublishingCatalogSink sink;
    PendingImport pending;
    // Told once the commit has ended; null once its window has closed.
    CFiddlerClassicImportDlg* wizard = nullptr;
    ImportParts parts;
    // The publisher answers the commit's own send before Commit returns;
    // Commit feeds that answer to the pending import itself.
    bool committing = false;
};

}  // namespace corvane
