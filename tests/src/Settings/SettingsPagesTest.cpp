/*
 * Checks the row lists that SettingsPages::sections builds for each page type, without any view.
 * build() flattens every section into one string per row via describe(), so a whole page compares
 * as a vector of strings. The tests change stored state (sign-in, kill switch, theme, proxy
 * values, app language, cached language list) and expect the rows to follow it. They also check
 * that a build logs one analytics event for a page that has rows. The last tests cover the enums'
 * raw-value round trips, cellIdentifier on odd class names, and the presenter's bounds checks and
 * auth-row index paths.
 */
#include "SettingsFixture.h"
#include "Settings/SettingsPages.h"
#include "Settings/TypeAccessory.h"

namespace {
// One row as "cell | title | subtitle | icon | accessory | selected | auth".
std::string describe(const SettingsModelProtocol& model) {
    // A reference dynamic_cast throws std::bad_cast when the row is not a SettingsCellModel, which
    // fails the test.
    const auto& row = dynamic_cast<const SettingsCellModel&>(model);
    // The icon and additional image are joined by "+", each "-" when absent; "settingsS+-" means
    // an icon named settingsS and no additional image.
    auto image = [](const std::optional<UIImage>& i) { return i ? i->name() : std::string("-"); };
    return row.cellIdentifier() + " | " + row.title + " | " + row.subtitle + " | " + image(row.icon) + image(row.additional).insert(0, "+") +
           " | " + rawValue(row.typeAccessory) + " | " + (row.selected ? "on" : "off") + " | " + (row.authItem() ? "auth" : "-");
}

std::vector<std::string> build(TypeSettings type) {
    std::vector<std::string> rows;
    // Each build gets its own dispose bag and a null third argument, so no subscription outlives
    // the call.
    for (const auto& section : SettingsPages::sections(type, std::make_shared<rx::DisposeBag>(), nullptr))
        for (const auto& cell : section.cells) rows.push_back(describe(*cell));
    return rows;
}
}  // namespace

class SettingsPagesTest : public SettingsTest {};

TEST_F(SettingsPagesTest, EachPageHasItsRows) {
    const std::vector<std::string> mainSignedIn{
        "SettingsWithSubtitileCell | Application | Connection and appearance | settingsS+- | subtitle | on | -",
        "SettingsWithSubtitileCell | Help | Questions and support | helpS+- | subtitle | on | -",
        "SettingsWithSubtitileCell | Account | Your account | userS+- | subtitle | on | -",
        "SettingsWithSubtitileCell | About the app | Version and documents | infoS+- | subtitle | on | -",
        "SettingsSimpleCell | Share the app |  | shareS+- | next | on | -",
        "SettingsSimpleCell | Rate the app |  | rateAppS+- | next | on | -",
    };
    // SetUp leaves the user signed out, so the first build expects the sign-in button row ahead of
    // the six shared rows.
    auto mainSignedOut = mainSignedIn;
    mainSignedOut.insert(mainSignedOut.begin(), "AuthButtonCell |  |  | settingsS+- | authButton | on | -");
    EXPECT_EQ(build(TypeSettings::main), mainSignedOut);
    signIn();
    EXPECT_EQ(build(TypeSettings::main), mainSignedIn);

    EXPECT_EQ(build(TypeSettings::help), (std::vector<std::string>{
        "SettingsWithSubtitileCell | FAQ | Answers to common questions | FAQ+- | subtitle | on | -",
        "SettingsWithSubtitileCell | Ask a question | Write to support | questionS+- | subtitle | on | -",
        "SettingsWithSubtitileCell | Activity log | Share the connection log | logS+- | subtitle | on | -",
    }));

    // With the kill switch stored as enabled, its row reads "on" while auto-connect keeps the
    // default "off".
    UserDefaultsHelper::shared().setKillSwitchEnabled(true);
    EXPECT_EQ(build(TypeSettings::settingsApp), (std::vector<std::string>{
        "SettingsSubtitleSwitchCell | Auto-connect | Connect when the app starts | autoStartS+- | subtitle | off | -",
        "SettingsSubtitleSwitchCell | Kill switch | Block traffic outside the VPN | killSwitch+- | subtitle | on | -",
        "SettingsWithSubtitileCell | Proxy | Send the app's requests through a proxy | proxyS+- | subtitle | on | -",
        "SettingsWithSubtitileCell | Theme |  | themS+- | subtitle | on | -",
        "SettingsWithSubtitileCell | Language |  | langIcon+- | subtitle | on | -",
    }));

    // A stored theme of 2 selects the third radio row, Dark, and leaves System and Light off.
    UserDefaultsHelper::shared().userDefaults().set("kAppTheme", std::int64_t(2));
    EXPECT_EQ(build(TypeSettings::appTheme), (std::vector<std::string>{
        "SettingsRadioCell | System |  | -+colorAutoTheme | radio | off | -",
        "SettingsRadioCell | Light |  | -+colorLightTheme | radio | off | -",
        "SettingsRadioCell | Dark |  | -+colorDarkTheme | radio | on | -",
    }));

    auto& proxy = ProxyManager::shared();
    // Only the type is set here; the other proxy rows show the manager's values as they stand.
    proxy.setTypeProxy(TypeProxy::socks5);
    EXPECT_EQ(build(TypeSettings::proxy), (std::vector<std::string>{
        "SettingsSubtitleSwitchCell | Use a proxy | Send the app's requests through your proxy | -+- | switcher | off | -",
        "SettingsWithSubtitileCell | Type | SOCKS5 | -+- | subtitle | on | -",
        "SettingsWithSubtitileCell | Server | proxy.example.com | -+- | subtitle | on | -",
        "SettingsWithSubtitileCell | Port | 5555 | -+- | subtitle | on | -",
        "SettingsSwitchCell | Login required |  | -+- | subtitle | off | -",
        "SettingsWithSubtitileCell | Login | user@example.com | -+- | subtitle | on | auth",
        "SettingsWithSubtitileCell | Password | ********** | -+- | subtitle | on | auth",
        "SettingsWithSubtitileCell | Check proxy | Send a test request through the proxy | -+- | subtitle | on | -",
    }));
    // After new values the Server, Port and Login rows show them.
    proxy.setServer("10.0.0.2");
    proxy.setPort("3128");
    proxy.setLogin("alice");
    proxy.setPassword("s3cret");
    const auto rows = build(TypeSettings::proxy);
    EXPECT_EQ(rows[2], "SettingsWithSubtitileCell | Server | 10.0.0.2 | -+- | subtitle | on | -");
    EXPECT_EQ(rows[3], "SettingsWithSubtitileCell | Port | 3128 | -+- | subtitle | on | -");
    EXPECT_EQ(rows[5], "SettingsWithSubtitileCell | Login | alice | -+- | subtitle | on | auth");
    // The password "s3cret" has six characters, yet the row still shows ten asterisks, so the mask
    // does not follow the length.
    EXPECT_EQ(rows[6], "SettingsWithSubtitileCell | Password | ********** | -+- | subtitle | on | auth");
}

TEST_F(SettingsPagesTest, TextsFollowTheAppLanguage) {
    // The "fa" pack must be stored before it is chosen, or its texts would not be found.
    storePack("fa");
    UserDefaultsHelper::shared().setAppLanguage("fa");
    const auto rows = build(TypeSettings::settingsApp);
    ASSERT_EQ(rows.size(), 5u);
    // The match spans title and subtitle with their separators, so both must come from the "fa"
    // pack.
    EXPECT_NE(rows[0].find("| اتصال خودکار | اتصال هنگام شروع برنامه |"), std::string::npos);
    EXPECT_NE(rows[2].find("پراکسی"), std::string::npos);
}

// The service's list, as sent; a language without a code counts as English.
TEST_F(SettingsPagesTest, LanguagePageListsTheServiceLanguages) {
    // The entries cover a normal language, one without a code and one without a name; the app
    // language is still "en" from SetUp, so the codeless entry is the selected one.
    cacheLanguages({{"de", "Deutsch"}, {"", "English"}, {"fa", ""}});
    EXPECT_EQ(build(TypeSettings::lang), (std::vector<std::string>{
        "SettingsRadioCell | Deutsch |  | -+- | radio | off | -",
        "SettingsRadioCell | English |  | -+- | radio | on | -",
        "SettingsRadioCell |  |  | -+- | radio | off | -",
    }));
    // Switching to "fa" selects the nameless third row, which is matched by its code alone.
    UserDefaultsHelper::shared().setAppLanguage("fa");
    EXPECT_EQ(build(TypeSettings::lang)[2], "SettingsRadioCell |  |  | -+- | radio | on | -");

    auto& settings = UserDefaultsHelper::shared();
    // With no cached reply, the page still has exactly one section, and it is empty.
    settings.userDefaults().removeObject(settings.kUserSettings);
    const auto empty = SettingsPages::sections(TypeSettings::lang, std::make_shared<rx::DisposeBag>(), nullptr);
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_TRUE(empty[0].cells.empty());
}

TEST_F(SettingsPagesTest, EveryBuildLogsItsPageEvent) {
    // main is built twice and logs twice, so each build logs rather than only the first; help,
    // built last, adds no event to the six expected.
    for (auto type : {TypeSettings::main, TypeSettings::main, TypeSettings::lang, TypeSettings::settingsApp, TypeSettings::appTheme,
                      TypeSettings::proxy, TypeSettings::help})
        build(type);
    EXPECT_EQ(eventNames(), (std::vector<std::string>{"settings.open", "settings.open", "language.open", "settings_app.open", "theme.open",
                                                      "proxy.open"}));
    AnalyticsClient::shared().recorder().clear();
    // These types yield no sections, and building them logs nothing.
    for (auto type : {TypeSettings::currency, TypeSettings::about, TypeSettings::autoNightMode, TypeSettings::privacySecurity,
                      TypeSettings::background, TypeSettings::autosave, TypeSettings::protocols})
        EXPECT_TRUE(SettingsPages::sections(type, std::make_shared<rx::DisposeBag>(), nullptr).empty()) << rawValue(type);
    EXPECT_TRUE(eventNames().empty());
}

TEST(SettingsKinds, RawValuesMatchExactly) {
    // Every value from 0 through protocols, and below through authButton, must come back from its
    // own raw string.
    for (int i = 0; i <= int(TypeSettings::protocols); ++i) {
        auto type = TypeSettings(i);
        EXPECT_EQ(typeSettingsFromRawValue(rawValue(type)), type) << rawValue(type);
    }
    for (int i = 0; i <= int(TypeAccessory::authButton); ++i) {
        auto type = TypeAccessory(i);
        EXPECT_EQ(typeAccessoryFromRawValue(rawValue(type)), type) << rawValue(type);
    }
    EXPECT_EQ(rawValue(TypeSettings::settingsApp), "settingsApp");
    EXPECT_EQ(rawValue(TypeAccessory::authButton), "authButton");
    // A wrong case, a trailing space, an empty string and a near-miss name all fail to parse for
    // both enums.
    for (const char* text : {"Main", "main ", "", "Next"}) {
        EXPECT_FALSE(typeSettingsFromRawValue(text)) << text;
        EXPECT_FALSE(typeAccessoryFromRawValue(text)) << text;
    }
}

TEST(SettingsKinds, CellIdentifierIsTheFirstPieceOfTheClassName) {
    struct Case {
        const char* indent;
        const char* identifier;
    };
    // The identifier is the first non-empty piece when indent is split on dots: leading dots are
    // skipped, and an empty or all-dot value gives "".
    for (const auto& c : {Case{"SettingsRadioCell", "SettingsRadioCell"}, Case{"Corvel.SettingsSimpleCell", "Corvel"},
                          Case{"..AuthButtonCell", "AuthButtonCell"}, Case{"", ""}, Case{"...", ""}}) {
        SettingsCellModel row;
        row.indent = c.indent;
        row.typeAccessory = TypeAccessory::next;
        EXPECT_EQ(row.cellIdentifier(), c.identifier) << c.indent;
    }
}

TEST(SettingsPresenterRows, OutsideThePageThereIsNoRow) {
    auto authRow = [](bool auth) {
        auto row = std::make_shared<SettingsCellModel>();
        row->isAuthItem = auth;
        return std::shared_ptr<const SettingsModelProtocol>(row);
    };
    // A presenter built with no sections reports no auth rows.
    SettingsPresenter presenter(TypeSettings::proxy, {}, {});
    EXPECT_TRUE(presenter.authRowIndexPaths().empty());
    // Only section 0 counts: its auth rows at 1 and 3 are reported, and the auth row of section 1
    // is not.
    presenter.setSections({SettingsSectionModel{{authRow(false), authRow(true), authRow(false), authRow(true), authRow(false)}, "proxy"},
                           SettingsSectionModel{{authRow(true)}, ""}});
    EXPECT_EQ(presenter.authRowIndexPaths(), (std::vector<IndexPath>{{0, 1}, {0, 3}}));
    // Negative indexes, a missing section, a row past the end of section 0 and row 1 of the
    // one-row section all give no model.
    for (auto path : {IndexPath{-1, 0}, IndexPath{2, 0}, IndexPath{0, -1}, IndexPath{0, 5}, IndexPath{1, 1}})
        EXPECT_FALSE(presenter.model(path)) << path.section << "," << path.row;
    EXPECT_TRUE(presenter.model({1, 0}));
    presenter.setSections({SettingsSectionModel{{authRow(false), authRow(true)}, ""}});
    EXPECT_EQ(presenter.authRowIndexPaths(), (std::vector<IndexPath>{{0, 1}}));
    // An auth row that sits only in section 1 leaves the list empty.
    presenter.setSections({SettingsSectionModel{{authRow(false)}, ""}, SettingsSectionModel{{authRow(true)}, ""}});
    EXPECT_TRUE(presenter.authRowIndexPaths().empty());
}
