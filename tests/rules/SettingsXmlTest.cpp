#include <gtest/gtest.h>
#include <tinyxml2.h>

#include "rules/RulesCatalog.h"
#include "rules/SettingsXmlFormat.h"
#include "support/TestSupport.h"

namespace corvane {
namespace {

// A valid profiles document with one rule of every kind; the bad-input table
// below breaks it one way at a time.
const std::string kValidDocument = R"(<Corvane>
 <RulesProfiles Version="1" ActiveId="profile-1" CatalogRevision="5" ActiveGeneration="3">
  <Profile Id="profile-1" Name="Main">
   <HttpFilter><Rule Id="7" Enabled="1" Name="f" UrlMatch="1" Url="example" App="" Method="" IpAddr="" CaptureOnly="0"/></HttpFilter>
   <AutoResponder><Rule Id="1" Enabled="0" Name="a" UrlMatch="0" Url="u" ResponseHeader="HTTP/1.1%20200%20OK" ResponseContent="" ResponseFile=""/></AutoResponder>
   <HostRedirector><Rule Id="1" Enabled="1" Name="h" FromAddr="" FromHost="" ToAddr="" ToHost=""><MatchRequest><Match Regex="Host"/></MatchRequest><ModifyHeaders/></Rule></HostRedirector>
   <HttpModifier><Rule Id="2" Enabled="1" Name="m" UrlMatch="1" Url="x"><RequestHeaders><RequestHeaders Regex="X-A" Value="1" Action="APPEND"/></RequestHeaders><ResponseHeaders/></Rule></HttpModifier>
   <TcpRedirector><Rule Id="3" Enabled="1" Name="t" FromAddr="1.2.3.4:443" ToAddr="127.0.0.1:8443"/></TcpRedirector>
   <Highlighting><Rule Id="4" Enabled="1" Name="hl" UseRegex="0" DarkThemeColor="1" WhiteThemeColor="2" Bold="0" EntireRow="1" Column="13" Expression="7" Val1="200" Val2="299"/></Highlighting>
  </Profile>
  <Profile Id="custom" Name="Second">
   <HttpFilter/><AutoResponder/><HostRedirector/><HttpModifier/><TcpRedirector/><Highlighting/>
  </Profile>
 </RulesProfiles>
 <HttpEngine IsAskedForChat="1" EnableAnalytics="0"/>
 <HttpSubmitter Method="POST" Url="http://h/" Header="" Content="" File=""><Rule Enabled="1" Name="s" Method="GET" Url="u" Header="" Content="" File=""/></HttpSubmitter>
</Corvane>)";

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    auto pos = text.find(from);
    if (pos == std::string::npos) {
        ADD_FAILURE() << "fixture lacks " << from;
    } else {
        text.replace(pos, from.size(), to);
    }
    return text;
}

// A catalog that differs from every document of the table, to show a failed
// load keeps it whole.
RulesCatalog Marked() {
    RulesCatalog c;
    c.Profiles[0].Name = "Untouched";
    c.CatalogRevision = 77;
    return c;
}

TEST(SettingsXml, ValidDocumentLoads) {
    RulesCatalog c;
    ASSERT_TRUE(c.LoadFromXmlText(kValidDocument));
    EXPECT_EQ(c.LoadStatus, RulesLoadStatus::Loaded);
    EXPECT_EQ(c.CatalogRevision, 5u);
    EXPECT_EQ(c.ActiveGeneration, 3u);
    ASSERT_EQ(c.Profiles.size(), 2u);
    EXPECT_EQ(c.Profiles[0].AutoResponderRules[0].ResponseHeader, "HTTP/1.1 200 OK");
    EXPECT_EQ(c.Profiles[0].HttpModifierRules[0].RequestHeaders[0].Action, "APPEND");
    EXPECT_EQ(c.NextRuleId(RuleKind::HttpFilter), 8);
    EXPECT_EQ(c.NextProfileNumber, 2u);
    EXPECT_EQ(c.IsAskedForChat, 1);
    EXPECT_EQ(c.EnableAnalytics, 0);
    EXPECT_EQ(c.ComposerRequest.Method, "POST");
    ASSERT_EQ(c.SavedRequests.size(), 1u);
}

TEST(SettingsXml, BadDocumentsAreRejectedAndLeaveTheCatalogWhole) {
    struct Case {
        const char* name;
        std::string text;
        bool keepsStatus;  // wrong root: nothing changes, not even the status
    } cases[] = {
        {"not well-formed", kValidDocument.substr(0, 200), false},
        {"wrong root", Replace(Replace(kValidDocument, "<Corvane>", "<Settings>"), "</Corvane>", "</Settings>"), true},
        {"extra root child", Replace(kValidDocument, "</Corvane>", "<Extra/></Corvane>"), false},
        {"repeated HttpEngine", Replace(kValidDocument, "<HttpEngine ", "<HttpEngine/><HttpEngine "), false},
        {"missing section", Replace(kValidDocument, "<TcpRedirector/>", ""), false},
        {"repeated section", Replace(kValidDocument, "<Highlighting/>", "<Highlighting/><Highlighting/>"), false},
        {"comment element in profile", Replace(kValidDocument, "<Highlighting/>", "<Highlighting/><Comment/>"), false},
        {"non-profile child", Replace(kValidDocument, "</RulesProfiles>", "<Other/></RulesProfiles>"), false},
        {"version 2", Replace(kValidDocument, "Version=\"1\"", "Version=\"2\""), false},
        {"id 5x", Replace(kValidDocument, "Id=\"7\"", "Id=\"5x\""), false},
        {"id -3", Replace(kValidDocument, "Id=\"7\"", "Id=\"-3\""), false},
        {"id 0", Replace(kValidDocument, "Id=\"7\"", "Id=\"0\""), false},
        {"id int max", Replace(kValidDocument, "Id=\"7\"", "Id=\"2147483647\""), false},
        {"id past int32", Replace(kValidDocument, "Id=\"7\"", "Id=\"4294967303\""), false},
        {"enabled 2", Replace(kValidDocument, "Id=\"7\" Enabled=\"1\"", "Id=\"7\" Enabled=\"2\""), false},
        {"revision -1", Replace(kValidDocument, "CatalogRevision=\"5\"", "CatalogRevision=\"-1\""), false},
        {"revision empty", Replace(kValidDocument, "CatalogRevision=\"5\"", "CatalogRevision=\"\""), false},
        {"revision 12x", Replace(kValidDocument, "CatalogRevision=\"5\"", "CatalogRevision=\"12x\""), false},
        {"revision all ones",
         Replace(kValidDocument, "CatalogRevision=\"5\"", "CatalogRevision=\"18446744073709551615\""), false},
        {"revision blank minus", Replace(kValidDocument, "CatalogRevision=\"5\"", "CatalogRevision=\" -2\""), false},
        {"revision 0 fails validation", Replace(kValidDocument, "CatalogRevision=\"5\"", "CatalogRevision=\"0\""), false},
        {"generation missing", Replace(kValidDocument, " ActiveGeneration=\"3\"", ""), false},
        {"profile id all ones",
         Replace(kValidDocument, "Id=\"custom\"", "Id=\"profile-18446744073709551615\""), false},
        {"profile id overflows",
         Replace(kValidDocument, "Id=\"custom\"", "Id=\"profile-99999999999999999999\""), false},
        {"profile id minus one", Replace(kValidDocument, "Id=\"custom\"", "Id=\"profile--1\""), false},
        {"profile id minus five", Replace(kValidDocument, "Id=\"custom\"", "Id=\"profile--5\""), false},
        {"profile id blank minus", Replace(kValidDocument, "Id=\"custom\"", "Id=\"profile-%20-1\""), false},
        {"name of 65 bytes", Replace(kValidDocument, "Name=\"Second\"", "Name=\"" + std::string(65, 'n') + "\""), false},
        {"name with control byte", Replace(kValidDocument, "Name=\"Second\"", "Name=\"a%01b\""), false},
        {"name with tab inside", Replace(kValidDocument, "Name=\"Second\"", "Name=\"a%09b\""), false},
        {"names differing in case", Replace(kValidDocument, "Name=\"Second\"", "Name=\"MAIN\""), false},
        {"empty profile name", Replace(kValidDocument, "Name=\"Second\"", "Name=\"\""), false},
        {"active id names nothing", Replace(kValidDocument, "ActiveId=\"profile-1\"", "ActiveId=\"profile-5\""), false},
        {"duplicate id across profiles",
         Replace(kValidDocument, "<HttpFilter/>",
                 "<HttpFilter><Rule Id=\"7\" Enabled=\"1\" Name=\"\" UrlMatch=\"0\" Url=\"\" App=\"\" Method=\"\" "
                 "IpAddr=\"\"/></HttpFilter>"),
         false},
        {"modifier entry named Modify",
         Replace(kValidDocument, "<RequestHeaders Regex=", "<Modify Regex="), false},
        {"modifier without response container", Replace(kValidDocument, "<ResponseHeaders/>", ""), false},
        {"entry without Regex", Replace(kValidDocument, "<Match Regex=\"Host\"/>", "<Match/>"), false},
        {"filter rule missing App", Replace(kValidDocument, " App=\"\"", ""), false},
        {"highlighting bold 2", Replace(kValidDocument, "Bold=\"0\"", "Bold=\"2\""), false},
        {"rule element misnamed", Replace(kValidDocument, "<TcpRedirector><Rule ", "<TcpRedirector><Item "), false},
        {"engine flag legacy value", Replace(kValidDocument, "EnableAnalytics=\"0\"", "EnableAnalytics=\"yes\""), false},
        {"saved request without Enabled", Replace(kValidDocument, "<Rule Enabled=\"1\" Name=\"s\"", "<Rule Name=\"s\""),
         false},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        RulesCatalog c = Marked();
        const RulesCatalog before = c;
        EXPECT_FALSE(c.LoadFromXmlText(tc.text));
        EXPECT_EQ(c.LoadStatus, tc.keepsStatus ? RulesLoadStatus::NotLoaded : RulesLoadStatus::Failed);
        c.LoadStatus = before.LoadStatus;
        EXPECT_EQ(c, before);
    }
}

TEST(SettingsXml, LenientValuesAndProfileNumbers) {
    RulesCatalog c;
    ASSERT_TRUE(c.LoadFromXmlText(Replace(kValidDocument, "CaptureOnly=\"0\"", "CaptureOnly=\"yes\"")));
    EXPECT_EQ(c.Profiles[0].HttpFilterRules[0].CaptureOnly, 0);

    ASSERT_TRUE(c.LoadFromXmlText(Replace(kValidDocument, "Id=\"custom\"", "Id=\"profile-9\"")));
    EXPECT_EQ(c.NextProfileNumber, 10u);
    ASSERT_TRUE(c.LoadFromXmlText(Replace(kValidDocument, "Id=\"custom\"", "Id=\"profile-007\"")));
    EXPECT_EQ(c.NextProfileNumber, 8u);
    // Ids after "profile-" that are no number leave the counter alone.
    for (const char* id : {"profile-", "profile--", "profile--x", "profile-12x", "profile-a-1"}) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(c.LoadFromXmlText(Replace(kValidDocument, "Id=\"custom\"", std::string("Id=\"") + id + "\"")));
        EXPECT_EQ(c.NextProfileNumber, 2u);
    }
}

// The desktop program reads an old file leniently and sends the catalog to the
// service, which reads it strictly: what the migration makes of odd values
// must pass the strict reader.
TEST(SettingsXml, MigratedLegacyValuesPassTheStrictReader) {
    const std::string flags =
        "<Corvane><HttpFilter><Rule Name=\"f\" Enabled=\"2\"/></HttpFilter>"
        "<Highlighting><Rule Name=\"h\" Enabled=\"-1\" UseRegex=\"7\" Bold=\"3\" EntireRow=\"9\"/></Highlighting>"
        "<HttpEngine IsAskedForChat=\"4\" EnableAnalytics=\"-3\"/>"
        "<HttpSubmitter Method=\"PUT\"><Rule Name=\"s\" Enabled=\"5\"/></HttpSubmitter></Corvane>";
    test::TempDir dir;
    const std::string path = dir / "settings.xml";
    test::WriteFile(path, flags);
    RulesCatalog c;
    ASSERT_TRUE(c.LoadFile(path, false));
    EXPECT_EQ(c.LoadStatus, RulesLoadStatus::MigratedLegacy);
    EXPECT_EQ(c.Profiles[0].HttpFilterRules[0].Enabled, 1);
    const HighlightingRule& h = c.Profiles[0].HighlightingRules[0];
    EXPECT_EQ(std::vector<int32_t>({h.Enabled, h.UseRegex, h.Bold, h.EntireRow}), std::vector<int32_t>({1, 1, 1, 1}));
    EXPECT_EQ(c.IsAskedForChat, 1);
    EXPECT_EQ(c.EnableAnalytics, 1);
    EXPECT_EQ(c.SavedRequests[0].Enabled, 1);

    const std::string text = c.ToXmlText();
    RulesCatalog back;
    ASSERT_TRUE(back.LoadFromXmlText(text)) << text;
    EXPECT_EQ(back.Profiles, c.Profiles);
}

TEST(SettingsXml, EscapingRoundTripsEveryByte) {
    RulesCatalog c;
    HttpFilterRule r;
    r.Name = "a&b <c>";
    r.Url = "http://x/%41?q=1+2";
    for (int b = 1; b < 256; ++b) r.App.push_back(static_cast<char>(b));
    c.Profiles[0].HttpFilterRules.push_back(r);
    const std::string text = c.ToXmlText();
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.find("Name=\"a%26b%20%3cc%3e\""), std::string::npos);
    EXPECT_NE(text.find("%2541"), std::string::npos);  // a literal "%41" stays literal
    RulesCatalog back;
    ASSERT_TRUE(back.LoadFromXmlText(text));
    EXPECT_EQ(back.Profiles, c.Profiles);
    // Readers keep decoding what older writers left unescaped.
    EXPECT_EQ(UnescapeAttributeValue("%41%4a+"), "AJ+");
    EXPECT_EQ(UnescapeAttributeValue("100%"), "100%");
    EXPECT_EQ(UnescapeAttributeValue("a%00b"), "a%00b");
    EXPECT_EQ(UnescapeAttributeValue("%4"), "%4");
}

TEST(SettingsXml, ModifierEntriesAreWrittenUnderTheirContainerName) {
    RulesCatalog c;
    HttpModifierRule m;
    m.Url = "x";
    m.RequestHeaders.push_back({"X-A", "", "REMOVE"});
    c.Profiles[0].HttpModifierRules.push_back(m);
    const std::string text = c.ToXmlText();
    EXPECT_NE(text.find("<RequestHeaders>\n"), std::string::npos);
    EXPECT_NE(text.find("<RequestHeaders Regex=\"X-A\" Action=\"REMOVE\"/>"), std::string::npos);
    EXPECT_NE(text.find("<ResponseHeaders/>"), std::string::npos);
    // The writer numbered the rule in the catalog itself.
    EXPECT_EQ(c.Profiles[0].HttpModifierRules[0].Id, 1);
}

TEST(SettingsXml, ExhaustedIdsMakeAnEmptyText) {
    RulesCatalog c;
    HttpFilterRule full, fresh;
    full.Id = 2147483646;
    c.Profiles[0].HttpFilterRules = {full, fresh};
    EXPECT_EQ(c.ToXmlText(), "");
}

TEST(SettingsXml, GoldenTextsRoundTrip) {
    struct Case {
        const char* file;
        bool defaults;
    } cases[] = {{"constructor_catalog.xml", false}, {"default_catalog.xml", true}};
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.file);
        RulesCatalog c;
        if (tc.defaults) {
            ASSERT_EQ(c.ResetToDefaults(), RuleEditStatus::Applied);
        }
        const std::string text = c.ToXmlText();
        EXPECT_EQ(text, test::ReadFile(std::string(CORVANE_RULES_FIXTURES) + "/" + tc.file));
        RulesCatalog back;
        ASSERT_TRUE(back.LoadFromXmlText(text));
        EXPECT_EQ(back.LoadStatus, RulesLoadStatus::Loaded);
        back.LoadStatus = c.LoadStatus;
        EXPECT_EQ(back, c);
    }
}

}  // namespace
}  // namespace corvane
