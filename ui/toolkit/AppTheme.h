#pragma once
// The theme and layout indexes every window reads. Each is read once from the
// profile and cached; the theme commands write the profile and the cache
// together. UI thread only, like every reader of it.

#include <memory>

#include "platform/base/Result.h"
#include "ui/toolkit/Color.h"
#include "ui/toolkit/ProfileStore.h"

namespace corvane {

inline constexpr int kThemeLight = 0;
inline constexpr int kThemeDark = 2;
// The cache's value before the profile has been read.
inline constexpr int kIndexNotRead = 9;

class AppTheme {
public:
    // The profile is borrowed and must outlive this object; null reads nothing.
    explicit AppTheme(IProfileStore* profile);

    // 0 light, 2 dark; any other stored value is kept but means light.
    int Theme();
    // 0 the default detail-view layout, 1 the other.
    int Layout();
    bool IsDark() { return Theme() == kThemeDark; }

    Status SetTheme(int theme);
    Status SetLayout(int layout);
    // The profile the indexes are read from, for the windows that keep
    // settings of their own beside them; null when there is none.
    IProfileStore* Profile() const { return profile_; }

    // The process-wide object over the user's registry profile.
    static AppTheme& Instance();

    // Replaces the process-wide object for the life of the guard (tests).
    class ScopedOverride {
    public:
        explicit ScopedOverride(AppTheme& replacement);
        ~ScopedOverride();
        ScopedOverride(const ScopedOverride&) = delete;
        ScopedOverride& operator=(const ScopedOverride&) = delete;

    private:
        AppTheme* previous_;
    };

private:
    int ReadIndex(const char* entry);

    IProfileStore* profile_;
    int theme_ = kIndexNotRead;
    int layout_ = kIndexNotRead;
};

int GetAppTheme();
int GetAppLayout();
COLORREF GetAppTextColor();
// The text of the report's group rows.
COLORREF GetAppGroupTextColor();
COLORREF GetAppBackColor();

// The same colours for a given theme index.
COLORREF AppTextColorFor(int theme);
COLORREF AppGroupTextColorFor(int theme);
COLORREF AppBackColorFor(int theme);

}  // namespace corvane
