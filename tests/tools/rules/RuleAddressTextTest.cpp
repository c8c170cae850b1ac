#include "ui/tools/rules/RuleAddressText.h"

#include <gtest/gtest.h>

#include <net/if.h>

#include "ui/tools/rules/RuleEditorHelpers.h"

namespace corvane {
namespace {

TEST(RuleAddressText, AcceptsAddressesAndStoresTheEngineSpelling) {
    struct Case {
        const char* input;
        const char* stored;  // nullptr: refused
        bool hasPort;
    } cases[] = {
        {"", nullptr, false},
        {"1.2.3.4", "1.2.3.4", false},
        {"1.2.3.4:80", "1.2.3.4:80", true},
        {"1.2.3.4:70000", nullptr, false},
        {"1.2.3.4:0", nullptr, false},
        {"1.2.3.4:", nullptr, false},
        {"::1", "[::1]", false},
        {"[::1]", "[::1]", false},
        {"[::1]:443", "[::1]:443", true},
        {"0:0:0:0:0:0:0:1", "[::1]", false},
        {"[2001:DB8::0001]:8080", "[2001:db8::1]:8080", true},
        {"[fe80::1%7]:80", "[fe80::1%7]:80", true},
        {"example.com", nullptr, false},
        {"example.com:80", nullptr, false},
        {"1.2.3", nullptr, false},
        {"01.2.3.4", nullptr, false},
        {"[::1]x", nullptr, false},
        {"[::1", nullptr, false},
        {"fe80::1%no-such-interface", nullptr, false},
        {" 1.2.3.4", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const std::optional<RuleAddress> parsed = ParseRuleAddress(c.input);
        EXPECT_EQ(IsValidIpAddress(c.input), c.stored != nullptr);
        if (!c.stored) {
            EXPECT_FALSE(parsed.has_value());
            continue;
        }
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->Text, c.stored);
        EXPECT_EQ(parsed->HasPort, c.hasPort);
    }
}

TEST(RuleAddressText, AnInterfaceNameAsScopeIsStoredAsItsNumber) {
    const unsigned loopback = if_nametoindex("lo");
    if (loopback == 0) GTEST_SKIP() << "this machine has no interface named lo";
    const std::string number = std::to_string(loopback);
    EXPECT_EQ(ParseRuleAddress("fe80::1%lo")->Text, "[fe80::1%" + number + "]");
    EXPECT_EQ(ParseRuleAddress("[fe80::1%lo]:8080")->Text, "[fe80::1%" + number + "]:8080");
}

TEST(NormalizeApplicationName, KeepsTheFileNameWithoutQuotesOrBitness) {
    struct Case {
        const char* input;
        const char* expected;
    } cases[] = {
        {"C:\\Program Files\\Google\\chrome.exe", "chrome.exe"},
        {"/usr/bin/firefox", "firefox"},
        {"\"/opt/My App/app\"", "app"},
        {" \t\"C:\\x\\tool.exe\"\t ", "tool.exe"},
        {"app x64", "app"},
        {"curl", "curl"},
        {"  ", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(NormalizeApplicationName(c.input), c.expected) << c.input;
}

TEST(ApplicationPicker, OffersTheSessionsNamesOrTheBrowsers) {
    EXPECT_EQ(ApplicationPickerEntries({"curl", "Firefox", "pid:42", "firefox", "apt"}),
              (std::vector<std::string>{"apt", "curl", "Firefox"}));
    const std::vector<std::string> defaults = ApplicationPickerEntries({"pid:7"});
    EXPECT_EQ(defaults, GetDefaultBrowserNames());
    for (const char* name : {"chrome.exe", "firefox.exe", "msedge.exe", "opera.exe", "firefox"})
        EXPECT_NE(std::find(defaults.begin(), defaults.end(), name), defaults.end()) << name;
}

}  // namespace
}  // namespace corvane
