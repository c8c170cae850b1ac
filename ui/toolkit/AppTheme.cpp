#include "ui/toolkit/AppTheme.h"

#include "platform/registry/Registry.h"

namespace corvane {
namespace {

AppTheme* g_override = nullptr;

}  // namespace

AppTheme::AppTheme(IProfileStore* profile) : profile_(profile) {}

int AppTheme::ReadIndex(const char* entry) {
    int value = kIndexNotRead;
    if (profile_) value = profile_->GetProfileInt("", entry).value_or(kIndexNotRead);
    // A stored "not read" would make every later call read again.
    return value == kIndexNotRead ? 0 : value;
}

int AppTheme::Theme() {
    if (theme_ == kIndexNotRead) theme_ = ReadIndex("Theme");
    return theme_;
}

int AppTheme::Layout() {
    if (layout_ == kIndexNotRead) layout_ = ReadIndex("Layout");
    return layout_;
}

Status AppTheme::SetTheme(int theme) {
    theme_ = theme;
    if (!profile_) return Fail(std::string("no profile store"));
    return profile_->WriteProfileInt("", "Theme", theme);
}

Status AppTheme::SetLayout(int layout) {
    layout_ = layout;
    if (!profile_) return Fail(std::string("no profile store"));
    return profile_->WriteProfileInt("", "Layout", layout);
}

AppTheme& AppTheme::Instance() {
    if (g_override) return *g_override;
    static RegistryProfileStore profile(std::make_shared<Registry>(Registry::ForHive(Hive::CurrentUser)));
    static AppTheme theme(&profile);
    return theme;
}

AppTheme::ScopedOverride::ScopedOverride(AppTheme& replacement) : previous_(g_override) {
    g_override = &replacement;
}

AppTheme::ScopedOverride::~ScopedOverride() { g_override = previous_; }

COLORREF AppTextColorFor(int theme) { return theme == kThemeDark ? 0xE1E1E1 : 0x0C0C0C; }
COLORREF AppGroupTextColorFor(int theme) { return theme == kThemeDark ? 0x555555 : 0x0C0C0C; }
COLORREF AppBackColorFor(int theme) { return theme == kThemeDark ? 0x252525 : 0xFFFFFF; }

int GetAppTheme() { return AppTheme::Instance().Theme(); }
int GetAppLayout() { return AppTheme::Instance().Layout(); }
COLORREF GetAppTextColor() { return AppTextColorFor(GetAppTheme()); }
COLORREF GetAppGroupTextColor() { return AppGroupTextColorFor(GetAppTheme()); }
COLORREF GetAppBackColor() { return AppBackColorFor(GetAppTheme()); }

}  // namespace corvane
