// The loading screen in the player's language: the package's strings tables over the template's
// own texts over the built-in Chinese and English, the language chosen, the device's or none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boot/ActionMain.h"
#include "boot/TimerMgr.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/Text.h"
#include "loading/LoadingStrings.h"
#include "loading/LoadingUI.h"
#include "loading/LoadingUITemplate.h"
#include "sdkbridge/SDKMgr.h"
#include "tests/loading/LoadingFixture.h"

namespace {

using Downloader::eFailReason;
using Downloader::LoadingStrings;
using Downloader::LoadingUI;
namespace StringKey = Downloader::StringKey;
namespace StringKey = Downloader::StringKey;
using Testing::WriteFile;

class LoadingStringsTest : public Testing::LoadingTest {
public:
    void Table(const std::string& language, const std::string& json) {
        WriteFile(P() / "Strings" / (language + ".json"), json);
    }
    void Choose(const std::string& language) {
        ASSERT_TRUE(runtime().platform().ChooseLanguage(language)) << language;
    }
    // A configuration server that answers 500 until the error dialog shows.
    void FailUntilTheDialogShows() {
        PackageChannel(base);
        ServeConfig();
        server.SetFaults({StatusFault("/ServerConfig.json", 500)});
        Initial();
        Screen();
        Downloader::TimerMgr::Run(Mgr().ServerConfig()->ReadServerConfig());
        Downloader::RetryBackoff& backoff = Mgr().ServerConfig()->RemoteBackoff();
        for (int failure = 1; failure <= 3; ++failure) {
            ASSERT_TRUE(PumpUntil([&] { return backoff.failures() == failure; }));
            if (failure < 3) clock().Seconds(backoff.NextDelay());
        }
        clock().Frame();
        ASSERT_TRUE(View().errorShown);
    }
    // Whether the loading text is `text` at one of the animation's next seven changes.
    bool AnimationShows(const std::string& text) {
        for (int change = 0; change < 7; ++change) {
            clock().Seconds(0.5);
            if (View().loadingText == text) return true;
        }
        ADD_FAILURE() << "the loading text ends as " << View().loadingText;
        return false;
    }
};

// A French table says the loading text (its dots too), both dialogs' buttons and a failure's
// reason; what it leaves out is the built-in English, as for every language but Chinese.
TEST_F(LoadingStringsTest, ATableInThePlayersLanguageSaysTheScreensTexts) {
    Table("fr", R"({"loading":"Chargement ","loadingDot":"·","retry":"Réessayer",
                    "confirm":"D'accord","error.serverError":"Le serveur répond mal."})");
    Choose("fr-FR");
    ASSERT_NO_FATAL_FAILURE(FailUntilTheDialogShows());
    const Downloader::LoadingScreenView shown = View();
    EXPECT_EQ(shown.retryText, "Réessayer");
    EXPECT_EQ(shown.errorText, "Le serveur répond mal.");
    EXPECT_TRUE(AnimationShows("Chargement ··"));

    Downloader::ActionMain::OnForcedUpdating.Raise();
    EXPECT_EQ(View().dialogText, "A new version is out. Please update first.");
    const Engine::GameObject* confirm = Screen().gameObject().FindChild(LoadingUI::PathBtnFUSure);
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->GetComponent<Engine::Text>()->text(), "D'accord");
    EXPECT_TRUE(LineWith(log.Infos(), "LoadingUI: texts for the language fr-FR (chosen): \"" +
                                          (P() / "Strings" / "fr.json").string() + "\""));
    EXPECT_EQ(log.Warnings(), std::vector<std::string>{});
}

// Without a table the built-in words of the language: the design's Chinese when nothing is
// known, English for another language; a failure's reason and the full disk's megabytes too.
TEST_F(LoadingStringsTest, WithoutATableTheBuiltInTextsOfTheLanguage) {
    Choose("de");
    ASSERT_NO_FATAL_FAILURE(FailUntilTheDialogShows());
    EXPECT_EQ(View().retryText, "Retry");
    EXPECT_EQ(View().errorText, "The server answered with an error. Please try again later.");
    EXPECT_TRUE(AnimationShows("Loading ..."));
    EXPECT_EQ(LoadingStrings::Load(P().string(), "de").Failure(eFailReason::NoSpace, 2'000'001),
              "Not enough space. Free at least 3 MB and try again.");
    WriteFile(P() / "Strings" / "fr.json", R"({"error.noSpace":"Libérez {MB} Mo."})");
    EXPECT_EQ(LoadingStrings::Load(P().string(), "fr").Failure(eFailReason::NoSpace, 1),
              "Libérez 1 Mo.");
    EXPECT_EQ(LoadingStrings::Load(P().string(), "fr").Failure(eFailReason::NoSpace, UINT64_MAX),
              "Libérez 18446744073710 Mo.");
    // The question before a large update: built in, and from a table with its size in it.
    EXPECT_EQ(LoadingStrings::Load(P().string(), "de").Ask(48'024'780),
              "This update downloads 45.8 MB. Download it now?");
    EXPECT_EQ(LoadingStrings::Load(P().string(), "de").Text(StringKey::AskNo), "Quit");
    WriteFile(P() / "Strings" / "fr.json", R"({"ask":"Télécharger {size} ?","askYes":"Oui"})");
    const LoadingStrings french = LoadingStrings::Load(P().string(), "fr");
    EXPECT_EQ(french.Ask(48'024'780), "Télécharger 45.8 MB ?");
    EXPECT_EQ(french.Text(StringKey::AskYes), "Oui");
    EXPECT_EQ(french.Text(StringKey::AskNo), "Quit");
}

// A restyled template's own loading text is the animation's base, and its own button label
// stays; a table's key stands above both.
TEST_F(LoadingStringsTest, TheTemplatesOwnTextsStandWhereTheTableHasNone) {
    WriteFile(P() / std::string(Downloader::LoadingUITemplateFile),
              R"({"name":"Mine","children":[
                  {"name":"ImageBg","children":[{"name":"ImageDown","children":[
                    {"name":"LoadingGB","children":[
                      {"name":"TextExplain","components":[{"type":"Text","text":"Warming up"}]}]}]}]},
                  {"name":"ErrorGB","children":[{"name":"ErrImg","children":[
                    {"name":"TextError","components":[{"type":"Text"}]},
                    {"name":"BtnRetry","components":[{"type":"Button"},
                                                     {"type":"Text","text":"Again!"}]}]}]}]})");
    Choose("en");
    EXPECT_EQ(View().loadingText, "Warming up") << "before the first change";
    EXPECT_EQ(View().retryText, "Again!");
    EXPECT_TRUE(AnimationShows("Warming up..."));
}

TEST_F(LoadingStringsTest, ATablesKeyStandsAboveTheTemplatesOwnText) {
    WriteFile(P() / std::string(Downloader::LoadingUITemplateFile),
              R"({"name":"Mine","children":[
                  {"name":"ImageBg","children":[{"name":"ImageDown","children":[
                    {"name":"LoadingGB","children":[
                      {"name":"TextExplain","components":[{"type":"Text","text":"Warming up"}]}]}]}]}]})");
    Table("en", R"({"loading":"Loading the realm "})");
    Choose("en");
    EXPECT_EQ(View().loadingText, "Loading the realm ");
    EXPECT_TRUE(AnimationShows("Loading the realm .."));
}

// The design's screen as it was: the built-in template in no known language shows 正在加载初始化中
// from the start, and its buttons the design's words.
TEST_F(LoadingStringsTest, NoKnownLanguageIsTheDesignsChinese) {
    EXPECT_EQ(View().loadingText, std::string(LoadingUI::ExplainText));
    EXPECT_EQ(View().retryText, "\xE9\x87\x8D\xE8\xAF\x95");
    const Engine::GameObject* confirm = Screen().gameObject().FindChild(LoadingUI::PathBtnFUSure);
    EXPECT_EQ(confirm->GetComponent<Engine::Text>()->text(), "\xE7\xA1\xAE\xE5\xAE\x9A");
    EXPECT_TRUE(LineWith(log.Infos(),
                         "LoadingUI: texts for the language (none known) (none known): built-in "
                         "Chinese"));
}

// A language without a table of its own takes its base language's, then English's for another
// language than Chinese, Chinese's when none is known; the built-in texts beneath follow the
// language, not the table found.
TEST_F(LoadingStringsTest, ALanguageWithoutATableFallsBackToItsBaseThenEnglishOrChinese) {
    struct Case {
        std::string language, loading;
        Downloader::eLanguage builtIn;
    };
    const std::string zh = std::string(Downloader::ChineseText::Loading);
    using Downloader::eLanguage;
    const std::vector<Case> without = {{"zh-TW", zh, eLanguage::Chinese},
                                       {"", zh, eLanguage::Chinese},
                                       {"de", "Loading ", eLanguage::English},
                                       {"fr-CA", "Loading ", eLanguage::English}};
    const std::vector<Case> with = {
        {"zh-Hant-TW", "ZH ", eLanguage::Chinese}, {"zh", "ZH ", eLanguage::Chinese},
        {"", "ZH ", eLanguage::Chinese},           {"fr-CA", "FR ", eLanguage::English},
        {"fr", "FR ", eLanguage::English},         {"de-AT", "EN ", eLanguage::English},
        {"en-GB", "EN ", eLanguage::English}};
    for (const Case& c : without) {
        SCOPED_TRACE("without tables: \"" + c.language + "\"");
        const LoadingStrings strings = LoadingStrings::Load(P().string(), c.language);
        EXPECT_EQ(strings.Text(StringKey::Loading), c.loading);
        EXPECT_EQ(strings.builtIn(), c.builtIn);
        EXPECT_EQ(strings.tableFile(), "");
    }
    Table("zh", R"({"loading":"ZH "})");
    Table("fr", R"({"loading":"FR "})");
    Table("en", R"({"loading":"EN "})");
    for (const Case& c : with) {
        SCOPED_TRACE("with tables: \"" + c.language + "\"");
        const LoadingStrings strings = LoadingStrings::Load(P().string(), c.language);
        EXPECT_EQ(strings.Text(StringKey::Loading), c.loading);
        EXPECT_EQ(strings.builtIn(), c.builtIn);
        EXPECT_EQ(strings.Text(StringKey::Retry),
                  c.builtIn == eLanguage::English ? "Retry" : "\xE9\x87\x8D\xE8\xAF\x95");
    }
    EXPECT_EQ(log.Warnings(), std::vector<std::string>{});
}

// A table that is no flat object of texts is one warning naming it, and the screen speaks the
// language's built-in texts; keys the screen does not know are one warning, the rest is used.
TEST_F(LoadingStringsTest, ADamagedTableIsOneWarningAndTheBuiltInTexts) {
    const std::string file = (P() / "Strings" / "fr.json").string();
    struct Case {
        std::string content, why;
    };
    const std::vector<Case> cases = {
        {"{\"retry\":\"R\u00e9essayer\"", "is no JSON ("},
        {"", "is no JSON ("},
        {R"(["retry"])", "is no JSON object"},
        {R"({"retry":1})", "gives \"retry\" no text"},
        {R"({"retry":{"text":"x"}})", "gives \"retry\" no text"},
        {R"({"retry":"A","retry":"B"})", "names \"retry\" twice"},
        {"{\"loading\":\"" + std::string((size_t{1} << 20) + 1, 'x') + "\"}",
         "is larger than 1 MiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        log.Clear();
        Table("fr", c.content);
        const LoadingStrings strings = LoadingStrings::Load(P().string(), "fr");
        EXPECT_EQ(strings.Text(StringKey::Retry), "Retry");
        EXPECT_EQ(strings.tableFile(), "");
        ASSERT_EQ(log.Warnings().size(), 1u);
        EXPECT_NE(log.Warnings()[0].find("the strings table \"" + file + "\" " + c.why),
                  std::string::npos)
            << log.Warnings()[0];
        EXPECT_NE(log.Warnings()[0].find("shows its built-in texts"), std::string::npos);
    }
    // A folder where the table would be.
    log.Clear();
    std::filesystem::remove(file);
    std::filesystem::create_directories(file);
    EXPECT_EQ(LoadingStrings::Load(P().string(), "fr").Text(StringKey::Retry), "Retry");
    EXPECT_EQ(log.Warnings().size(), 1u);
    std::filesystem::remove(file);

    log.Clear();
    Table("fr", R"({"retry":"Réessayer","retyr":"x","Loading":"y"})");
    EXPECT_EQ(LoadingStrings::Load(P().string(), "fr").Text(StringKey::Retry), "Réessayer");
    ASSERT_EQ(log.Warnings().size(), 1u);
    EXPECT_NE(log.Warnings()[0].find("has keys the loading screen does not know: \"retyr\", "
                                     "\"Loading\""),
              std::string::npos)
        << log.Warnings()[0];
}

// The device's language, where the SDK gave one, stands over the locale and a chosen language
// over both; the screen follows an answer that comes after it was made, and one that is no
// language tag is a warning and followed not at all.
class DeviceLanguageTest : public LoadingStringsTest {
public:
    DeviceLanguageTest() { sdk = scene().CreateObject("SDKMgr")->AddComponent<SDKMgr>(); }
    void Answer(const std::string& language) {
        sdk->OnJavaCB(R"({"code":2,"msg":")" + language + R"("})");
        clock().Frame();
    }
    SDKMgr* sdk = nullptr;
};

TEST_F(DeviceLanguageTest, TheScreenFollowsTheDevicesLanguage) {
    Table("fr", R"({"retry":"Réessayer","loading":"Chargement "})");
    EXPECT_EQ(View().retryText, "\xE9\x87\x8D\xE8\xAF\x95");
    Answer("fr-FR");
    EXPECT_EQ(View().retryText, "Réessayer");
    EXPECT_EQ(View().loadingText, "Chargement ");
    EXPECT_TRUE(LineWith(log.Infos(), "LoadingUI: texts for the language fr-FR (the device's)"));
    Answer("de");
    EXPECT_EQ(View().retryText, "Retry");
    Answer("../../etc/passwd");
    EXPECT_TRUE(
        WarningWith("LoadingUI: the device gave its language as \"../../etc/passwd\", "
                    "which is no language tag"));
    EXPECT_EQ(View().retryText, "\xE9\x87\x8D\xE8\xAF\x95") << "the locale's: none here";
}

TEST_F(DeviceLanguageTest, AChosenLanguageStandsWhateverTheDeviceSays) {
    Table("fr", R"({"retry":"Réessayer"})");
    Choose("fr");
    Answer("de");
    EXPECT_EQ(View().retryText, "Réessayer");
}

}  // namespace
