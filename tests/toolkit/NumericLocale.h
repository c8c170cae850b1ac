#pragma once
// Runs a test under a numeric locale whose decimal mark is a comma, to show
// that number reading and writing do not follow the process locale.

#include <clocale>
#include <string>

#include <gtest/gtest.h>

namespace corvane::test {

inline constexpr char kDecimalCommaLocale[] = "de_DE.UTF-8";

class ScopedNumericLocale {
public:
    explicit ScopedNumericLocale(const char* name) : previous_(std::setlocale(LC_NUMERIC, nullptr)) {
        active_ = std::setlocale(LC_NUMERIC, name) != nullptr;
    }
    ~ScopedNumericLocale() { std::setlocale(LC_NUMERIC, previous_.c_str()); }
    ScopedNumericLocale(const ScopedNumericLocale&) = delete;
    ScopedNumericLocale& operator=(const ScopedNumericLocale&) = delete;

    bool active() const { return active_; }
    static bool DecimalMarkIsComma() { return std::string(std::localeconv()->decimal_point) == ","; }

private:
    std::string previous_;
    bool active_ = false;
};

// The locales the number tests run under: the C locale, then a decimal-comma one.
inline const char* const kNumberTestLocales[] = {"C", kDecimalCommaLocale};

inline std::string NumberLocaleName(const ::testing::TestParamInfo<const char*>& param) {
    return std::string(param.param) == "C" ? "C" : "DecimalComma";
}

}  // namespace corvane::test

// Switches LC_NUMERIC for the rest of the test body, skipping when the
// locale is not installed.
#define CORVANE_USE_NUMERIC_LOCALE(name)                                                            \
    ::corvane::test::ScopedNumericLocale numeric_locale_guard(name);                                \
    if (!numeric_locale_guard.active()) {                                                           \
        GTEST_SKIP() << "locale " << (name) << " is not installed (scripts/setup generates it)";   \
    }                                                                                               \
    if (std::string(name) != "C") {                                                                 \
        ASSERT_TRUE(::corvane::test::ScopedNumericLocale::DecimalMarkIsComma());                    \
    }
