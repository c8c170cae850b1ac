#pragma once
// What the message bars across the top of the main window show and how they
// paint, without a window: the bars' markup, the bar and button colours by
// theme and state, and the close glyph's geometry.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/IpcRecords.h"
#include "ui/toolkit/Color.h"
#include "ui/toolkit/Geometry.h"

namespace corvane {

inline constexpr int kMessageBarControlId = 59398;
inline constexpr int kMessageBarMinHeight = 36;
// The bars' command ids; kMessageBarCloseId is the close button, which hides the bar.
inline constexpr int kInstallSslCommand = 33434;
inline constexpr int kUndecryptedTrafficCommand = 33606;
inline constexpr int kUpdateDownloadCommand = 166;
inline constexpr int kFiddlerImportCommand = 33612;
// Ends the undecrypted pass-through of clients that refused the root.
inline constexpr int kEndTlsPassThroughCommand = 33640;
inline constexpr int kMessageBarCloseId = 61536;

enum class MessageBarButtonKind : int { Secondary = 0, Primary = 1 };

// Which buttons a bar draws itself, by command id; others keep the stock look.
class MessageBarButtonMap {
public:
    void SetButtonKind(int commandId, MessageBarButtonKind kind) { kinds_[commandId] = kind; }
    std::optional<MessageBarButtonKind> KindOf(int commandId) const;

private:
    std::map<int, MessageBarButtonKind> kinds_;
};

struct MessageBarButton {
    int id;
    std::string caption;
    std::string tooltip;
};
// A client passed through undecrypted also gets a button that ends that,
// and so does any bar while an earlier pass-through still runs
// (`passThroughRunning`): the service ends them all at once.
std::vector<MessageBarButton> UndecryptedTrafficBarButtons(const UndecryptedCause& cause = {},
                                                           bool passThroughRunning = false);
std::vector<MessageBarButton> UpdateBarButtons();
std::vector<MessageBarButton> FiddlerImportBarButtons();
std::vector<MessageBarButton> InstallSslBarButtons();
// The capture service's bar has only its close button.
std::vector<MessageBarButton> ServiceBarButtons();

struct MessageBarColors {
    COLORREF background;
    COLORREF border;
    COLORREF text;
    std::string markupForeground;  // "#RRGGBB" as the markup carries it
    std::string markupSecondary;
};
MessageBarColors GetMessageBarColors(int theme);

struct ButtonPaint {
    COLORREF fill;
    COLORREF frame;
    COLORREF text;
    bool operator==(const ButtonPaint&) const = default;
};
// Pressed wins over hot.
ButtonPaint GetMessageBarButtonPaint(MessageBarButtonKind kind, int theme, bool pressed, bool hot);

struct CloseGlyph {
    Rect square;   // centred in the button, side min(w, h) but at most 20
    Point from1, to1;  // "\" stroke
    Point from2, to2;  // "/" stroke
    int penWidth = 2;
    COLORREF color = 0;
};
CloseGlyph GetCloseGlyph(const Rect& button, int theme, bool hotOrPressed);

// "&", "<" and ">" as entities, so names from captured traffic stay text.
std::string EscapeMarkupText(std::string_view text);

// The four bars of the main window; at most one is shown at a time.
enum class MessageBarKind { InstallSsl, UndecryptedTraffic, Update, FiddlerImport };

class MessageBarSet {
public:
    // A new bar is shown only while none is current.
    bool CanShow() const { return !current_; }
    // After a successful show.
    void OnShown(MessageBarKind kind) { current_ = kind; }
    // The user closed a bar with its close button: the window forgets it.
    void OnClosed(MessageBarKind kind);
    // The current bar (to destroy), which is then forgotten.
    std::optional<MessageBarKind> CloseCurrentBar();
    std::optional<MessageBarKind> Current() const { return current_; }

private:
    std::optional<MessageBarKind> current_;
};

// A bar is never lower than 36 pixels; taller markup makes it taller.
int MessageBarHeight(int contentHeight);

// Each bar's markup in the theme's colours. Names are escaped here.
std::string BuildUndecryptedTrafficMarkup(int theme, std::string_view application, std::string_view host,
                                          const UndecryptedCause& cause = {});
std::string FormatUpdateBarMarkup(int theme);
std::string BuildInstallSslMarkup(int theme);
std::string BuildFiddlerImportMarkup(int theme);
// The capture service the window was attached to went away, or came back.
// What starts the service again, as written, from where the user is: for
// the installed service the service manager's words, which also clear its
// give-up after too many starts, or, once its unit is gone
// (`unitRemoved`), the install at `servicePath`; for the user's own service
// the program itself at `servicePath` (its name alone when the path is not
// known).
std::string ServiceGoneRemedy(bool installed, const std::string& servicePath, bool unitRemoved = false);
// The command line that runs the user's own service at `servicePath`, quoted
// for a shell ("CorvaneSvc /run" when the path is not known).
std::string OwnServiceRunCommand(const std::string& servicePath);
std::string BuildServiceGoneMarkup(int theme, const std::string& remedy = ServiceGoneRemedy(false, {}));
std::string BuildServiceBackMarkup(int theme);

}  // namespace corvane
