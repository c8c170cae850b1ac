// editor_bench: the time to set and first paint a 2 MiB body (the largest a
// view shows) in the syntax editor with its lexer and styles, against a bare
// styled text control without lexer given the same text in the same run. It
// runs itself on a virtual display of its own (tests/support/run-under-xvfb).
// Prints one line:
//   <kind>_ms        median of 5 runs in the editor, for json, html and text
//   <kind>_bare_ms   the same in the bare control
//   <kind>_ratio     editor / bare
// Aims: each at most 3 x the bare control and under 500 ms.

#include <unistd.h>

#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/stc/stc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench/support/Smoke.h"
#include "platform/base/ProcessHeap.h"
#include "platform/gui/GuiApp.h"
#include "ui/toolkit/AppTheme.h"
#include "ui/toolkit/ProfileStore.h"
#include "ui/toolkit/gui/SyntaxEditControl.h"

namespace {

using Clock = std::chrono::steady_clock;
const size_t kBodyBytes = corvane::bench::SmokeOr<size_t>(2 * 1024 * 1024, 64 * 1024);
const int kRuns = corvane::bench::SmokeOr(5, 1);
constexpr double kAimRatio = 3.0;
constexpr double kAimMs = 500.0;

// Settings kept in memory: the bench never touches the user's profile.
class BenchProfile : public corvane::IProfileStore {
public:
    std::optional<int> GetProfileInt(std::string_view section, std::string_view entry) const override {
        auto it = values_.find(std::string(section) + "\\" + std::string(entry));
        if (it == values_.end()) return std::nullopt;
        return it->second;
    }
    corvane::Status WriteProfileInt(std::string_view section, std::string_view entry, int value) override {
        values_[std::string(section) + "\\" + std::string(entry)] = value;
        return {};
    }

private:
    std::map<std::string, int> values_;
};

std::string Repeat(const std::function<std::string(int)>& line) {
    std::string body;
    body.reserve(kBodyBytes + 256);
    for (int i = 0; body.size() < kBodyBytes; ++i) body += line(i);
    body.resize(kBodyBytes);
    return body;
}

std::string JsonBody() {
    std::string body = "[\n";
    body += Repeat([](int i) {
        return "  {\"id\": " + std::to_string(i) + ", \"name\": \"item " + std::to_string(i) +
               "\", \"price\": 12.5, \"tags\": [\"a\", \"b\"], \"active\": true, \"note\": null},\n";
    });
    return body;
}

std::string HtmlBody() {
    return Repeat([](int i) {
        return "<div class=\"row\" id=\"r" + std::to_string(i) + "\"><a href=\"/item/" + std::to_string(i) +
               "\">Item &amp; more</a><!-- note --><span style=\"color:red\">" + std::to_string(i * 7) +
               "</span></div>\n";
    });
}

std::string TextBody() {
    return Repeat([](int i) {
        return "Line " + std::to_string(i) + ": the quick brown fox jumps over the lazy dog, again and again.\n";
    });
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs `set` (which shows the text) and paints the window once, in ms.
double TimeSetAndPaint(wxWindow* painted, const std::function<void()>& set) {
    corvane::gui::ProcessPendingEvents();
    const auto start = Clock::now();
    set();
    painted->Refresh();
    painted->Update();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string Fmt(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", v);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    (void)argc;
    if (!std::getenv("CORVANE_EDITOR_BENCH_DISPLAY")) {
        // Once more, on a display of its own.
        ::setenv("CORVANE_EDITOR_BENCH_DISPLAY", "1", 1);
        ::setenv("NO_AT_BRIDGE", "1", 1);
        ::setenv("GSETTINGS_BACKEND", "memory", 1);
        const std::string wrapper = std::string(CORVANE_SOURCE_DIR) + "/tests/support/run-under-xvfb";
        ::execl(wrapper.c_str(), wrapper.c_str(), argv[0], static_cast<char*>(nullptr));
        std::perror("run-under-xvfb");
        return 1;
    }
    // With the heap the desktop program runs with (see ProcessHeap.h).
    corvane::RestartWithHugePageHeap(argv);
    corvane::gui::ToolkitSession session;
    if (!session.started()) {
        std::fprintf(stderr, "editor_bench: no display\n");
        return 1;
    }
    BenchProfile profile;
    corvane::AppTheme theme(&profile);
    corvane::AppTheme::ScopedOverride use(theme);

    auto* frame = new wxFrame(nullptr, wxID_ANY, "editor bench", wxPoint(0, 0), wxSize(900, 700));
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    corvane::CSyntaxEditControl* editor = corvane::CSyntaxEditControl::CreateControl(frame, 1200, true, &profile);
    auto* bare = new wxStyledTextCtrl(frame, wxID_ANY);
    sizer->Add(editor, 1, wxEXPAND);
    sizer->Add(bare, 1, wxEXPAND);
    frame->SetSizer(sizer);
    frame->Show();
    corvane::gui::ProcessPendingEvents();

    struct Kind {
        const char* name;
        int language;
        std::string body;
    };
    const Kind kinds[] = {{"json", corvane::kEditorLanguageJson, JsonBody()},
                          {"html", corvane::kEditorLanguageHtml, HtmlBody()},
                          {"text", corvane::kEditorLanguagePlain, TextBody()}};
    std::string line;
    bool met = true;
    for (const Kind& k : kinds) {
        std::vector<double> ours, peer;
        for (int run = 0; run < kRuns; ++run) {
            editor->ClearText();
            bare->ClearAll();
            ours.push_back(TimeSetAndPaint(editor->GetEditor(), [&] { editor->SetText(k.body, k.language); }));
            peer.push_back(TimeSetAndPaint(bare, [&] {
                bare->ClearAll();
                bare->AddTextRaw(k.body.data(), static_cast<int>(k.body.size()));
                bare->GotoPos(0);
            }));
        }
        const double ms = Median(ours);
        const double bareMs = Median(peer);
        const double ratio = bareMs > 0 ? ms / bareMs : 0;
        met = met && ms < kAimMs && ratio <= kAimRatio;
        line += std::string(line.empty() ? "" : " ") + k.name + "_ms=" + Fmt(ms) + " " + k.name + "_bare_ms=" +
                Fmt(bareMs) + " " + k.name + "_ratio=" + Fmt(ratio);
    }
    line += " limit_ms=" + Fmt(kAimMs) + " limit_ratio=" + Fmt(kAimRatio) + " aim_met=" + (met ? "yes" : "no");
    std::printf("%s\n", line.c_str());
    frame->Destroy();
    corvane::gui::ProcessPendingEvents();
    return 0;
}
