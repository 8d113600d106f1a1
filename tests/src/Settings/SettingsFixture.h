/*
 * Shared gtest fixture for the settings screens, run on the service fixture it extends. SetUp
 * resets the shared application, appearance and proxy update hook, and installs a recording URL
 * opener. It then stores the English pack as the app language and caches a start-up reply offering
 * "en" and "fa", so every test starts from the same stored state. open() builds one page, wires it
 * to the fixture's RecordingRouter and screens, and roots it in a navigation stack inside a fresh
 * key window. Every reader (table, row, titles, alert, toast) goes through top(), so it needs a
 * prior open(); taps go through window hit-testing followed by settle().
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../API/APIFixture.h"
#include "API/Models/UserDefaultsCodable.h"
#include "App/RouterProtocol.h"
#include "Shell/ShellRegistration.h"
#include "Settings/SettingsCellModel.h"
#include "Settings/SettingsPresenter.h"
#include "Settings/SettingsVC.h"
#include "Storage/LangManager.h"
#include "analytics/AnalyticsClient.h"
#include "service/LanguagePacks.h"
#include "uikit/NibLoader.h"
#include "uikit/UIAlertController.h"
#include "uikit/UIAppearance.h"
#include "uikit/UIApplication.h"
#include "uikit/UINavigationBar.h"
#include "uikit/UINavigationController.h"
#include "uikit/UITextView.h"
#include "uikit/UIWindow.h"
#include "uikit/URLOpener.h"

// Records what the settings ask of the app's navigation.
class RecordingRouter : public RouterProtocol {
public:
    void rootTabBarScreenVCWithIndex(int) override {}
    // Each rebuild's layout direction is appended in order, so a test can check both how many
    // rebuilds happened and with which direction.
    void rebuildRoot(UISemanticContentAttribute attribute) override { rebuilt.push_back(attribute); }
    void selectTab(int) override {}
    void updateTabTitles() override { ++titleUpdates; }
    // mainShown starts true; a test can clear it to answer as if the main screen were not up.
    bool mainScreenIsShown() const override { return mainShown; }

    std::vector<UISemanticContentAttribute> rebuilt;
    int titleUpdates = 0;
    bool mainShown = true;
};

// The settings screens with the real layouts and language packs, against
// the service stand-in, in a window of their own on the manual clock.
class SettingsTest : public APITest {
protected:
    void SetUp() override {
        APITest::SetUp();
        registerShellUI();
        UIApplication::shared().reset();
        opener = std::make_shared<RecordingURLOpener>();
        // Installed after the reset, so a test reads only the links opened since it began.
        UIApplication::shared().setURLOpener(opener);
        UIAppearance::reset();
        // Clears any update hook a proxy page left on the shared manager; TearDown clears it again
        // so no hook outlives its test.
        ProxyManager::shared().setUpdateSwitch({});
        // The pack is stored before it is chosen as the app language, and the cached reply gives
        // the language page its list.
        storePack("en");
        UserDefaultsHelper::shared().setAppLanguage("en");
        cacheLanguages({{"en", "English"}, {"fa", "فارسی"}});
        // A fresh set of screens per test, so a test can replace a factory such as signIn without
        // affecting others.
        screens = std::make_shared<SettingsScreens>();
    }
    void TearDown() override {
        // The root is detached before the window is dropped, so the page tree leaves the window
        // before the window goes.
        if (window) window->setRootViewController(nullptr);
        window.reset();
        ProxyManager::shared().setUpdateSwitch({});
        UIAppearance::reset();
        APITest::TearDown();
    }

    static void storePack(const std::string& code) {
        auto data = LanguagePacks::pack(code);
        // An ASSERT in a void helper returns only from the helper; the calling test still runs on
        // after the failure is recorded.
        ASSERT_TRUE(data.is_object()) << code;
        LangManager::shared().addModel({LangModel::fromPack(code, data)});
    }
    // The cached start-up reply with these languages (a code of "" is left out).
    static void cacheLanguages(const std::vector<std::pair<std::string, std::string>>& languages, bool signedIn = false) {
        MainItem item;
        item.faq_link = "https://corvel.test/faq";
        item.device_token = "token-1";
        item.user = std::make_shared<MainUser>();
        item.user->is_auth = signedIn;
        item.language = std::make_shared<Languege>();
        // emplace makes the list present even for no languages, so the reply carries an empty list
        // rather than none.
        item.language->available_list.emplace();
        for (const auto& [code, name] : languages) {
            auto entry = std::make_shared<LanguegeListItem>();
            if (!code.empty()) entry->code = code;
            entry->name = name;
            item.language->available_list->push_back(entry);
        }
        auto& settings = UserDefaultsHelper::shared();
        // The whole cached reply is overwritten, so a later call replaces the languages and resets
        // is_auth to signedIn.
        saveCodable(settings.userDefaults(), item, settings.kUserSettings);
    }
    static void signIn() {
        auto& settings = UserDefaultsHelper::shared();
        settings.setUserId("42");
        settings.setUserToken("user-token");
        // Starts from the cached reply when there is one, or from an empty one, so the language
        // list survives while only is_auth is flipped.
        auto item = loadCodable(settings.userDefaults(), settings.kUserSettings).value_or(MainItem{});
        if (!item.user) item.user = std::make_shared<MainUser>();
        item.user->is_auth = true;
        saveCodable(settings.userDefaults(), item, settings.kUserSettings);
    }

    // A settings page as the root of a navigation stack in a key window.
    std::shared_ptr<SettingsVC> open(TypeSettings type, const std::string& titleKey = "settings_title") {
        auto page = NibLoader::instantiateScene<SettingsVC>("Settings", "SettingsVC");
        EXPECT_TRUE(page);
        // The presenter starts with the type only: no sections and an empty weak view.
        page->presenter = std::make_shared<SettingsPresenter>(type, std::vector<SettingsSectionModel>{}, std::weak_ptr<SettingsVCProtocol>{});
        page->titleString = titleKey;
        page->router = router;
        page->screens = screens;
        navigation = std::make_shared<UINavigationController>(page);
        window = std::make_shared<UIWindow>(CGRect(0, 0, 390, 844));
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        // Lets the first layout and any queued work finish before the test looks at the page.
        settle();
        return page;
    }
    void settle() {
        // Queued work runs first, so the layout that follows reflects any change it made.
        env.runUntilIdle();
        window->layoutIfNeeded();
    }
    // Null when the top controller is not a SettingsVC; table() dereferences it without a check.
    std::shared_ptr<SettingsVC> top() const { return std::dynamic_pointer_cast<SettingsVC>(navigation->topViewController()); }
    std::shared_ptr<UITableView> table() const { return top()->tableView.lock(); }
    // The row's model; a failure and an empty row when the page has none there.
    std::shared_ptr<const SettingsCellModel> row(int index) const {
        // Only section 0 is read; the fallback row lets the test reach its own expectations
        // instead of dereferencing null.
        auto model = std::dynamic_pointer_cast<const SettingsCellModel>(top()->presenter->model({0, index}));
        if (model) return model;
        ADD_FAILURE() << "no settings row at " << index;
        return std::make_shared<const SettingsCellModel>();
    }
    std::vector<std::string> titles() const {
        std::vector<std::string> result;
        // at(0) throws if the page has no sections at all.
        for (const auto& cell : top()->presenter->sections().at(0).cells) {
            auto model = std::dynamic_pointer_cast<const SettingsCellModel>(cell);
            result.push_back(model ? model->title : "<not a settings row>");
        }
        return result;
    }
    // A finger on the view's centre (or at a point of its own), delivered
    // through hit-testing; false when there is no such view.
    bool tap(const std::shared_ptr<UIView>& view, std::optional<CGPoint> at = std::nullopt) {
        if (!view) return false;
        window->layoutIfNeeded();
        const auto frame = view->bounds();
        // The point is taken in the view's own bounds and converted to window coordinates; a 300
        // by 60 cell is touched at (150, 30) of its bounds by default.
        const auto point = view->convert(at.value_or(CGPoint{frame.midX(), frame.midY()}), window.get());
        const bool delivered = window->tap(point);
        settle();
        return delivered;
    }
    // When cellForRow gives no cell, tap gets null and returns false.
    bool tapRow(int index) { return tap(table()->cellForRow({0, index})); }
    // What the top screen presents (its navigation hosts the presentation), if anything.
    std::shared_ptr<UIViewController> presented() const {
        // A presentation by the top screen is preferred; otherwise the one hosted by the
        // navigation is used.
        if (auto shown = top()->presentedViewController()) return shown;
        return navigation->presentedViewController();
    }
    std::shared_ptr<UIAlertController> alert() const { return std::dynamic_pointer_cast<UIAlertController>(presented()); }
    // The text of the toast the top screen shows, "" when there is none.
    std::string toast() const {
        // Only direct subviews of the top view are searched, and the first UITextView found is
        // taken as the toast.
        for (const auto& view : top()->view()->subviews())
            if (auto text = std::dynamic_pointer_cast<UITextView>(view)) return text->text();
        return "";
    }
    // Taps a button of the alert shown and lets it close.
    void answer(const std::string& button) {
        auto shown = alert();
        ASSERT_TRUE(shown);
        ASSERT_TRUE(shown->tapAction(button)) << button;
        // One unit of the manual clock lets the alert finish closing before the layout pass.
        env.advance(1);
        settle();
    }
    static bool logged(const std::string& event) { return AnalyticsClient::shared().recorder().lastEvent(event).has_value(); }
    static std::vector<std::string> eventNames() {
        std::vector<std::string> names;
        for (const auto& event : AnalyticsClient::shared().recorder().events()) names.push_back(event.eventType);
        return names;
    }

    // Created with the fixture, so every page opened in one test shares the same router and its
    // records.
    std::shared_ptr<RecordingRouter> router = std::make_shared<RecordingRouter>();
    std::shared_ptr<SettingsScreens> screens;
    std::shared_ptr<RecordingURLOpener> opener;
    std::shared_ptr<UINavigationController> navigation;
    std::shared_ptr<UIWindow> window;
};
