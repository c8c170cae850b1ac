#include "ui/shell/commands/FirstRunLayout.h"

#include <algorithm>

namespace corvane {
namespace {

constexpr int kMainButtonHeight = 40;
constexpr int kMainButtonFromBottom = 56;
constexpr int kItemGap = 6;
constexpr int kHeadingGap = 8;
constexpr int kSeparatorSpace = 10;

}  // namespace

FirstRunStep GetFirstRunStep(int step, RunMode mode) {
    FirstRunStep s;
    if (step <= 0) {
        s.StepLabel = "Step 1 of 2";
        s.Title = "Intercept and modify HTTP traffic from any application";
        // True however the service captures: as the explicit proxy a program
        // is pointed at, or redirecting traffic where it has the right to.
        s.Subtitle = "No browser extension, no change to your programs' code.";
        s.List = {"[h]Global traffic capture",
                  "See traffic from desktop applications, command-line tools, local services, AI agents and Android "
                  "emulators",
                  "Inspect incoming requests to your servers and APIs",
                  "[h]Modify requests and responses on the fly",
                  "Mock API responses without changing back-end code",
                  "Rewrite headers and bodies to test tokens, payloads and authentication flows",
                  "Edit and resend requests"};
        s.AccentWord = "Using AI?";
        s.AccentSentence = "Your AI assistant can read and analyse the captured traffic through MCP.";
        s.ProtocolLine =
            "HTTP \xC2\xB7 HTTPS \xC2\xB7 HTTP/2 \xC2\xB7 WebSocket \xC2\xB7 Server-Sent Events \xC2\xB7 gRPC";
        s.MainButton = "Continue";
    } else {
        s.StepLabel = "Step 2 of 2";
        s.Title = "Enable HTTPS inspection";
        // Beside the user's own service nothing goes into a store of this
        // computer's: the certificate is the proxy's, trusted by each
        // program that is given its file.
        s.Description = mode == RunMode::System
                            ? "To inspect HTTPS traffic, Corvane installs a local root certificate on this computer."
                            : "To inspect HTTPS traffic, Corvane makes a local root certificate for its proxy on this "
                              "computer; each program you capture trusts it once it is given the certificate's file.";
        s.List = {"View decrypted HTTPS requests and responses", "Inspect headers, bodies and timing"};
        s.PrivacyNote =
            "The certificate is stored locally and used only to debug HTTPS traffic on this computer. Your data "
            "stays private.";
        s.MainButton = "Install certificate and continue";
    }
    return s;
}

int FirstRunHeight(int bodyHeight0, int bodyHeight1, int workAreaHeight) {
    int height = std::max(std::max(bodyHeight0, bodyHeight1) + kFirstRunExtraHeight, kFirstRunMinHeight);
    if (workAreaHeight > 0) height = std::min(height, workAreaHeight * kFirstRunWorkAreaPercent / 100);
    return height;
}

FirstRunButtons PlaceFirstRunButtons(int step, int clientWidth, int clientHeight) {
    FirstRunButtons b;
    const int mainWidth = step >= 1 ? 286 : 190;
    const int top = clientHeight - kMainButtonFromBottom;
    b.Main = {clientWidth - kFirstRunMargin - mainWidth, top, mainWidth, kMainButtonHeight};
    b.Back = {b.Main.x - 132, top, 120, kMainButtonHeight};
    b.Later = {kFirstRunMargin, top, 120, kMainButtonHeight};
    b.Close = {clientWidth - 52, 20, 28, 28};
    b.BackShown = step >= 1;
    b.LaterShown = step >= 1;
    return b;
}

int FirstRunListLimit(int clientHeight) {
    return clientHeight - kFirstRunBottomBand - kFirstRunListBottomGap;
}

std::vector<PlacedListItem> LayoutFirstRunList(const std::vector<std::string>& items, int top, int clientHeight,
                                               const std::function<int(ListItemKind, const std::string&)>& measure) {
    std::vector<PlacedListItem> placed;
    const int limit = FirstRunListLimit(clientHeight);
    int y = top;
    for (const std::string& item : items) {
        PlacedListItem p;
        if (item.rfind("[h]", 0) == 0) {
            p.Text = item.substr(3);
            p.Kind = p.Text.rfind("----", 0) == 0 ? ListItemKind::Separator : ListItemKind::Heading;
        } else {
            p.Text = item;
        }
        int gapBefore = 0;
        switch (p.Kind) {
            case ListItemKind::Heading:
                gapBefore = placed.empty() ? 0 : kHeadingGap;
                p.Height = measure ? measure(p.Kind, p.Text) : 0;
                break;
            case ListItemKind::Separator:
                gapBefore = kHeadingGap;
                p.Height = 1 + kSeparatorSpace;
                break;
            case ListItemKind::Bullet: p.Height = measure ? measure(p.Kind, p.Text) : 0; break;
        }
        p.Y = y + gapBefore;
        if (p.Y + p.Height > limit) break;
        y = p.Y + p.Height + kItemGap;
        placed.push_back(std::move(p));
    }
    return placed;
}

}  // namespace corvane
