#include "ui/toolkit/AppTheme.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/registry/Registry.h"
#include "support/TestSupport.h"
#include "toolkit/MemoryProfile.h"

namespace corvane {
namespace {

class AppThemeTest : public ::testing::Test {
protected:
    test::TempDir dir_;
    std::shared_ptr<Registry> registry_ = std::make_shared<Registry>(dir_.path());
    RegistryProfileStore profile_{registry_};
};

TEST_F(AppThemeTest, ThemeIsReadFromTheProfileValue) {
    struct Case {
        const char* name;
        std::optional<uint32_t> stored;
        int theme;
        COLORREF text, group, back;
    };
    const Case cases[] = {
        {"absent", std::nullopt, 0, 0x0C0C0C, 0x0C0C0C, 0xFFFFFF},
        {"light", 0u, 0, 0x0C0C0C, 0x0C0C0C, 0xFFFFFF},
        {"dark", 2u, 2, 0xE1E1E1, 0x555555, 0x252525},
        {"one is kept but light", 1u, 1, 0x0C0C0C, 0x0C0C0C, 0xFFFFFF},
        {"nine reads as light", 9u, 0, 0x0C0C0C, 0x0C0C0C, 0xFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        auto registry = std::make_shared<Registry>(dir.path());
        if (c.stored) {
            ASSERT_TRUE(registry->Set(kProfileKey, "Theme", RegistryValue::Dword(*c.stored)).ok());
        }
        RegistryProfileStore profile(registry);
        AppTheme theme(&profile);
        AppTheme::ScopedOverride use(theme);
        EXPECT_EQ(GetAppTheme(), c.theme);
        EXPECT_EQ(GetAppTextColor(), c.text);
        EXPECT_EQ(GetAppGroupTextColor(), c.group);
        EXPECT_EQ(GetAppBackColor(), c.back);
    }
}

TEST_F(AppThemeTest, ProfileIsReadOnceAndTheCacheIsNeverReread) {
    test::MemoryProfile profile;
    profile.values["Theme"] = 2;
    AppTheme theme(&profile);
    EXPECT_EQ(theme.Theme(), 2);
    profile.values["Theme"] = 0;  // another writer; the cache keeps its value
    EXPECT_EQ(theme.Theme(), 2);
    EXPECT_EQ(profile.reads, 1);
}

TEST_F(AppThemeTest, SetThemeWritesTheProfileAndTheCacheTogether) {
    AppTheme theme(&profile_);
    EXPECT_EQ(theme.Theme(), 0);
    ASSERT_TRUE(theme.SetTheme(kThemeDark).ok());
    EXPECT_TRUE(theme.IsDark());
    EXPECT_EQ(registry_->Get(kProfileKey, "Theme"), RegistryValue::Dword(2));
    AppTheme again(&profile_);
    EXPECT_EQ(again.Theme(), 2);
}

TEST_F(AppThemeTest, LayoutIndexIsReadTheSameWay) {
    ASSERT_TRUE(registry_->Set(kProfileKey, "Layout", RegistryValue::Dword(1)).ok());
    AppTheme theme(&profile_);
    AppTheme::ScopedOverride use(theme);
    EXPECT_EQ(GetAppLayout(), 1);
    AppTheme none(nullptr);
    EXPECT_EQ(none.Layout(), 0);
    EXPECT_FALSE(none.SetLayout(1).ok());
    EXPECT_EQ(none.Layout(), 1);
}

}  // namespace
}  // namespace corvane
