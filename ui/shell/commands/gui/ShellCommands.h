#pragma once
// The frame's application commands: help pages, About, the update check and
// its bar and popup, the certificate install, feedback, shared logs, the
// guided introduction, the settings files, the profile selector, copy, save
// and compare, and the quick rules. The frame hands in what they need (its
// hooks, the store, the prompts); the ribbon and the menus route command ids
// to HandleCommand and ask UpdateCommand for the enabled state and text.

#include <wx/event.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/model/HttpTransaction.h"
#include "ui/shell/commands/CopyCommands.h"
#include "ui/shell/commands/QuickRuleFactory.h"
#include "ui/shell/commands/RulesCommands.h"
#include "ui/shell/commands/WebCommands.h"

class wxFrame;
class wxMenuBar;
class wxWindow;

namespace corvane {

class CThemedMessageBar;
class IProfileStore;
class Registry;
class RulesStore;
class TransactionStore;
class UiDispatcher;
struct HttpTransaction;
struct TransactionRecord;
namespace gui { class Prompts; }

enum ShellCommandId : int {
    kCmdAbout = 57664,
    kCmdCheckForUpdates = 33380,
    kCmdInstallRootCertificate = 33376,
    kCmdInstallCertificateBar = 33434,
    kCmdFeedbackBarYes = 33322,
    kCmdFeedbackBarNo = 33323,
    kCmdSurveyBarYes = 33324,
    kCmdSurveyBarNo = 33325,
    kCmdShareLogs = 33425,
    kCmdOpenSharedLogs = 33426,
    kCmdGuidedIntroduction = 33373,
    kCmdDownloadPage = 166,
    // The ribbon's Compare and Save Content buttons.
    kCmdCompareTransactions = 33424,
    kCmdSaveContent = 33429,
};

// The message bar buttons these commands answer for.
inline constexpr int kShellBarCommands[] = {kCmdInstallCertificateBar, kCmdDownloadPage,  kCmdFeedbackBarYes,
                                            kCmdFeedbackBarNo,         kCmdSurveyBarYes, kCmdSurveyBarNo};

// The slot the rule panes fill: until then the quick rules are greyed.
class RuleEditorSlot {
public:
    virtual ~RuleEditorSlot() = default;
    virtual void BeginNewRule(const QuickRuleBuild& rule, const RuleEditRequest& request) = 0;
    virtual void OpenCaptureOnlyRuleEditor(const HttpFilterRule& rule, const RuleEditRequest& request) = 0;
    virtual std::optional<RuleListPaneState> ListPaneState(RuleKind kind) const {
        (void)kind;
        return std::nullopt;
    }
};

// The views' picture decoder: puts a picture body on the clipboard, false
// when it is not a picture it can decode. Until the views connect it, a
// picture body is copied as text only when it is text (an SVG).
using PictureClipboardSlot = std::function<bool(const TransactionMessage& side)>;

// What the frame lends the commands.
struct ShellCommandHooks {
    wxFrame* frame = nullptr;
    gui::Prompts* prompts = nullptr;
    IProfileStore* profile = nullptr;
    // Without a profile: the program's profile in this registry.
    Registry* registry = nullptr;
    RulesStore* rules = nullptr;
    UiDispatcher* dispatcher = nullptr;
    TransactionStore* store = nullptr;
    // The active grid's selected records in their order.
    std::function<std::vector<TransactionRecord*>()> selected;
    std::function<void(TransactionList&)> replaceSession;
    std::function<void(uint32_t command)> engineCommand;
    std::function<bool()> sendRulesCatalog;
    std::function<void()> resetInterface;
    std::function<void()> afterCatalogAccepted;
    std::function<void()> updateProfileMenu;
    // The frame's message bar area (a bar is inserted at its top).
    std::function<void(wxWindow* bar)> placeBar;
    // A bar the frame shows itself: while it is up these commands show none.
    std::function<bool()> frameBarShown;
    // The frame's own start-up bar, asked for when the install-certificate
    // bar is not needed or an install has just put the certificate in place.
    std::function<void()> offerStartupBar;
    // Publishing: the rules exchange in the program.
    CatalogPublishing* publishing = nullptr;
    // Outside programs and checks; tests put stand-ins here.
    std::function<bool()> rootCertificateInStore;
    bool* rootCertificatePresent = nullptr;
    std::string compareProgram;  // empty: looked up from the setting
    std::string programFolder;   // where the local help documents lie
};

class CShellCommands final : public RulesCommandHost, public WebCommandHost, public RootCertificateHost {
public:
    CShellCommands(ShellCommandHooks hooks, std::unique_ptr<WebClient> client);
    ~CShellCommands() override;

    // Routes a command; false for an id that is not one of these.
    bool HandleCommand(int commandId);
    struct CommandState {
        bool Enabled = true;
        std::optional<std::string> Text;
    };
    std::optional<CommandState> UpdateCommand(int commandId) const;

    // Menus of these commands on the frame's menu bar, routed to this object.
    void AttachMenus(wxMenuBar* bar);
    int MenuIdOf(int commandId) const;

    // The automatic check of the start-up timer.
    void StartAutomaticUpdateCheck();
    // The publisher's results through the frame.
    void OnPublishResult(const RulesPublishResult& result) { rulesCommands_.OnPublishResult(result); }
    RulesCommands& Rules() { return rulesCommands_; }
    // Selector item n (from 1).
    void OnProfileSelectorItem(int parameter);
    // The feedback bar once per run; true when shown.
    bool OfferFeedbackBar();
    // The start-up bars: the install-certificate bar while the certificate
    // file was missing at start, then a minute later the feedback or the
    // survey bar (ChooseLaterBar).
    void ShowStartupBar(bool firstRun);
    void OfferLaterBar(bool firstRun);
    // The welcome wizard, modeless; `onClosed` runs once it is closed (the
    // frame lets capture go on then). Its install step is the certificate
    // install, waiting for the service's store.
    void ShowFirstRunWizard(std::function<void()> onClosed);
    wxWindow* FirstRunWizard() const;

    void SetRuleEditorSlot(RuleEditorSlot* slot) { editorSlot_ = slot; }
    // The rules profiles dialog (33610), which the rule panes bring.
    void SetProfilesDialogSlot(std::function<void()> slot) { profilesDialogSlot_ = std::move(slot); }
    // The text of the cell a row's right click landed on: the copy-cell
    // command copies it.
    void NoteClickedCell(std::string text) { clickedCell_ = std::move(text); }
    void SetPictureClipboardSlot(PictureClipboardSlot slot) { pictureSlot_ = std::move(slot); }
    void SetSampleSender(SampleRequestSender* sender) { sampleSender_ = sender ? sender : &recordedSamples_; }
    // The same with a sender these commands keep until they end.
    void SetSampleSender(std::unique_ptr<SampleRequestSender> sender) {
        ownedSampleSender_ = std::move(sender);
        SetSampleSender(ownedSampleSender_.get());
    }
    const RecordingSampleSender& RecordedSamples() const { return recordedSamples_; }
    SampleRequestSender& SampleSender() const { return *sampleSender_; }
    HighlightTarget& Highlight() { return highlight_; }
    const std::string& CompareFolderPath() const { return compareFolderPath_; }
    bool UpdateBarShown() const { return updateBar_ != nullptr && barKind_ == BarKind::Update; }
    CThemedMessageBar* Bar() const { return updateBar_; }
    bool BarShown() const { return barKind_ != BarKind::None; }
    // The bar shown asks the user something (the feedback or survey
    // question): what the user must act on does not wait behind it.
    bool QuestionShown() const { return barKind_ == BarKind::Feedback || barKind_ == BarKind::Survey; }
    // Closes the bar these commands show, if any (another bar may follow).
    void CloseBar() { HideBar(); }
    // A bar the user must act on comes: the bar shown here only informs and
    // gives way. The update and the certificate bars come back with
    // ShowBarThatGaveWay once that bar has gone; a question does not.
    void GiveWay();
    // The bar that gave way, again, while it still has something to say;
    // true when it shows.
    bool ShowBarThatGaveWay();
    bool RootCertificateInstalledThisRun() const { return rootInstall_.InstalledThisRun(); }
    bool RootCertificateInstallInProgress() const { return rootInstall_.InProgress(); }
    // The theme switch: the shown bar takes the new colours and stays.
    void ApplyTheme();
    // Closes the exit's business: transfers cancelled, workers joined, the
    // compare files removed.
    void Shutdown();

    // RulesCommandHost.
    void SendEngineCommand(uint32_t command) override;
    void ResetInterface() override;
    void AfterCatalogAccepted(const RulesPublishResult& result) override;
    void UpdateRulesProfileMenu() override;
    // WebCommandHost.
    bool OfferUpdateBar() override;
    void ShowUpdatePopup(const std::string& text) override;
    // RootCertificateHost.
    void SendRulesCatalog() override;
    void ShowFirstInstallBox() override;
    void StartSamples() override;

    static const char* NotConfiguredText();

private:
    enum class BarKind { None, Update, Feedback, Survey, Certificate };
    bool ShowBar(BarKind kind, const std::vector<int>& buttons);
    static std::string MarkupFor(BarKind kind);
    void HideBar();
    void OnMenu(wxCommandEvent& event);
    void OnMenuUpdate(wxUpdateUIEvent& event);
    void OpenHelp(int commandId);
    void InstallRootCertificate();
    void AskMissedFeatures();
    void ShareLogs();
    void OpenSharedLogs();
    void GuidedIntroduction();
    void CopyField(int commandId);
    void CopyHeaders();
    void CopyMessageContent(int side);
    void SaveBody(int side);
    void Compare(int mode);
    // diff, unlike a window program, answers on its output.
    static bool IsTextCompareProgram(const std::string& program);
    void ShowTextDifference(const std::string& program, const std::string& first, const std::string& second);
    void QuickRule(int commandId);
    TransactionRecord* FirstSelected() const;

    static ShellCommandHooks WithProfile(ShellCommandHooks hooks, std::unique_ptr<IProfileStore>& owned);

    std::unique_ptr<IProfileStore> ownedProfile_;
    ShellCommandHooks hooks_;
    std::unique_ptr<WebClient> client_;
    WebAddresses addresses_;
    WebWorkers workers_;
    UpdateCheck updateCheck_;
    RulesCommands rulesCommands_;
    RootCertificateInstall rootInstall_;
    bool rootFlagFallback_ = true;
    RecordingSampleSender recordedSamples_;
    std::unique_ptr<SampleRequestSender> ownedSampleSender_;
    std::function<void()> profilesDialogSlot_;
    std::optional<std::string> clickedCell_;
    SampleRequestSender* sampleSender_ = &recordedSamples_;
    RuleEditorSlot* editorSlot_ = nullptr;
    PictureClipboardSlot pictureSlot_;
    HighlightTarget highlight_;
    CompareFolder compareFolder_;
    std::string compareFolderPath_;
    CThemedMessageBar* updateBar_ = nullptr;  // owned by wx
    BarKind barKind_ = BarKind::None;
    BarKind barThatGaveWay_ = BarKind::None;
    bool feedbackOffered_ = false;
    bool laterBarOffered_ = false;
    uint64_t laterBarTimer_ = 0;
    std::shared_ptr<CShellCommands*> alive_;
    wxWindow* wizard_ = nullptr;  // owned by wx while shown
    std::map<int, int> menuIds_;  // command id -> menu id
    std::map<int, int> commandOfMenu_;
    bool shutDown_ = false;
};

}  // namespace corvane
