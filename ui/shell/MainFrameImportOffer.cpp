// The main frame's offer to import from Fiddler Classic: a message bar shown
// after the root certificate was installed in this run, while no other bar
// is up and the user has not answered it before. Import (33612) opens the
// wizard from the offer; the close button counts as an answer.

// GridField before Result: g++ warns when an enumerator named Status comes
// after the Status alias.
#include "rules/GridField.h"

#include "platform/gui/WindowText.h"
#include "ui/shell/MainFrameImport.h"

#include "ui/shell/commands/gui/ShellCommands.h"
#include "ui/toolkit/ProfileStore.h"
#include "ui/toolkit/gui/FiddlerImportMessageBar.h"
#include "ui/transfer/FiddlerClassicLocator.h"

namespace corvane {
std::optional<int> ReadFiddlerImportOfferState(const IProfileStore& profile) {
    return profile.GetProfileInt(kFiddlerImportOfferSection, kFiddlerImportOfferEntry);
}

void WriteFiddlerImportOfferState(IProfileStore& profile, std::optional<int> next) {
    if (next) (void)profile.WriteProfileInt(kFiddlerImportOfferSection, kFiddlerImportOfferEntry, *next);
}

bool CMainFrame::FiddlerImportOfferShown() const { return fiddlerOfferBar_ && fiddlerOfferBar_->IsShown(); }

CFiddlerImportMessageBar* CMainFrame::FiddlerImportOfferBar() const { return fiddlerOfferBar_; }

bool CMainFrame::AnyMessageBarShown() const {
    return FiddlerImportOfferShown() || (undecryptedBar_ && undecryptedBar_->IsShown()) ||
           (serviceBar_ && serviceBar_->IsShown()) || (shellCommands_ && shellCommands_->BarShown());
}

bool CMainFrame::OfferFiddlerClassicImport() {
    if (shutDown_ || !shellCommands_ || fiddlerWizardOpen_) return true;
    LinuxFiddlerClassicLocatorPlatform platform;
    const FiddlerImportOfferCheck check{ReadFiddlerImportOfferState(UserProfile()),
                                        shellCommands_->RootCertificateInstalledThisRun(), AnyMessageBarShown()};
    if (!ShouldOfferFiddlerImport(check, platform)) return true;
    if (!fiddlerOfferBar_) fiddlerOfferBar_ = new CFiddlerImportMessageBar();
    if (!fiddlerOfferBar_->ShowOffer(this)) {
        // A bar that never became a window has no parent to delete it.
        if (!fiddlerOfferBar_->GetHandle()) {
            delete fiddlerOfferBar_;
            fiddlerOfferBar_ = nullptr;
        }
        return false;
    }
    PlaceMessageBar(fiddlerOfferBar_);
    Refresh();
    return true;
}

void CMainFrame::ImportFromFiddlerOffer() {
    // Only the offer's own button: the bar gives way to the wizard.
    if (!FiddlerImportOfferShown()) return;
    fiddlerOfferBar_->Hide();
    Layout();
    Refresh();
    (void)OpenFiddlerImportWizard(FiddlerImportOrigin::OfferBar);
}

bool CMainFrame::OnMessageBarButton(wxCommandEvent& event) {
    if (event.GetId() != kMessageBarCloseId) {
        if (event.GetId() != kFiddlerImportCommand || event.GetEventObject() != fiddlerOfferBar_) return false;
        RunCommand(kFiddlerImportCommand);
        return true;
    }
    // The bar has hidden itself already.
    if (fiddlerOfferBar_ && event.GetEventObject() == fiddlerOfferBar_) {
        WriteFiddlerImportOfferState(UserProfile(),
                                     FiddlerImportOfferStateAfterDismiss(ReadFiddlerImportOfferState(UserProfile())));
        Layout();
        return true;
    }
    // Another bar closed: the bar that gave way to it, or the offer, may take its place.
    event.Skip();
    ReturnBarsThatGaveWay();
    return true;
}

void CMainFrame::ApplyThemeToFiddlerImportOffer() {
    if (!FiddlerImportOfferShown()) return;
    fiddlerOfferBar_->ApplyThemeColors();
    fiddlerOfferBar_->SetMarkup(gui::WindowText(MessageMarkupToPango(fiddlerOfferBar_->GetMarkup())));
    fiddlerOfferBar_->Refresh();
}

}  // namespace corvane
