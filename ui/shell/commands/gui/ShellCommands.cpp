#include "ui/shell/commands/gui/ShellCommands.h"

#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/utils.h>

#include <sys/stat.h>

#include "platform/gui/WindowText.h"
#include "platform/base/DiagnosticSink.h"
#include "platform/gui/Prompts.h"
#include "platform/process/RunProgram.h"
#include "platform/text/WindowText.h"
#include "rules/SettingsStorage.h"
#include "ui/model/CharsetDecoding.h"
#include "ui/model/HttpText.h"
#include "ui/views/core/ImageProbe.h"
#include "ui/model/SessionFile.h"
#include "ui/model/TransactionRecord.h"
#include "ui/model/capture/TransactionStore.h"
#include "ui/model/capture/UiDispatcher.h"
#include "ui/shell/commands/gui/AppDialogs.h"
#include "ui/shell/commands/gui/FirstRunDlg.h"
#include "ui/shell/core/CommandTable.h"
#include "ui/tools/core/RulesStore.h"
#include "ui/toolkit/AppHelpers.h"
#include "ui/toolkit/AppTheme.h"
#include "ui/toolkit/CompareTool.h"
#include "ui/toolkit/MessageBarModel.h"
#include "ui/toolkit/ProfileStore.h"
#include "ui/toolkit/ShellHelpers.h"
#include "platform/registry/Registry.h"
#include "ui/toolkit/gui/ThemedMessageBar.h"

namespace corvane {
namespace {

// Menu ids of these commands start here, clear of the frame's own.
constexpr int kMenuIdBase = 21000;
constexpr char kAskMissedFeatures[] = "AskMissedFeatures";
constexpr char kSurveyShown[] = "SurveyShown";

const int kHelpCommands[] = {166, 32855, 32856, 32857, 32858, 32892, 33371, 33372, 33374};

bool IsHelpCommand(int id) {
    for (int h : kHelpCommands)
        if (h == id) return true;
    return false;
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

ShellCommandHooks CShellCommands::WithProfile(ShellCommandHooks hooks, std::unique_ptr<IProfileStore>& owned) {
    if (!hooks.profile && hooks.registry) {
        owned = std::make_unique<RegistryProfileStore>(std::shared_ptr<Registry>(hooks.registry, [](Registry*) {}));
        hooks.profile = owned.get();
    }
    return hooks;
}

CShellCommands::CShellCommands(ShellCommandHooks hooks, std::unique_ptr<WebClient> client)
    : hooks_(WithProfile(std::move(hooks), ownedProfile_)),
      client_(std::move(client)),
      addresses_(hooks_.profile ? ReadWebAddresses(*hooks_.profile) : WebAddresses{}),
      workers_(*hooks_.dispatcher),
      updateCheck_(*hooks_.profile, workers_, *client_, *this, addresses_.Service, GetUiFileVersion()),
      rulesCommands_(*hooks_.rules, *hooks_.publishing, *this, *hooks_.prompts,
                     [this] { return hooks_.sendRulesCatalog ? hooks_.sendRulesCatalog() : false; }),
      rootInstall_(*hooks_.dispatcher, *this,
                   hooks_.rootCertificateInStore ? hooks_.rootCertificateInStore : std::function<bool()>(RootCertificateInServiceStore),
                   hooks_.rootCertificatePresent ? *hooks_.rootCertificatePresent : rootFlagFallback_),
      alive_(std::make_shared<CShellCommands*>(this)) {}

CShellCommands::~CShellCommands() { Shutdown(); }

void CShellCommands::Shutdown() {
    if (shutDown_) return;
    shutDown_ = true;
    *alive_ = nullptr;
    if (laterBarTimer_ != 0) hooks_.dispatcher->CancelTimer(laterBarTimer_);
    workers_.Shutdown();
    compareFolder_.Remove();
}

const char* CShellCommands::NotConfiguredText() {
    return "This feature needs the address of the Corvane web site or web service, which is not configured. "
           "See docs/commands.md (Application commands and dialogs) for the settings WebServiceUrl, WebSiteUrl and "
           "BookingUrl.";
}

// ---- Routing ----

bool CShellCommands::HandleCommand(int id) {
    if (IsHelpCommand(id)) {
        OpenHelp(id);
        return true;
    }
    if (IsQuickRuleCommand(id)) {
        QuickRule(id);
        return true;
    }
    switch (id) {
        case kCmdAbout: {
            CAboutDlg about(hooks_.frame);
            about.ShowModal();
            return true;
        }
        case kCmdCheckForUpdates: updateCheck_.StartUpdateCheck(true, LocalDayOfYear()); return true;
        case kCmdInstallRootCertificate:
        case kCmdInstallCertificateBar: InstallRootCertificate(); return true;
        case kCmdFeedbackBarYes:
            HideBar();
            AskMissedFeatures();
            return true;
        case kCmdFeedbackBarNo:
            HideBar();
            if (hooks_.profile) (void)hooks_.profile->WriteProfileInt("", kAskMissedFeatures, 1);
            return true;
        case kCmdSurveyBarYes:
        case kCmdSurveyBarNo:
            HideBar();
            if (id == kCmdSurveyBarYes) {
                if (addresses_.Site.empty())
                    hooks_.prompts->ShowError(NotConfiguredText());
                else
                    (void)ShellOpenOrSay(*hooks_.prompts, addresses_.Site + "/survey");
            }
            if (hooks_.profile) (void)hooks_.profile->WriteProfileInt("", kSurveyShown, 1);
            return true;
        case kCmdShareLogs: ShareLogs(); return true;
        case kCmdOpenSharedLogs: OpenSharedLogs(); return true;
        case kCmdGuidedIntroduction: GuidedIntroduction(); return true;
        case kCmdExportSettings: rulesCommands_.ExportSettings(); return true;
        case kCmdImportSettings: rulesCommands_.ImportSettings(); return true;
        case kCmdResetSettings: rulesCommands_.ResetSettings(); return true;
        case kCmdCopyUrls:
        case kCmdCopyContentTypes:
        case kCmdCopyHosts:
        case kCmdCopyIpAddresses: CopyField(id); return true;
        case kCmdCopyHeaders: CopyHeaders(); return true;
        case kCmdCopyCell:
            if (clickedCell_) (void)hooks_.prompts->CopyText(*clickedCell_);
            return true;
        case kCmdManageProfiles:
            if (profilesDialogSlot_) profilesDialogSlot_();
            return true;
        case kCmdCopyRequestBody: CopyMessageContent(0); return true;
        case kCmdCopyResponseBody: CopyMessageContent(1); return true;
        case kCmdSaveRequestBody: SaveBody(0); return true;
        case kCmdSaveResponseBody: SaveBody(1); return true;
        // The ribbon's Compare puts the two exchanges' headers side by side.
        case kCmdCompareTransactions:
        case kCmdCompareHeaders: Compare(0); return true;
        case kCmdCompareBodies: Compare(1); return true;
        case kCmdSaveContent: SaveBody(1); return true;
        default: return false;
    }
}

std::optional<CShellCommands::CommandState> CShellCommands::UpdateCommand(int id) const {
    CommandState state;
    if (IsQuickRuleCommand(id)) {
        const QuickMenuItem item = QuickRuleMenuItem(id, FirstSelected(), highlight_);
        state.Text = item.Text;
        // Until the rule panes exist there is no editor to hand a rule to.
        state.Enabled = item.Enabled && editorSlot_ != nullptr;
        return state;
    }
    const size_t selected = hooks_.selected ? hooks_.selected().size() : 0;
    switch (id) {
        case kCmdCopyUrls:
        case kCmdCopyContentTypes:
        case kCmdCopyHosts:
        case kCmdCopyIpAddresses:
        case kCmdCopyHeaders: state.Enabled = selected > 0; return state;
        case kCmdSaveRequestBody:
        case kCmdSaveResponseBody:
        case kCmdSaveContent: {
            const TransactionRecord* r = FirstSelected();
            const TransactionMessage* side =
                r ? (id == kCmdSaveRequestBody ? &r->Request : &r->Response) : nullptr;
            state.Enabled = side && !side->Blocks.empty();
            return state;
        }
        case kCmdCompareHeaders:
        case kCmdCompareBodies:
        case kCmdCompareTransactions: state.Enabled = CanCompare(selected, selected); return state;
        case kCmdCopyRequestBody:
        case kCmdCopyResponseBody: {
            const TransactionRecord* r = FirstSelected();
            const TransactionMessage* side = r ? (id == kCmdCopyRequestBody ? &r->Request : &r->Response) : nullptr;
            // A body kept as received is copied decoded; whether that is
            // text is known only once it is decoded, on the press.
            const bool kept = r && (id == kCmdCopyRequestBody ? r->RequestDecodingFailed : r->ResponseDecodingFailed);
            state.Enabled = side && (side->IsTextBody() || (kept && side->PayloadBytes > 0) ||
                                     (pictureSlot_ && IsViewableImageType(side->HeaderText)));
            return state;
        }
        case kCmdInstallRootCertificate: state.Enabled = !rootInstall_.InProgress(); return state;
        case kCmdCopyCell: state.Enabled = clickedCell_.has_value(); return state;
        // The profiles dialog belongs to the rule panes; greyed until they connect it.
        case kCmdManageProfiles: state.Enabled = static_cast<bool>(profilesDialogSlot_); return state;
        default: break;
    }
    if (IsHelpCommand(id) || id == kCmdAbout || id == kCmdCheckForUpdates || id == kCmdShareLogs ||
        id == kCmdOpenSharedLogs || id == kCmdGuidedIntroduction || id == kCmdExportSettings ||
        id == kCmdImportSettings || id == kCmdResetSettings)
        return state;
    // The bars' buttons answer whenever their bar is up.
    for (int bar : kShellBarCommands)
        if (id == bar) return state;
    return std::nullopt;
}

void CShellCommands::AttachMenus(wxMenuBar* bar) {
    if (!bar || !hooks_.frame) return;
    int next = kMenuIdBase;
    const auto add = [&](wxMenu* menu, int command, const char* text) {
        menuIds_[command] = next;
        commandOfMenu_[next] = command;
        menu->Append(next++, wxString::FromUTF8(text));
    };
    auto* copy = new wxMenu();
    add(copy, kCmdCopyUrls, "Copy &URLs");
    add(copy, kCmdCopyHosts, "Copy &Hosts");
    add(copy, kCmdCopyIpAddresses, "Copy &IP Addresses");
    add(copy, kCmdCopyContentTypes, "Copy Content &Types");
    add(copy, kCmdCopyHeaders, "Copy &Headers");
    add(copy, kCmdCopyRequestBody, "Copy Request B&ody");
    add(copy, kCmdCopyResponseBody, "Copy Response Bod&y");
    copy->AppendSeparator();
    add(copy, kCmdSaveRequestBody, "Save &Request Body...");
    add(copy, kCmdSaveResponseBody, "Save Res&ponse Body...");
    copy->AppendSeparator();
    add(copy, kCmdCompareHeaders, "Compare Hea&ders");
    add(copy, kCmdCompareBodies, "Compare &Bodies");
    auto* rules = new wxMenu();
    for (int id : {kCmdFilterApplication, kCmdFilterUrlSchemeHost, kCmdFilterUrlPath, kCmdFilterMethod,
                   kCmdFilterIpAddress, kCmdNewFilterRule, kCmdCaptureOnlyApplication, kCmdHighlightDomain,
                   kCmdHighlightDuration, kCmdRespond200, kCmdRedirectTo8080, kCmdHeadersCors})
        add(rules, id, QuickRuleMenuItem(id, nullptr, highlight_).Text.c_str());
    rules->AppendSeparator();
    add(rules, kCmdExportSettings, "&Export Settings...");
    add(rules, kCmdImportSettings, "&Import Settings...");
    add(rules, kCmdResetSettings, "&Reset Settings...");
    auto* help = new wxMenu();
    add(help, 32858, "&Manual");
    add(help, 33371, "&Support");
    add(help, kCmdGuidedIntroduction, "&Guided Introduction...");
    add(help, kCmdShareLogs, "S&hare Logs...");
    add(help, kCmdOpenSharedLogs, "&Open Shared Logs...");
    add(help, kCmdInstallRootCertificate, "&Install Root Certificate");
    add(help, kCmdCheckForUpdates, "Check for &Updates");
    add(help, kCmdAbout, "&About Corvane");
    bar->Append(copy, "C&opy");
    bar->Append(rules, "&Rules");
    bar->Append(help, "&Help");
    hooks_.frame->Bind(wxEVT_MENU, &CShellCommands::OnMenu, this, kMenuIdBase, next - 1);
    hooks_.frame->Bind(wxEVT_UPDATE_UI, &CShellCommands::OnMenuUpdate, this, kMenuIdBase, next - 1);
    hooks_.frame->Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) {
        if (!updateBar_ || e.GetEventObject() != updateBar_ || !HandleCommand(e.GetId())) e.Skip();
    });
}

int CShellCommands::MenuIdOf(int commandId) const {
    auto it = menuIds_.find(commandId);
    return it == menuIds_.end() ? wxID_NONE : it->second;
}

void CShellCommands::OnMenu(wxCommandEvent& event) {
    auto it = commandOfMenu_.find(event.GetId());
    if (it == commandOfMenu_.end() || !HandleCommand(it->second)) event.Skip();
}

void CShellCommands::OnMenuUpdate(wxUpdateUIEvent& event) {
    auto it = commandOfMenu_.find(event.GetId());
    if (it == commandOfMenu_.end()) return;
    const std::optional<CommandState> state = UpdateCommand(it->second);
    if (!state) return;
    event.Enable(state->Enabled);
    if (state->Text) event.SetText(gui::WindowText(*state->Text));
}

// ---- Help, updates and bars ----

void CShellCommands::OpenHelp(int id) {
    const HelpLink* link = FindHelpLink(id);
    if (!link) return;
    const std::string target = ResolveHelpTarget(*link, hooks_.programFolder, addresses_.Site, FileExists);
    if (target.empty()) {
        hooks_.prompts->ShowError(NotConfiguredText());
        return;
    }
    (void)ShellOpenOrSay(*hooks_.prompts, target);
}

void CShellCommands::StartAutomaticUpdateCheck() { updateCheck_.StartUpdateCheck(false, LocalDayOfYear()); }

std::string CShellCommands::MarkupFor(BarKind kind) {
    switch (kind) {
        case BarKind::Update: return FormatUpdateBarMarkup(GetAppTheme());
        case BarKind::Certificate: return BuildInstallSslMarkup(GetAppTheme());
        case BarKind::Feedback: return "Is Corvane missing something you need? Tell us in one minute.";
        case BarKind::Survey: return "Help shape Corvane: would you take a two-minute survey?";
        case BarKind::None: break;
    }
    return {};
}

void CShellCommands::ApplyTheme() {
    if (!updateBar_ || barKind_ == BarKind::None) return;
    updateBar_->ApplyThemeColors();
    updateBar_->SetMarkup(wxString::FromUTF8(MessageMarkupToPango(MarkupFor(barKind_))));
    updateBar_->Refresh();
}

bool CShellCommands::ShowBar(BarKind kind, const std::vector<int>& buttons) {
    const std::string markup = MarkupFor(kind);
    if (!hooks_.frame || barKind_ != BarKind::None || (hooks_.frameBarShown && hooks_.frameBarShown())) return false;
    std::vector<MessageBarButton> list;
    for (int id : buttons) {
        switch (id) {
            case kCmdDownloadPage: list.push_back({id, "Download", ""}); break;
            case kCmdFeedbackBarYes: list.push_back({id, "Tell us", ""}); break;
            case kCmdFeedbackBarNo: list.push_back({id, "No thanks", ""}); break;
            case kCmdSurveyBarYes: list.push_back({id, "Take the survey", ""}); break;
            case kCmdSurveyBarNo: list.push_back({id, "No thanks", ""}); break;
            case kCmdInstallCertificateBar: list.push_back({id, "Install Certificate", ""}); break;
            default: break;
        }
    }
    list.push_back({kMessageBarCloseId, "", "Close"});
    const bool created = updateBar_ != nullptr;
    if (!updateBar_) updateBar_ = new CThemedMessageBar();
    // The bar's action is its primary button; a refusal beside it is secondary.
    for (size_t i = 0; i < buttons.size(); ++i)
        updateBar_->SetButtonKind(buttons[i], i == 0 ? MessageBarButtonKind::Primary : MessageBarButtonKind::Secondary);
    if (!updateBar_->ShowBar(hooks_.frame, list, markup)) return false;
    if (!created)
        // The bar's close button hides it: then another bar may be offered.
        updateBar_->Bind(wxEVT_SHOW, [this](wxShowEvent& e) {
            if (!e.IsShown()) barKind_ = BarKind::None;
            e.Skip();
        });
    if (hooks_.placeBar) hooks_.placeBar(updateBar_);
    barKind_ = kind;
    return true;
}

void CShellCommands::HideBar() {
    if (updateBar_) {
        updateBar_->Hide();
        if (hooks_.frame) hooks_.frame->Layout();
    }
    barKind_ = BarKind::None;
}

void CShellCommands::GiveWay() {
    if (barKind_ == BarKind::Update || barKind_ == BarKind::Certificate) barThatGaveWay_ = barKind_;
    HideBar();
}

bool CShellCommands::ShowBarThatGaveWay() {
    const BarKind kind = barThatGaveWay_;
    if (kind == BarKind::None) return false;
    // The certificate installed meanwhile has nothing left to ask.
    if (kind == BarKind::Certificate &&
        (rootInstall_.InstalledThisRun() || (hooks_.rootCertificatePresent && *hooks_.rootCertificatePresent))) {
        barThatGaveWay_ = BarKind::None;
        return false;
    }
    if (!ShowBar(kind, kind == BarKind::Update ? std::vector<int>{kCmdDownloadPage}
                                               : std::vector<int>{kCmdInstallCertificateBar}))
        return false;
    barThatGaveWay_ = BarKind::None;
    return true;
}

bool CShellCommands::OfferUpdateBar() {
    if (addresses_.Site.empty() && addresses_.Service.empty()) return false;
    return ShowBar(BarKind::Update, {kCmdDownloadPage});
}

void CShellCommands::ShowUpdatePopup(const std::string& text) {
    new CUpdatePopup(hooks_.frame, *hooks_.dispatcher, text, [this](int item) {
        if (const int command = UpdatePopupItemCommand(item)) (void)HandleCommand(command);
    });
}

void CShellCommands::ShowStartupBar(bool firstRun) {
    // The flag was read as the program started. On a first start the service
    // starts beside it and may make its root certificate only after that
    // look; by the time the guide closes HTTPS is decrypted, so look again
    // before a bar says it is off.
    if (firstRun && hooks_.rootCertificatePresent && !*hooks_.rootCertificatePresent && RootCertificateFileExists())
        *hooks_.rootCertificatePresent = true;
    const bool rootPresent = hooks_.rootCertificatePresent ? *hooks_.rootCertificatePresent : true;
    if (!rootPresent)
        (void)ShowBar(BarKind::Certificate, {kCmdInstallCertificateBar});
    else if (hooks_.offerStartupBar)
        hooks_.offerStartupBar();
    std::weak_ptr<CShellCommands*> weak = alive_;
    laterBarTimer_ = hooks_.dispatcher->StartTimer(kLaterBarDelayMs, [weak, firstRun] {
        if (auto alive = weak.lock(); alive && *alive) {
            (*alive)->laterBarTimer_ = 0;
            (*alive)->OfferLaterBar(firstRun);
        }
    });
}

void CShellCommands::OfferLaterBar(bool firstRun) {
    if (laterBarOffered_ || !hooks_.profile) return;
    laterBarOffered_ = true;
    const bool barShown = barKind_ != BarKind::None || (hooks_.frameBarShown && hooks_.frameBarShown());
    const LaterBar bar = ChooseLaterBar(firstRun, barShown,
                                        hooks_.profile->GetProfileInt("", kAskMissedFeatures).value_or(0),
                                        hooks_.profile->GetProfileInt("", kSurveyShown).value_or(0));
    if (bar == LaterBar::Feedback)
        (void)OfferFeedbackBar();
    else if (bar == LaterBar::Survey)
        (void)ShowBar(BarKind::Survey, {kCmdSurveyBarYes, kCmdSurveyBarNo});
}

bool CShellCommands::OfferFeedbackBar() {
    if (feedbackOffered_ || !hooks_.profile) return false;
    if (hooks_.profile->GetProfileInt("", kAskMissedFeatures).value_or(0) != 0) return false;
    feedbackOffered_ = true;
    return ShowBar(BarKind::Feedback, {kCmdFeedbackBarYes, kCmdFeedbackBarNo});
}

// ---- Certificate ----

void CShellCommands::InstallRootCertificate() {
    const bool started = rootInstall_.InstallRootCertificate([this](bool ok, const std::string& error) {
        if (!ok) {
            hooks_.prompts->ShowError(error);
            return;
        }
        // The install bar has done its job; the start-up bar that follows
        // an install may take its place.
        if (barKind_ == BarKind::Certificate) HideBar();
        if (hooks_.offerStartupBar) hooks_.offerStartupBar();
    });
    if (!started) LogDiagnostic("Root certificate install already in progress.");
}

void CShellCommands::SendRulesCatalog() {
    if (hooks_.sendRulesCatalog) (void)hooks_.sendRulesCatalog();
}

void CShellCommands::ShowFirstInstallBox() {
    hooks_.prompts->ShowInfo(FirstInstallText(ServiceRunMode(), GetRootCertificateFilePath()));
}

void CShellCommands::StartSamples() {
    (void)StartSampleTraffic(workers_, *sampleSender_, addresses_.Service, GetAppUserAgent());
}

void CShellCommands::ShowFirstRunWizard(std::function<void()> onClosed) {
    if (wizard_) return;
    auto* wizard = new CFirstRunDlg(hooks_.frame, [this](std::function<void(bool, const std::string&)> done) {
        if (!rootInstall_.InstallRootCertificate([done](bool ok, const std::string& error) { done(ok, error); },
                                                 /*fromGuide=*/true))
            done(false, RootCertificateInstall::FailedText());
    });
    wizard_ = wizard;
    std::weak_ptr<CShellCommands*> weak = alive_;
    wizard->Bind(wxEVT_SHOW, [weak, wizard, onClosed](wxShowEvent& e) {
        e.Skip();
        if (e.IsShown()) return;
        // A frame that is closing takes the wizard with it and wants no call.
        auto alive = weak.lock();
        if (!alive || !*alive) return;
        (*alive)->wizard_ = nullptr;
        if (onClosed) onClosed();
        wizard->CallAfter([wizard] { wizard->Destroy(); });
    });
    wizard->Show();
}

wxWindow* CShellCommands::FirstRunWizard() const { return wizard_; }

// ---- Feedback, logs, introduction ----

void CShellCommands::AskMissedFeatures() {
    CMissedFeatures dialog(hooks_.frame);
    if (dialog.ShowModal() != wxID_OK) return;
    if (addresses_.Service.empty()) {
        hooks_.prompts->ShowError(NotConfiguredText());
        return;
    }
    SendFeedback(workers_, *client_, addresses_.Service, dialog.Description(), dialog.Email(), GetUiFileVersion());
    hooks_.prompts->ShowInfo("Thank you for your feedback!");
    if (hooks_.profile) (void)hooks_.profile->WriteProfileInt("", kAskMissedFeatures, 1);
}

void CShellCommands::ShareLogs() {
    // Without a web service there is nothing to consent to: say so first.
    if (addresses_.Service.empty()) {
        hooks_.prompts->ShowError(NotConfiguredText());
        return;
    }
    {
        CShareLogs dialog(hooks_.frame);
        if (dialog.ShowModal() != wxID_OK) return;
    }
    std::vector<const HttpTransaction*> records;
    if (hooks_.store)
        for (const auto& r : hooks_.store->Records()) records.push_back(r.get());
    std::string id;
    {
        wxBusyCursor wait;
        const std::string text = BuildSharedLogText(records);
        if (!ShareLogFits(text.size())) {
            hooks_.prompts->ShowInfo("The log is too large to share. Please delete some items and try again.");
            return;
        }
        id = UploadSharedLog(*client_, addresses_.Service, GetUiFileVersion(), text);
    }
    if (id.empty()) {
        hooks_.prompts->ShowInfo("The logs could not be shared. Please try again.");
        return;
    }
    CShareLogsDone done(hooks_.frame, *hooks_.prompts, id);
    done.ShowModal();
}

void CShellCommands::OpenSharedLogs() {
    // Nothing is asked, and nothing offered for replacing, when no web
    // service could answer.
    if (addresses_.Service.empty()) {
        hooks_.prompts->ShowError(NotConfiguredText());
        return;
    }
    if (hooks_.store && hooks_.store->size() > 0 &&
        !hooks_.prompts->AskOkCancel("The captured data will be replaced by the imported data. Continue?"))
        return;
    std::string id;
    {
        CShareLogsImport dialog(hooks_.frame);
        if (dialog.ShowModal() != wxID_OK) return;
        id = dialog.Id();
    }
    if (id.empty()) return;
    std::string text;
    {
        wxBusyCursor wait;
        text = DownloadSharedLog(*client_, addresses_.Service, GetUiFileVersion(), id);
    }
    if (text.empty()) {
        hooks_.prompts->ShowError("The shared log could not be downloaded. Please check the log ID and try again.");
        return;
    }
    TransactionList list;
    std::string why;
    if (!LoadSessionFromString(list, text, &why)) {
        hooks_.prompts->ShowError("The shared logs could not be imported: they may be damaged or made by another "
                                  "version of Corvane.");
        return;
    }
    if (hooks_.replaceSession) hooks_.replaceSession(list);
}

void CShellCommands::GuidedIntroduction() {
    auto* chat = new CChatDlg(hooks_.frame);
    const int answer = chat->Run();
    chat->DestroyDialog();
    if (answer != kChatBookNow && answer != kChatNoThanks) return;
    if (answer == kChatBookNow) {
        if (addresses_.Booking.empty())
            hooks_.prompts->ShowError(NotConfiguredText());
        else
            (void)ShellOpenOrSay(*hooks_.prompts, addresses_.Booking);
    }
    const RuleCommandOutcome outcome = EditCatalogInPlace(
        *hooks_.rules, [](RulesCatalog& c) { c.IsAskedForChat = 1; },
        [this] { return hooks_.sendRulesCatalog ? hooks_.sendRulesCatalog() : false; });
    if (!outcome.Sent) LogDiagnostic("Guided-introduction answer not sent. busy=%d", outcome.Busy ? 1 : 0);
    HideBar();
}

// ---- Copy, save, compare ----

TransactionRecord* CShellCommands::FirstSelected() const {
    if (!hooks_.selected) return nullptr;
    const std::vector<TransactionRecord*> rows = hooks_.selected();
    return rows.empty() ? nullptr : rows.front();
}

void CShellCommands::CopyField(int id) {
    if (!hooks_.selected) return;
    const std::vector<TransactionRecord*> rows = hooks_.selected();
    const std::vector<const TransactionRecord*> records(rows.begin(), rows.end());
    const std::string text = JoinSelectedField(id, records);
    if (!records.empty()) (void)hooks_.prompts->CopyText(text);
}

void CShellCommands::CopyHeaders() {
    const TransactionRecord* r = FirstSelected();
    if (!r) return;
    const std::string text = HeadersCopyText(*r);
    if (!text.empty()) (void)hooks_.prompts->CopyText(text);
}

void CShellCommands::CopyMessageContent(int side) {
    const TransactionRecord* r = FirstSelected();
    if (!r) return;
    // A body kept as received is copied as it reads, decoded.
    const ReadableBody body(*r, side == 1);
    const TransactionMessage& m = body.Message();
    // A picture first, then its text: an SVG ends up on the clipboard as text.
    const bool picture = pictureSlot_ && IsViewableImageType(m.HeaderText);
    if (picture) (void)pictureSlot_(m);
    if (m.IsTextBody()) {
        // Text in the charset the message declares, as its views show it.
        const uint32_t codePage =
            LookupCodePage(GetCharsetFromContentType(GetLowerHeaderValue(m.HeaderText, "content-type")));
        const std::string text = GetMessageText(m);
        if (!text.empty()) (void)hooks_.prompts->CopyText(DisplayText(text, codePage));
        return;
    }
    if (picture || m.PayloadBytes <= 0) return;
    // Bytes that are not text: their shown text for pasting as text, and the
    // bytes themselves where the clipboard takes them.
    std::string bytes;
    bytes.reserve(static_cast<size_t>(m.PayloadBytes));
    for (const ContentBlock& block : m.Blocks) bytes += block.View();
    switch (hooks_.prompts->CopyBytes(bytes)) {
        case gui::CopiedAs::TextAndBytes: break;
        case gui::CopiedAs::Text:
            hooks_.prompts->ShowInfo(
                "The body is not text. The clipboard took only its text form, with unreadable bytes replaced; "
                "Save Body keeps its bytes.");
            break;
        case gui::CopiedAs::Nothing: hooks_.prompts->ShowError("The body could not be put on the clipboard."); break;
    }
}

void CShellCommands::SaveBody(int side) {
    const TransactionRecord* r = FirstSelected();
    if (!r) return;
    const BodySaveProposal proposal = ProposeBodySave(*r, side);
    const std::optional<std::string> path = hooks_.prompts->PickSaveFile(
        "Save Body", proposal.DefaultName, {{proposal.FilterLabel, "*." + proposal.Extension}, {"All files (*.*)", "*"}});
    if (!path) return;
    bool cut = false;
    if (!SaveMessageBody(r, *path, side, &cut)) {
        hooks_.prompts->ShowError("The data could not be saved.");
        return;
    }
    // A body kept as received is saved decoded; past the most Corvane
    // decodes, the file holds its first bytes only, and the user is told.
    if (cut)
        hooks_.prompts->ShowInfo("The body inflates past " + std::to_string(kMaxKeptBodyDecodedBytes) +
                                 " bytes, the most Corvane decodes: only its first " +
                                 std::to_string(kMaxKeptBodyDecodedBytes) + " decoded bytes were saved.");
}

void CShellCommands::Compare(int mode) {
    std::string program = hooks_.compareProgram;
    if (program.empty() && hooks_.profile) {
        const CompareToolLookup lookup = FindCompareTool(*hooks_.profile);
        program = lookup.path;
        if (program.empty()) {
            const std::optional<std::string> page = CompareToolDownloadPage(lookup.missingProgram);
            if (hooks_.prompts->AskOkCancel(CompareToolQuestion(lookup.missingProgram)) && page)
                (void)ShellOpenOrSay(*hooks_.prompts, *page);
            return;
        }
    }
    if (program.empty() || !hooks_.selected) return;
    const std::vector<TransactionRecord*> rows = hooks_.selected();
    if (rows.size() != 2 || !hooks_.store) return;
    size_t stored = 0;
    for (const TransactionRecord* r : rows)
        for (const auto& held : hooks_.store->Records())
            if (held.get() == r) ++stored;
    if (!CanCompare(rows.size(), stored)) return;
    Result<std::string> folder = compareFolder_.Path();
    if (!folder.ok()) {
        hooks_.prompts->ShowError(folder.error());
        return;
    }
    compareFolderPath_ = folder.value();
    Result<std::string> first = WriteCompareFile(*rows[0], mode, folder.value());
    if (!first.ok()) {
        hooks_.prompts->ShowError(first.error());
        return;
    }
    Result<std::string> second = WriteCompareFile(*rows[1], mode, folder.value());
    if (!second.ok()) {
        hooks_.prompts->ShowError(second.error());
        return;
    }
    if (IsTextCompareProgram(program)) {
        ShowTextDifference(program, first.value(), second.value());
        return;
    }
    RunProgramOptions options;
    options.timeoutMs = 10000;
    const Result<int> started = RunProgram(CompareProgramArgv(program, first.value(), second.value()), options);
    if (!started.ok() || started.value() != 0)
        hooks_.prompts->ShowError("The compare program could not be started: " + program);
}

bool CShellCommands::IsTextCompareProgram(const std::string& program) {
    const size_t slash = program.rfind('/');
    return (slash == std::string::npos ? program : program.substr(slash + 1)) == "diff";
}

void CShellCommands::ShowTextDifference(const std::string& program, const std::string& first,
                                        const std::string& second) {
    // diff prints to its output and ends: what it prints is what the user
    // wants to see, so it is read here rather than thrown away.
    constexpr size_t kMaxDifferenceBytes = 4u << 20;
    std::string difference;
    RunProgramOptions options;
    options.timeoutMs = 10000;
    options.output = &difference;
    options.maxOutputBytes = kMaxDifferenceBytes;
    const Result<int> ran = RunProgram({program, "-u", "--label", "first", "--label", "second", first, second}, options);
    // 0: the same, 1: they differ; anything else is trouble.
    if (!ran.ok() || ran.value() > 1) {
        hooks_.prompts->ShowError("The compare program could not be started: " + program);
        return;
    }
    if (difference.empty()) difference = "The two are the same.";
    auto* window = new CCompareTextDlg(hooks_.frame, difference,
                                       "No graphical compare program is installed, so the difference is shown as "
                                       "text. Install meld (apt install meld) to compare side by side, or name "
                                       "another program in the CompareTool setting.");
    window->Show();
}

// ---- Quick rules ----

void CShellCommands::QuickRule(int id) {
    if (!editorSlot_ || !hooks_.rules) return;
    const ResponseFilePicker pick = [this]() -> std::optional<ResponseFileChoice> {
        const auto chosen = hooks_.prompts->PickOpenFiles("Response File", {}, false);
        if (!chosen || chosen->empty()) return std::nullopt;
        return DescribeResponseFile(chosen->front());
    };
    const std::optional<QuickRuleBuild> build = BuildQuickRule(id, FirstSelected(), highlight_, pick);
    if (!build) return;
    const RuleEditRequest request = ChooseRuleEditRequest(editorSlot_->ListPaneState(build->Kind),
                                                          hooks_.rules->Catalog, build->CaptureOnly ? -1 : 0);
    if (build->CaptureOnly)
        editorSlot_->OpenCaptureOnlyRuleEditor(std::get<HttpFilterRule>(build->Rule), request);
    else
        editorSlot_->BeginNewRule(*build, request);
}

// ---- RulesCommandHost ----

void CShellCommands::SendEngineCommand(uint32_t command) {
    if (hooks_.engineCommand) hooks_.engineCommand(command);
}
void CShellCommands::ResetInterface() {
    if (hooks_.resetInterface) hooks_.resetInterface();
}
void CShellCommands::AfterCatalogAccepted(const RulesPublishResult&) {
    if (hooks_.afterCatalogAccepted) hooks_.afterCatalogAccepted();
}
void CShellCommands::UpdateRulesProfileMenu() {
    if (hooks_.updateProfileMenu) hooks_.updateProfileMenu();
}

void CShellCommands::OnProfileSelectorItem(int parameter) {
    std::vector<std::string> ids;
    for (const RulesProfile& p : hooks_.rules->Catalog.Profiles) ids.push_back(p.Id);
    rulesCommands_.OnProfileSelectorItem(parameter, ids);
}

}  // namespace corvane
