/*
 * Tests the actions behind the settings pages, driven through the SettingsTest fixture. Choosing a
 * language may download and store a missing pack, then redraws titles or rebuilds the app's
 * direction through the router. The kill switch saves its flag and updates saved tunnel
 * configurations. Further tests cover proxy address fields, themes, changes a full disk refuses,
 * sharing the log file, and rows that open screens handed in by the shell. Each test opens a page
 * by type and title, taps rows, switches or alert buttons, and then checks stored settings,
 * service requests, the router's records, toasts and analytics events.
 */
#include <sys/resource.h>

#include <csignal>

#include <fstream>

#include "SettingsFixture.h"
#include "support/SmallDisk.h"
#include "Settings/SettingsSubtitleSwitchCell.h"
#include "uikit/UIActivityViewController.h"
#include "uikit/UITextView.h"
#include "App/AppThemeManager.h"
#include "Settings/SettingsActions.h"
#include "foundation/Paths.h"
#include "networkextension/NEPreferencesStore.h"
#include "networkextension/NETunnelProviderManager.h"
#include "openvpn/VPNManager.h"

using Failure = ServiceStandIn::Failure;

class SettingsActionsTest : public SettingsTest {
protected:
    // Taps the language row named name on the language page.
    void chooseLanguage(const std::string& name) {
        // Rows are listed in title order, so the name's position in titles() is the row to tap; a
        // missing name fails the test.
        const auto names = titles();
        auto it = std::find(names.begin(), names.end(), name);
        ASSERT_NE(it, names.end()) << name;
        ASSERT_TRUE(tapRow(int(it - names.begin())));
    }
    // A toast counts as shown while its text is not empty.
    bool hasToast() const { return !toast().empty(); }
};

TEST_F(SettingsActionsTest, ChoosingTheCurrentLanguageOnlyLogsTheChoice) {
    open(TypeSettings::lang, "language_title");
    chooseLanguage("English");
    ASSERT_FALSE(eventNames().empty());
    // The event name is checked as the code spells it.
    EXPECT_EQ(eventNames().back(), "language.event.chane_language");
    const auto choice = AnalyticsClient::shared().recorder().lastEvent("language.event.chane_language");
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->properties["language_change_id"], "en");
    // The current language needs no download, no rebuild and no title redraw.
    EXPECT_TRUE(service()->requests("get.langfile").empty());
    EXPECT_TRUE(router->rebuilt.empty());
    EXPECT_EQ(router->titleUpdates, 0);
}

// A missing pack is fetched and stored before the language names it; Persian
// turns the whole app right to left.
TEST_F(SettingsActionsTest, PersianIsDownloadedStoredAndTurnsTheAppRightToLeft) {
    open(TypeSettings::lang, "language_title");
    chooseLanguage("فارسی");
    ASSERT_TRUE(waitFor([&] { return UserDefaultsHelper::shared().appLanguage() == "fa"; }));
    const auto requests = service()->requests("get.langfile");
    ASSERT_EQ(requests.size(), 1u);
    // Only one download is made, and it names the missing pack.
    EXPECT_EQ(requests[0].fields.at("need_lang"), "fa");
    EXPECT_TRUE(LangManager::shared().hasPack("fa"));
    // Lookups now use the stored Persian pack.
    EXPECT_EQ(LangManager::shared().localized("settings_title"), "تنظیمات");
    EXPECT_EQ(router->rebuilt, std::vector<UISemanticContentAttribute>{UISemanticContentAttribute::forceRightToLeft});

    // Back to English: the pack is stored, so no request; the root turns left to right.
    UIView::appearance<UINavigationBar>().semanticContentAttribute = UISemanticContentAttribute::forceRightToLeft;
    service()->clearRequests();
    chooseLanguage("English");
    EXPECT_EQ(UserDefaultsHelper::shared().appLanguage(), "en");
    EXPECT_TRUE(service()->requests("get.langfile").empty());
    EXPECT_EQ(router->rebuilt.back(), UISemanticContentAttribute::forceLeftToRight);
}

TEST_F(SettingsActionsTest, APackThatArrivesAfterThePageWasLeftStillTurnsTheApp) {
    open(TypeSettings::lang, "language_title");
    chooseLanguage("فارسی");
    // Removing the root and dropping the navigation before the reply arrives stands for leaving
    // the page.
    window->setRootViewController(nullptr);
    navigation.reset();
    ASSERT_TRUE(waitFor([&] { return UserDefaultsHelper::shared().appLanguage() == "fa"; }));
    EXPECT_EQ(router->rebuilt, std::vector<UISemanticContentAttribute>{UISemanticContentAttribute::forceRightToLeft});
}

TEST_F(SettingsActionsTest, AnotherLeftToRightLanguageRedrawsThePageAndTabTitles) {
    // A German pack is added and listed as a language, so it has a row. Moving from one
    // left-to-right language to another redraws the titles once, from the new pack, without a
    // rebuild.
    LangManager::shared().addModel({LangModel("de", 1, {{"language_title", "Sprache"}}, {}, {}, {}, {})});
    cacheLanguages({{"en", "English"}, {"de", "Deutsch"}});
    open(TypeSettings::lang, "language_title");
    chooseLanguage("Deutsch");
    EXPECT_EQ(UserDefaultsHelper::shared().appLanguage(), "de");
    EXPECT_TRUE(router->rebuilt.empty());
    EXPECT_EQ(router->titleUpdates, 1);
    EXPECT_EQ(top()->title(), "Sprache");
    EXPECT_TRUE(row(1)->selected);
}

TEST_F(SettingsActionsTest, AFailedDownloadKeepsTheLanguage) {
    open(TypeSettings::lang, "language_title");
    // An error reply shows a toast, and the language and stored packs stay as they were.
    service()->fail("get.langfile", Failure::errorEnvelope(5, "lang_missing"));
    chooseLanguage("فارسی");
    ASSERT_TRUE(waitFor([&] { return hasToast(); }));
    EXPECT_EQ(UserDefaultsHelper::shared().appLanguage(), "en");
    EXPECT_FALSE(LangManager::shared().hasPack("fa"));
    EXPECT_TRUE(router->rebuilt.empty());

    // A reply without usable data changes nothing and says nothing.
    service()->fail("get.langfile", Failure::json({{"data", "none"}}));
    chooseLanguage("فارسی");
    // Two requests in all, because the failed first choice counts too.
    ASSERT_TRUE(waitFor([&] { return service()->requests("get.langfile").size() == 2; }));
    env.runUntilIdle();
    EXPECT_EQ(UserDefaultsHelper::shared().appLanguage(), "en");
}

// A store that cannot take the pack leaves the language as it was, and says
// so in the language shown, from its pack.
TEST_F(SettingsActionsTest, APackThatCannotBeStoredKeepsTheLanguage) {
    struct Case {
        std::string shown, chosen, name;
    };
    for (const Case& c : {Case{"en", "fa", "فارسی"}, Case{"fa", "en", "English"}}) {
        SCOPED_TRACE(c.shown);
        storePack(c.shown);
        UserDefaultsHelper::shared().setAppLanguage(c.shown);
        auto* store = LangManager::shared().database();
        // The chosen pack is deleted, and a trigger aborts any insert of that key, so storing the
        // downloaded pack fails.
        ASSERT_TRUE(store->execute("DELETE FROM LangModel WHERE key = '" + c.chosen + "'"));
        ASSERT_TRUE(store->execute("CREATE TRIGGER refuse BEFORE INSERT ON LangModel WHEN NEW.key = '" + c.chosen +
                                   "' BEGIN SELECT RAISE(ABORT, 'full'); END"));
        open(TypeSettings::lang, "language_title");
        chooseLanguage(c.name);
        ASSERT_TRUE(waitFor([&] { return hasToast(); }));
        const auto said = LanguagePacks::pack(c.shown)["contents"].value("language_not_saved", std::string());
        ASSERT_FALSE(said.empty()) << "the stand-in's pack has the text";
        // The toast is the shown language's language_not_saved text with one space on each side.
        EXPECT_EQ(toast(), " " + said + " ");
        EXPECT_EQ(UserDefaultsHelper::shared().appLanguage(), c.shown);
        EXPECT_TRUE(router->rebuilt.empty());
        // The trigger is dropped so the next case can store its pack.
        ASSERT_TRUE(store->execute("DROP TRIGGER refuse"));
    }
}

// Adds helpers that save tunnel configurations and read them back from the preferences store, and
// that reach the kill switch in its row.
class KillSwitchTest : public SettingsActionsTest {
protected:
    static void install(const std::string& bundle, bool includeAllNetworks) {
        auto manager = std::make_shared<NETunnelProviderManager>();
        auto configuration = std::make_shared<NETunnelProviderProtocol>();
        configuration->providerBundleIdentifier = bundle;
        configuration->includeAllNetworks = includeAllNetworks;
        manager->setProtocolConfiguration(configuration);
        // Saves a tunnel configuration for the given bundle with the given includeAllNetworks
        // flag.
        manager->saveToPreferences();
    }
    static void installOpenVPN(bool includeAllNetworks) { install(OpenVPN::VPNManager::tunnelBundleIdentifier, includeAllNetworks); }
    NETunnelProviderManager::Managers configurations() {
        NETunnelProviderManager::Managers result;
        // When nothing is loaded the result stays empty. Running the queue makes sure the callback
        // has filled it before the return.
        NETunnelProviderManager::loadAllFromPreferences([&result](auto managers, auto) { result = managers.value_or(result); });
        env.runUntilIdle();
        return result;
    }
    // The saved flag of the bundle's configuration; none without one.
    std::optional<bool> includeAllNetworks(const std::string& bundle) {
        // Only the first configuration with this bundle is read.
        for (const auto& manager : configurations())
            if (manager->protocolConfiguration() && manager->protocolConfiguration()->providerBundleIdentifier == bundle)
                return manager->protocolConfiguration()->includeAllNetworks;
        return std::nullopt;
    }
    std::optional<bool> savedIncludeAllNetworks() { return includeAllNetworks(OpenVPN::VPNManager::tunnelBundleIdentifier); }
    std::shared_ptr<UISwitch> killSwitch() const {
        // The kill switch is the switch in the cell at index path {0, 1}; null when that cell is
        // not a switch cell.
        auto cell = std::dynamic_pointer_cast<SettingsSubtitleSwitchCell>(table()->cellForRow({0, 1}));
        return cell ? cell->switchControl.lock() : nullptr;
    }
    void flip() {
        auto toggle = killSwitch();
        ASSERT_TRUE(toggle);
        ASSERT_TRUE(tap(toggle));
        // Settling lets the configuration save, which ends on the queues, finish before the
        // checks.
        settle();
    }
    // Whether the row's switch shows on; false without the switch, which the flip asserts.
    bool switchShown() const {
        auto toggle = killSwitch();
        return toggle && toggle->isOn();
    }
};

TEST_F(KillSwitchTest, TheOpenVPNConfigurationFollowsTheSwitch) {
    installOpenVPN(false);
    env.runUntilIdle();
    open(TypeSettings::settingsApp, "settings_application");
    flip();
    EXPECT_TRUE(UserDefaultsHelper::shared().killSwitchEnabled());
    // The flag and the OpenVPN configuration's includeAllNetworks move together, on and off.
    EXPECT_EQ(savedIncludeAllNetworks(), true);
    EXPECT_TRUE(switchShown());
    flip();
    EXPECT_FALSE(UserDefaultsHelper::shared().killSwitchEnabled());
    EXPECT_EQ(savedIncludeAllNetworks(), false);
}

TEST_F(KillSwitchTest, WithoutAConfigurationOnlyTheFlagChanges) {
    open(TypeSettings::settingsApp, "settings_application");
    flip();
    EXPECT_TRUE(UserDefaultsHelper::shared().killSwitchEnabled());
    // An empty optional: with no configuration saved, nothing is written to the store.
    EXPECT_FALSE(savedIncludeAllNetworks());
    EXPECT_TRUE(switchShown());
}

// The kill switch is the OpenVPN configuration's alone: a proxy-engine one,
// listed first or alone, never takes it, and the choice waits for OpenVPN.
TEST_F(KillSwitchTest, AProxyEngineConfigurationNeverTakesTheSwitch) {
    for (bool withOpenVPN : {true, false}) {
        SCOPED_TRACE(withOpenVPN ? "proxy engine first, then OpenVPN" : "only the proxy engine");
        // Every saved configuration is removed and the flag turned off, so the second round starts
        // like the first.
        for (const auto& manager : configurations()) manager->removeFromPreferences();
        UserDefaultsHelper::shared().setKillSwitchEnabled(false);
        install("qalm.zuraruvov.team.Kestrin", false);
        if (withOpenVPN) install(OpenVPN::VPNManager::tunnelBundleIdentifier, false);
        env.runUntilIdle();
        open(TypeSettings::settingsApp, "settings_application");
        flip();
        EXPECT_TRUE(UserDefaultsHelper::shared().killSwitchEnabled());
        EXPECT_TRUE(switchShown());
        // The other bundle's flag stays false whether it is listed first or alone, while OpenVPN's
        // is set when it exists.
        EXPECT_EQ(includeAllNetworks("qalm.zuraruvov.team.Kestrin"), false);
        EXPECT_EQ(includeAllNetworks(OpenVPN::VPNManager::tunnelBundleIdentifier),
                  withOpenVPN ? std::optional<bool>(true) : std::nullopt);
    }
}

TEST_F(KillSwitchTest, WithoutTheMainScreenTheRowShowsWhatIsStored) {
    // With the main screen not shown, the flip stores nothing and the switch goes back to off.
    router->mainShown = false;
    open(TypeSettings::settingsApp, "settings_application");
    flip();
    EXPECT_FALSE(UserDefaultsHelper::shared().killSwitchEnabled());
    EXPECT_FALSE(switchShown()) << "the flipped switch is drawn back";
}

TEST_F(KillSwitchTest, AFailedSaveKeepsFlagAndConfigurationTogether) {
    installOpenVPN(false);
    env.runUntilIdle();
    open(TypeSettings::settingsApp, "settings_application");
    // Writes fail past a tiny file size, for whoever runs the tests, root included.
    rlimit previous{};
    // Writes past 16 bytes now fail. SIGXFSZ is ignored because its default action ends the
    // process; this way the write only returns an error.
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    auto previousHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit tiny = previous;
    tiny.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    flip();
    // The limit and the handler are restored straight after the flip, so the checks and later
    // tests can write again.
    setrlimit(RLIMIT_FSIZE, &previous);
    signal(SIGXFSZ, previousHandler);
    // Both the configuration and the flag keep their old values, and the switch shows off.
    EXPECT_EQ(savedIncludeAllNetworks(), false);
    EXPECT_FALSE(UserDefaultsHelper::shared().killSwitchEnabled());
    EXPECT_FALSE(switchShown());
}

// A host name and a port have their longest; the alerts that edit them take no more.
TEST_F(SettingsActionsTest, TheProxyServerAndPortTakeNoMoreThanTheirLongest) {
    open(TypeSettings::proxy, "settings_app_proxy");
    struct Case {
        int row;
        std::string typed;
        size_t kept;
    };
    // Typing 400 letters keeps 253, and typing "1234567" keeps "12345".
    for (const auto& c : {Case{2, std::string(400, 'a'), 253}, Case{3, "1234567", 5}}) {
        ASSERT_TRUE(tapRow(c.row));
        ASSERT_TRUE(alert());
        auto field = alert()->textFields().at(0);
        field->typeText(c.typed);
        EXPECT_EQ(field->text(), c.typed.substr(0, c.kept));
        // Cancel leaves the stored settings unchanged between cases.
        answer("Cancel");
    }
}

// The switch's row is rebuilt before the alert shows, while its action still runs.
TEST_F(SettingsActionsTest, TheProxySwitchWithAnUnusableAddressSaysWhy) {
    open(TypeSettings::proxy, "settings_app_proxy");
    // A server that is not a host name is saved with port 80, so turning the proxy on must be
    // refused.
    for (const auto& [row, text] : {std::pair{2, "not a host"}, std::pair{3, "80"}}) {
        ASSERT_TRUE(tapRow(row));
        alert()->textFields().at(0)->setText(text);
        answer("Save");
    }
    auto cell = std::dynamic_pointer_cast<SettingsSubtitleSwitchCell>(table()->cellForRow({0, 0}));
    ASSERT_TRUE(cell);
    ASSERT_TRUE(tap(cell->switchControl.lock()));
    ASSERT_TRUE(alert());
    EXPECT_EQ(alert()->title(), "The proxy server must be a host name, an IPv4 address or an IPv6 address in brackets.");
    EXPECT_FALSE(UserDefaultsHelper::shared().proxyEnabled());
}

TEST_F(SettingsActionsTest, ThemesAreAppliedStoredAndLogged) {
    open(TypeSettings::appTheme, "settings_app_theme");
    // The shared theme manager gets the window so choices reach its style, and it is released at
    // the end so it does not keep the window past the test.
    AppThemeManager::makeShared(window);
    struct Case {
        int row;
        std::int64_t stored;
        const char* name;
        UIUserInterfaceStyle style;
    };
    // Rows 1, 2 and 0 map to the stored values 1, 2 and 0 and to light, dark and unspecified
    // styles. Each case is checked after the one before it, so each tap is a real change.
    for (const auto& c : {Case{1, 1, "light", UIUserInterfaceStyle::light}, Case{2, 2, "dark", UIUserInterfaceStyle::dark},
                          Case{0, 0, "system", UIUserInterfaceStyle::unspecified}}) {
        ASSERT_TRUE(tapRow(c.row));
        EXPECT_EQ(int(UserDefaultsHelper::shared().appTheme()), c.stored) << c.name;
        EXPECT_EQ(window->overrideUserInterfaceStyle, c.style) << c.name;
        const auto choice = AnalyticsClient::shared().recorder().lastEvent("theme.event.chane_theme");
        ASSERT_TRUE(choice) << c.name;
        EXPECT_EQ(choice->properties["theme_change_id"], c.name);
        EXPECT_TRUE(row(c.row)->selected) << c.name;
    }
    AppThemeManager::makeShared(nullptr);
}

// On a full disk the dark theme once showed and was gone after a restart,
// and choosing Persian did nothing: a change the disk cannot take is undone
// on the spot, and the page says so.
TEST_F(SettingsActionsTest, ChangesTheDiskCannotTakeStayUndoneAndSaySo) {
    // The small disk is mounted at the environment's root; the test is skipped when it cannot be,
    // and filling it makes later writes fail.
    SmallDisk disk(env.root());
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    disk.fill();
    const std::string notSaved = "The change could not be saved.";

    open(TypeSettings::appTheme, "settings_app_theme");
    AppThemeManager::makeShared(window);
    // Choosing dark (row 2) leaves automatic stored, the window unstyled and row 0 selected, and
    // logs no choice.
    ASSERT_TRUE(tapRow(2));
    EXPECT_EQ(UserDefaultsHelper::shared().appTheme(), AppThemeTypeMode::automatic);
    EXPECT_EQ(window->overrideUserInterfaceStyle, UIUserInterfaceStyle::unspecified);
    EXPECT_TRUE(row(0)->selected);
    EXPECT_NE(toast().find(notSaved), std::string::npos) << toast();
    EXPECT_FALSE(logged("theme.event.chane_theme"));
    AppThemeManager::makeShared(nullptr);

    open(TypeSettings::lang, "language_title");
    chooseLanguage("فارسی");
    ASSERT_TRUE(waitFor([&] { return hasToast(); }));
    // The language message comes from the current pack, and the language and layout stay
    // unchanged.
    EXPECT_NE(toast().find(LangManager::shared().localized("language_not_saved")), std::string::npos) << toast();
    EXPECT_EQ(UserDefaultsHelper::shared().appLanguage(), "en");
    EXPECT_TRUE(router->rebuilt.empty());

    open(TypeSettings::settingsApp, "settings_application");
    // The switch at {0, 0} is auto start; it is drawn back off once the write fails.
    ASSERT_TRUE(tap(std::dynamic_pointer_cast<SettingsSubtitleSwitchCell>(table()->cellForRow({0, 0}))->switchControl.lock()));
    EXPECT_FALSE(UserDefaultsHelper::shared().autoStartEnabled());
    EXPECT_FALSE(std::dynamic_pointer_cast<SettingsSubtitleSwitchCell>(table()->cellForRow({0, 0}))->switchControl.lock()->isOn());
    EXPECT_NE(toast().find(notSaved), std::string::npos) << toast();
}

// The toast for a change the disk cannot take is the language pack's, as the
// other messages are: under Persian it once came in English.
TEST_F(SettingsActionsTest, AChangeNotSavedIsToldInThePacksLanguage) {
    SmallDisk disk(env.root());
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    // The Persian pack is stored and chosen before the disk is filled, so those writes succeed.
    storePack("fa");
    UserDefaultsHelper::shared().setAppLanguage("fa");
    disk.fill();

    open(TypeSettings::settingsApp, "settings_application");
    ASSERT_TRUE(tap(std::dynamic_pointer_cast<SettingsSubtitleSwitchCell>(table()->cellForRow({0, 0}))->switchControl.lock()));
    EXPECT_FALSE(UserDefaultsHelper::shared().autoStartEnabled());
    // The expected text is read from the Persian pack itself, so the toast must come from that
    // pack.
    const auto persian = LanguagePacks::pack("fa")["contents"].value("change_not_saved", std::string());
    ASSERT_FALSE(persian.empty()) << "the stand-in's Persian pack has the text";
    EXPECT_NE(toast().find(persian), std::string::npos) << toast();
}

// Only a regular file inside the app's data folder is offered.
TEST_F(SettingsActionsTest, SharingTheLogOffersOnlyTheAppsOwnFile) {
    // A real file in the data root's Documents folder, the only case expected to be offered.
    const auto log = Paths::dataRoot() / "Documents" / "openvpn.log";
    std::filesystem::create_directories(log.parent_path());
    std::ofstream(log) << "connected\n";
    struct Case {
        std::string stored;
        bool offered;
    };
    // Refused in turn: "0", a missing file, a file outside the data root, a directory, and a path
    // that climbs out through "..". Only the real log opens the share sheet and logs
    // help.btn.logs.
    for (const auto& c : {Case{"0", false}, Case{"file://" + (Paths::dataRoot() / "Documents" / "missing.log").string(), false},
                          Case{"file:///etc/hostname", false}, Case{"file://" + (Paths::dataRoot() / "Documents").string(), false},
                          Case{"file://" + (Paths::dataRoot() / "Documents" / ".." / ".." / "x.log").string(), false},
                          Case{"file://" + log.string(), true}}) {
        UserDefaultsHelper::shared().setLogsURL(c.stored);
        AnalyticsClient::shared().recorder().clear();
        open(TypeSettings::help, "settings_help");
        ASSERT_TRUE(tapRow(2));
        auto sheet = std::dynamic_pointer_cast<UIActivityViewController>(presented());
        EXPECT_EQ(bool(sheet), c.offered) << c.stored;
        EXPECT_EQ(AnalyticsClient::shared().recorder().lastEvent("help.btn.logs").has_value(), c.offered) << c.stored;
        // The shared item is a URL whose path is the log file's.
        if (sheet) { EXPECT_EQ(std::any_cast<URL>(sheet->activityItems.at(0)).path(), log.string()); }
    }
}

// Screens built outside the settings pages come from the makers the shell hands in.
TEST_F(SettingsActionsTest, AccountAboutAndSupportRowsUseTheHandedInScreens) {
    std::vector<std::string> made;
    // Each maker returns a screen factory that records "kind:title" and gives back an empty view
    // controller.
    auto maker = [&made](const std::string& kind) {
        return [&made, kind](const std::string& title) {
            made.push_back(kind + ":" + title);
            return std::make_shared<UIViewController>();
        };
    };
    screens->signIn = maker("signIn");
    screens->account = maker("account");
    screens->about = maker("about");
    screens->supportTicket = maker("ticket");
    open(TypeSettings::main);
    // Signed out, row 3 presents the sign-in screen full screen, and row 4 pushes "About the app"
    // with the bottom bar hidden.
    ASSERT_TRUE(tapRow(3));
    ASSERT_TRUE(presented());
    EXPECT_EQ(presented()->modalPresentationStyle, UIModalPresentationStyle::fullScreen);
    // Dismissing without animation and settling clears the way for the next tap.
    navigation->dismiss(false);
    settle();
    ASSERT_TRUE(tapRow(4));
    ASSERT_EQ(navigation->viewControllers().size(), 2u);
    EXPECT_TRUE(navigation->topViewController()->hidesBottomBarWhenPushed);
    navigation->popViewController(false);
    settle();

    signIn();
    open(TypeSettings::main);
    // Signed in, row 2 pushes the account screen.
    ASSERT_TRUE(tapRow(2));
    EXPECT_EQ(navigation->viewControllers().size(), 2u);

    open(TypeSettings::help, "settings_help");
    ASSERT_TRUE(tapRow(1));
    // The ticket screen's title comes from the pack's write_question_title text.
    EXPECT_EQ(made, (std::vector<std::string>{"signIn:Sign in", "about:About the app", "account:Account", "ticket:" +
                                              LangManager::shared().localized("write_question_title")}));
    ASSERT_FALSE(eventNames().empty());
    EXPECT_EQ(eventNames().back(), "help.btn.logs");
}
