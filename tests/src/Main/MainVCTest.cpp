/*
 * Drives the main screen controller through table-driven cases. Each case opens a fresh MainVC
 * inside a navigation controller in a key window, feeds it status changes, taps or cached
 * settings, runs the manual clock, then checks labels, timers, stored defaults, recorded requests
 * and analytics events. SetUp installs a recording URL opener and a counting review presenter,
 * stores an English pack and caches settings with one banner. A case must call cache() or
 * storePack() before open() or reappear(), because the screen reads those values when it loads or
 * appears. settle() drains pending work, advances the clock and drains again, so timers and
 * delayed reconnects fire at exact times.
 */
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "../Utility/VPNManager/VPNManagerFixture.h"
#include "API/Models/UserDefaultsCodable.h"
#include "API/Requests/BannerTap.h"
#include "App/TextHelpers.h"
#include "Main/MainUIRegistration.h"
#include "Main/MainVC.h"
#include "Settings/QuestionVC.h"
#include "Storage/LangManager.h"
#include "Storage/UserDefaultsHelper.h"
#include "appcontrol/AppControlTarget.h"
#include "foundation/DispatchQueue.h"
#include "service/LanguagePacks.h"
#include "storekit/SKStoreReviewController.h"
#include "uikit/UIAlertController.h"
#include "uikit/UIApplication.h"
#include "uikit/UINavigationController.h"
#include "uikit/URLOpener.h"
#include "uikit/UIWindow.h"

namespace {
// Router double that ignores every navigation call except selectTab. selectTab appends its index
// to tabs, so the banner tests can check which tab a tap selected. mainScreenIsShown always
// answers true.
class RecordingRouter : public RouterProtocol {
public:
    void rootTabBarScreenVCWithIndex(int) override {}
    void rebuildRoot(UISemanticContentAttribute) override {}
    void selectTab(int index) override { tabs.push_back(index); }
    void updateTabTitles() override {}
    bool mainScreenIsShown() const override { return true; }
    std::vector<int> tabs;
};

// One banner-tap request as the API callback received it: the banner id, the action string and the
// retry attempt passed with the request.
struct BannerReport {
    std::int64_t bannerId;
    std::string action;
    std::int64_t attempt;
};

// Returns the named member, or an empty object when it is absent, so a pack without a section
// still gives a complete LangModel. Indexing a const json requires the key to exist, which
// contains() checks first.
nlohmann::json section(const nlohmann::json& data, const char* key) {
    return data.contains(key) ? data[key] : nlohmann::json::object();
}

// The English pack of the service stand-in, with banners of our choosing.
void storePack(const nlohmann::ordered_json& banners) {
    // Takes every section except banners from the shipped English pack and uses the caller's
    // banners instead, then registers the model under "en" with the pack's version. SetUp passes
    // the pack's own banners; the banner tests pass their own JSON.
    auto data = LanguagePacks::pack("en");
    LangManager::shared().addModel({LangModel("en", LanguagePacks::version, section(data, "contents"), banners,
                                              section(data, "ticket_topic"), section(data, "locations"),
                                              section(data, "errors"))});
}

// Builds one banner entry for the cached list. The id is optional so a case can leave it unset,
// and the icon defaults to empty.
std::shared_ptr<BannerItem> bannerItem(std::optional<std::int64_t> id, const std::string& code, const std::string& type,
                                       const std::string& link, const std::string& icon = "") {
    auto item = std::make_shared<BannerItem>();
    item->id = id;
    item->code = code;
    item->type = type;
    item->link = link;
    item->icon = icon;
    return item;
}

// The screen in a navigation stack in a key window, with a controller whose
// configuration requests the test answers and the OpenVPN tunnel simulated
// on the manual clock.
class MainVCTest : public VPNManagerTest {
protected:
    // The application is reset before the opener and review presenter are installed. The language
    // is set to en before the pack is stored. cache() then writes settings with the social row
    // active, changes allowed and review requests on. The analytics recorder is cleared last, so
    // later checks see only events from the test itself.
    void SetUp() override {
        VPNManagerTest::SetUp();
        registerMainUI();
        UIApplication::shared().reset();
        UIApplication::shared().setURLOpener(opener);
        // Every rating request the controller makes reaches this presenter, which only counts it.
        SKStoreReviewController::setPresenter([this](const UIWindowScene&) { ++reviews; });
        UserDefaultsHelper::shared().setAppLanguage("en");
        storePack(LanguagePacks::pack("en")["banners"]);
        settings.social_button_active = true;
        settings.social_no_change = false;
        settings.show_request_review = true;
        cache();
        AnalyticsClient::shared().recorder().clear();
    }
    // Runs SetUp's steps in reverse. The presenter is cleared first because its lambda captures
    // this and must not outlive the fixture.
    void TearDown() override {
        SKStoreReviewController::setPresenter({});
        UIApplication::shared().reset();
        VPNManagerTest::TearDown();
    }

    // Serializes the current settings, banners and two locations into user defaults under the
    // settings key. A test changes settings or banners and then calls cache() again, so the next
    // open() or reappear() reads the new values.
    void cache() {
        MainItem item;
        item.settings = std::make_shared<SettingsMainItem>(settings);
        item.banners = banners;
        // Id 2 is the Amsterdam entry that the location tests choose.
        item.locations_list = std::vector<MainLocation>{location("1", "de", "fra"), location("2", "nl", "ams")};
        saveCodable(UserDefaultsHelper::shared().userDefaults(), item, UserDefaultsHelper::shared().kUserSettings);
    }
    // The icon name is the country code, so choosing id 2 shows the icon "nl".
    static MainLocation location(const char* id, const char* country, const char* city) {
        MainLocation value;
        value.id = id;
        value.country_code = country;
        value.city_code = city;
        value.icon_name = country;
        return value;
    }

    // Each call builds a new screen that replaces the earlier one. The first callback keeps the
    // selection callback the screen hands over, so a test can finish a location choice later, and
    // it returns the shared list controller.
    void open() {
        screen = std::make_shared<MainVC>(
            "", manager, router,
            [this](std::function<void(bool)> selected) {
                this->selected = std::move(selected);
                return list;
            },
            [this](const APIRequest& request, std::int64_t attempt) {
                // Only banner taps are recorded; any other request is answered without a record.
                if (const auto* tap = dynamic_cast<const API::Banner::BannerTap*>(&request))
                    reports.push_back({tap->bannerId, tap->action, attempt});
                auto answer = ApiResult::success(nlohmann::json::object());
                // Queued answers are used first-in first-out; once the queue is empty, an
                // empty-object success is returned.
                if (!bannerAnswers.empty()) {
                    answer = bannerAnswers.front();
                    bannerAnswers.pop_front();
                }
                // The observable emits its one result and completes as soon as it is subscribed.
                // This is why a retry answer and the resend it causes both happen within one
                // drain.
                return rx::Observable<ApiResult>::create([answer](rx::Observer<ApiResult> observer) {
                    observer.onNext(answer);
                    observer.onCompleted();
                    return rx::DisposablePtr{};
                });
            });
        // The window gets the navigation controller as root and becomes key. settle() then runs
        // the work that loading and appearing queued, including any auto-connect request.
        navigation = std::make_shared<UINavigationController>(screen);
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        settle();
    }
    // Work that became due while the clock advanced runs in the second drain. For example,
    // settle(2.5) lets a reconnect delayed by 2.5 s run.
    void settle(double seconds = 1) {
        env.runUntilIdle();
        env.advance(seconds);
        env.runUntilIdle();
    }
    // A new appearance: the location list pushed and popped again.
    void reappear() {
        // A push without animation covers the screen and the pop shows it again. This gives a
        // disappear and appear cycle without building a new screen.
        navigation->pushViewController(std::make_shared<UIViewController>(), false);
        navigation->popViewController(false);
        env.runUntilIdle();
    }
    // Locks the weak reference; the tests rely on the control living as long as the screen.
    std::shared_ptr<StatusVPNView> control() { return screen->statusConnectionView.lock(); }
    // The state the control currently displays, read from its animation relay.
    StatusVPN shown() { return control()->statusAnimation.value(); }
    // A label with no text reads as an empty string.
    std::string label(const std::weak_ptr<UILabel>& weak) { return weak.lock()->text().value_or(""); }
    std::string text(const char* key) { return LangManager::shared().localized(key); }

    // A swipe past the connect threshold, as the control reports it.
    void askToConnect() {
        // The animation is set before statusChanged, so the control already shows loading when the
        // screen handles the request.
        control()->statusAnimation.accept(StatusVPN::loading);
        control()->statusChanged.accept(StatusVPN::loading);
    }
    // The user asks to connect; the service answers with an OpenVPN location.
    void connectThroughTheService() {
        // A request must be pending before it is answered. ASSERT_FALSE in a void helper returns
        // only from the helper, so the calling test goes on after a failure. The two seconds let
        // the tunnel reach connected.
        askToConnect();
        env.runUntilIdle();
        ASSERT_FALSE(script.calls.empty());
        script.replySuccess({{"protocol", "ovpn"}, {"config", validOpenVPN}, {"auth_user", "u"}, {"auth_token", "t0ken"}});
        settle(2);
    }

    SettingsMainItem settings;
    std::optional<std::vector<std::shared_ptr<BannerItem>>> banners =
        std::vector<std::shared_ptr<BannerItem>>{bannerItem(7, "welcome", "app", "settings", "banner.svg")};
    // Shared by every screen the test opens; the banner test clears its tabs per case.
    std::shared_ptr<RecordingRouter> router = std::make_shared<RecordingRouter>();
    std::shared_ptr<RecordingURLOpener> opener = std::make_shared<RecordingURLOpener>();
    std::shared_ptr<UIWindow> window = std::make_shared<UIWindow>(CGRect(0, 0, 390, 844));
    std::shared_ptr<UINavigationController> navigation;
    std::shared_ptr<MainVC> screen;
    // Returned as the location list, so the tests can compare it with the navigation controller's
    // top.
    std::shared_ptr<UIViewController> list = std::make_shared<UIViewController>();
    // Set by open()'s first callback. Calling it with true completes a location choice.
    std::function<void(bool)> selected;
    std::vector<BannerReport> reports;
    // Answers to the banner reports in turn; then success.
    std::deque<ApiResult> bannerAnswers;
    int reviews = 0;
    // Sends taps to controls by identifier. The tests expect nullopt when a tap is delivered.
    AppControlTarget finger{[] {}};
};
}  // namespace

TEST_F(MainVCTest, EveryTunnelStatusMapsOntoTheControlLabelsAndClock) {
    enum Clock { stopped, started, untouched };
    struct Row {
        StatusVPN before;
        StatusVPN asked;  // what the control's user asked for last
        NEVPNStatus system;
        StatusVPN after;
        Clock clock;
        const char* status;  // key of the status text, "" when unchanged
        int reviews;
    };
    // Second row: the control showed enabled and the user had not asked to stop, so a disconnected
    // system status shows as failConnected, with the off text and a stopped clock. Fifth row: the
    // first connected status after loading starts the clock at 00:00:00, counts one connection and
    // asks for one rating. Sixth row: the same status after a disconnect request starts no clock
    // and leaves the label alone.
    const Row rows[] = {
        {StatusVPN::disabled, StatusVPN::disabled, NEVPNStatus::disconnected, StatusVPN::disabled, stopped, "main_vpn_status_off", 0},
        {StatusVPN::enabled, StatusVPN::enabled, NEVPNStatus::disconnected, StatusVPN::failConnected, stopped, "main_vpn_status_off", 0},
        {StatusVPN::disabled, StatusVPN::disabled, NEVPNStatus::connecting, StatusVPN::loading, untouched, "", 0},
        {StatusVPN::loading, StatusVPN::loading, NEVPNStatus::connecting, StatusVPN::loading, untouched, "", 0},
        {StatusVPN::loading, StatusVPN::loading, NEVPNStatus::connected, StatusVPN::enabled, started, "main_vpn_status_on", 1},
        {StatusVPN::loading, StatusVPN::endConnection, NEVPNStatus::connected, StatusVPN::enabled, untouched, "", 1},
        {StatusVPN::enabled, StatusVPN::enabled, NEVPNStatus::connected, StatusVPN::enabled, untouched, "", 0},
        {StatusVPN::endConnection, StatusVPN::endConnection, NEVPNStatus::connected, StatusVPN::endConnection, untouched, "", 0},
        {StatusVPN::enabled, StatusVPN::enabled, NEVPNStatus::disconnecting, StatusVPN::disconnect, untouched, "", 0},
        {StatusVPN::loading, StatusVPN::loading, NEVPNStatus::disconnecting, StatusVPN::failConnected, untouched, "", 0},
        {StatusVPN::disabled, StatusVPN::disabled, NEVPNStatus::disconnecting, StatusVPN::disabled, untouched, "", 0},
        {StatusVPN::loading, StatusVPN::loading, NEVPNStatus::reasserting, StatusVPN::loading, untouched, "", 0},
        {StatusVPN::loading, StatusVPN::loading, NEVPNStatus::invalid, StatusVPN::loading, untouched, "", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(statusVPNName(row.before)) + " x " + NEVPNStatusName(row.system));
        // The count and the review tally restart for every row, so the fifth row's single
        // connection is not carried into later rows.
        UserDefaultsHelper::shared().setStartAppCount(0);
        reviews = 0;
        // Each row gets a fresh screen, so a timer or label from an earlier row cannot leak into
        // it.
        open();
        // statusChanged can issue a request and move the animation by itself. The row's starting
        // animation is therefore set after it, and the requests it caused are cleared.
        control()->statusChanged.accept(row.asked);
        control()->statusAnimation.accept(row.before);
        env.runUntilIdle();
        script.calls.clear();
        auto timerBefore = screen->timer;
        // The sentinel text and the clear colour show whether the row touched the label at all.
        screen->statusLabel.lock()->setText("unchanged");
        screen->statusLabel.lock()->textColor = UIColor::clear();
        // The clock must take its start from this system date, not from the time the screen
        // handled the status.
        const auto connectedAt = Date::now();

        screen->updateVPNStatus(row.system, connectedAt);
        env.runUntilIdle();
        EXPECT_EQ(shown(), row.after) << statusVPNName(shown());
        // An empty key means the label must still hold the sentinel.
        EXPECT_EQ(label(screen->statusLabel), *row.status ? text(row.status) : "unchanged");
        switch (row.clock) {
            case started:
                ASSERT_TRUE(screen->timer);
                EXPECT_EQ(label(screen->timeValueLabel), "00:00:00");
                EXPECT_EQ(screen->connectedDate, connectedAt);
                EXPECT_EQ(std::optional(screen->statusLabel.lock()->textColor), UIColor::named("Green_82B45B"));
                break;
            case stopped:
                EXPECT_FALSE(screen->timer);
                EXPECT_FALSE(screen->connectedDate);
                EXPECT_EQ(std::optional(screen->statusLabel.lock()->textColor), UIColor::named("SubText"));
                break;
            case untouched:
                EXPECT_EQ(screen->timer, timerBefore);
                break;
        }
        // The connection count is checked at once, while the rating request is only seen after one
        // more drain.
        EXPECT_EQ(UserDefaultsHelper::shared().startAppCount(), row.reviews);
        env.runUntilIdle();
        EXPECT_EQ(reviews, row.reviews);
    }
}

TEST_F(MainVCTest, TheControlsRequestsBecomeConfigurationRequestsAndDisconnects) {
    // All cases run in order on one screen, each starting from the previous case's state. The
    // request list and the recorder are therefore cleared at the top of every iteration.
    open();
    struct Case {
        StatusVPN asked;
        std::size_t requests;
        bool disconnects;
        bool socialTouchable;
    };
    const Case cases[] = {
        {StatusVPN::loading, 1, false, false},       {StatusVPN::tapLoading, 1, false, false},
        {StatusVPN::endConnection, 0, true, false},  {StatusVPN::tapDisconnect, 0, true, false},
        {StatusVPN::enabled, 0, false, true},        {StatusVPN::disabled, 0, false, true},
        {StatusVPN::failConnected, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(statusVPNName(c.asked));
        script.calls.clear();
        AnalyticsClient::shared().recorder().clear();
        control()->statusChanged.accept(c.asked);
        env.runUntilIdle();
        EXPECT_EQ(script.calls.size(), c.requests);
        EXPECT_EQ(logged("main.vpn.btn.disable"), c.disconnects);
        EXPECT_EQ(screen->socialSwitch.lock()->isUserInteractionEnabled, c.socialTouchable);
    }
}

TEST_F(MainVCTest, StartUpTakesTheKillSwitchFromTheOpenVPNConfigurationAndConnectsWhenAsked) {
    // Saves an enabled tunnel provider configuration for the bundle, with includeAllNetworks as
    // given. It drains so the save completes before the screen loads.
    auto install = [this](const char* bundle, bool includeAll) {
        auto configuration = std::make_shared<NETunnelProviderManager>();
        auto protocol = std::make_shared<NETunnelProviderProtocol>();
        protocol->providerBundleIdentifier = bundle;
        protocol->includeAllNetworks = includeAll;
        configuration->setProtocolConfiguration(protocol);
        configuration->setEnabled(true);
        configuration->saveToPreferences();
        env.runUntilIdle();
    };
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool autoStart;
        std::optional<bool> stored;      // the kill switch before the screen loads
        std::optional<bool> killSwitch;  // and after
        std::size_t requests;
    };
    // In the second case the proxy-engine configuration carries false and the other one carries
    // true, and the stored kill switch ends true. In the third case the stored true survives and
    // auto-connect sends one request.
    const Case cases[] = {
        {"nothing installed", [] {}, true, std::nullopt, std::nullopt, 0},
        {"proxy engine first, then OpenVPN",
         [&] {
             install(kestrinBundle, false);
             install(openVPNBundle, true);
         },
         false, false, true, 0},
        // The kill switch is the OpenVPN configuration's: the user's choice waits for one.
        {"only the proxy engine, auto-connect on", [&] { install(kestrinBundle, false); }, true, true, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts with no configurations and no kill-switch key. An unset stored value
        // leaves the key absent, which boolean() reports as nullopt.
        for (const auto& configuration : configurations()) configuration->removeFromPreferences();
        env.runUntilIdle();
        auto& helper = UserDefaultsHelper::shared();
        helper.userDefaults().removeObject(helper.kKillswitchVPN);
        if (c.stored) helper.setKillSwitchEnabled(*c.stored);
        helper.setAutoStartEnabled(c.autoStart);
        c.arrange();
        script.calls.clear();
        open();
        EXPECT_EQ(helper.userDefaults().boolean(helper.kKillswitchVPN), c.killSwitch);
        EXPECT_EQ(script.calls.size(), c.requests);
    }
}

TEST_F(MainVCTest, TheClockRunsFromTheSystemsConnectedDate) {
    open();
    connectThroughTheService();
    ASSERT_EQ(shown(), StatusVPN::enabled);
    ASSERT_TRUE(screen->connectedDate);
    EXPECT_EQ(screen->timeValueLabel.lock()->alpha(), 1);
    // The clock counts from the system's date, not from the swipe.
    const auto since = Date::now().timeIntervalSince(*screen->connectedDate);
    settle(3661.5 - since);
    EXPECT_EQ(label(screen->timeValueLabel), "01:01:01");
    EXPECT_EQ(label(screen->timeTitleLabel), text("main_vpn_connection_time"));

    // A disconnect request, given two seconds, returns the control to disabled, removes the timer
    // and fades the clock out.
    control()->statusChanged.accept(StatusVPN::endConnection);
    settle(2);
    EXPECT_EQ(shown(), StatusVPN::disabled);
    EXPECT_FALSE(screen->timer);
    EXPECT_EQ(label(screen->statusLabel), text("main_vpn_status_off"));
    EXPECT_EQ(screen->timeValueLabel.lock()->alpha(), 0);
}

TEST_F(MainVCTest, TheClockStandsStillOnceTheUserAskedToDisconnect) {
    open();
    connectThroughTheService();
    ASSERT_TRUE(screen->connectedDate);
    // updateTimer is called directly, as the timer would call it before the system has processed
    // the disconnect. The sentinel "before" changes only if the tick rewrites the clock.
    for (auto [asked, ticks] : {std::pair{StatusVPN::enabled, true}, {StatusVPN::endConnection, false}, {StatusVPN::disabled, false}}) {
        SCOPED_TRACE(statusVPNName(asked));
        control()->statusChanged.accept(asked);
        screen->timeValueLabel.lock()->setText("before");
        // The timer's tick, before the disconnect has reached the system.
        screen->updateTimer();
        EXPECT_EQ(label(screen->timeValueLabel) != "before", ticks);
    }
}

TEST_F(MainVCTest, AnAutomaticConnectionRunsTheClockToo) {
    auto& helper = UserDefaultsHelper::shared();
    // A configuration from an earlier run, now disconnected.
    open();
    connectThroughTheService();
    manager->disconnect();
    settle(2);
    helper.setAutoStartEnabled(true);
    script.calls.clear();

    // With auto-start on, the new screen must request a configuration with no control input. It
    // keeps the social switch untouchable while that request is pending.
    open();
    ASSERT_EQ(script.calls.size(), 1u) << "auto-connect asks without a gesture";
    EXPECT_FALSE(screen->socialSwitch.lock()->isUserInteractionEnabled);
    script.replySuccess({{"protocol", "ovpn"}, {"config", validOpenVPN}, {"auth_user", "u"}, {"auth_token", "t0ken"}});
    settle(2);
    EXPECT_EQ(shown(), StatusVPN::enabled);
    // Three more seconds must move the clock off zero.
    settle(3);
    EXPECT_NE(label(screen->timeValueLabel), "00:00:00");
}

// A language switch rebuilds the tab bar: a new screen with a new controller
// while the tunnel stays up.
TEST_F(MainVCTest, AScreenMadeWhileTheTunnelIsUpShowsItAndReconnectsToANewLocation) {
    open();
    connectThroughTheService();
    ASSERT_EQ(shown(), StatusVPN::enabled);
    const auto connectedAt = screen->connectedDate;
    ASSERT_TRUE(connectedAt);
    UserDefaultsHelper::shared().setAutoStartEnabled(true);
    script.calls.clear();

    // A new manager over the same engine makes the next screen read the running tunnel's status
    // and date rather than start its own.
    manager = std::make_shared<OpenVPNManager>(script.engine());
    open();
    EXPECT_TRUE(script.calls.empty()) << "auto-connect leaves a running tunnel alone";
    EXPECT_EQ(shown(), StatusVPN::enabled);
    EXPECT_EQ(control()->statusChanged.value(), StatusVPN::enabled);
    EXPECT_EQ(label(screen->statusLabel), text("main_vpn_status_on"));
    EXPECT_EQ(screen->connectedDate, connectedAt);
    ASSERT_TRUE(screen->timer);
    settle(2);
    // Two seconds later the label must equal the formatted time since the date the tunnel already
    // had.
    EXPECT_EQ(label(screen->timeValueLabel), clockString(Date::now().timeIntervalSince(*connectedAt)));

    // Choosing location 2 while connected must lead to one request for that id after the reconnect
    // delay.
    ASSERT_EQ(finger.tap("mainLocationRow"), std::nullopt);
    settle();
    ASSERT_TRUE(selected);
    UserDefaultsHelper::shared().setServerId("2");
    selected(true);
    settle(2.5);
    ASSERT_EQ(script.calls.size(), 1u);
    EXPECT_EQ(script.calls[0].locationId, "2");
}

TEST_F(MainVCTest, TheStoreIsAskedForARatingOnlyAfterTheFirstCountedConnection) {
    struct Case {
        const char* name;
        std::optional<bool> showReview;
        UISceneActivationState scene;
        int count;
        int reviews;
    };
    // Two connections raise the stored count to 2 whenever reviews are allowed, but a rating is
    // presented only when the scene is active. When reviews are not allowed or the setting is
    // absent, nothing is counted.
    const Case cases[] = {
        {"allowed, scene active", true, UISceneActivationState::foregroundActive, 2, 1},
        {"allowed, scene in the background", true, UISceneActivationState::background, 2, 0},
        {"not allowed", false, UISceneActivationState::foregroundActive, 0, 0},
        {"not said", std::nullopt, UISceneActivationState::foregroundActive, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UserDefaultsHelper::shared().setStartAppCount(0);
        reviews = 0;
        settings.show_request_review = c.showReview;
        cache();
        open();
        // The activation state is set on every connected scene before any connection, because
        // presentation depends on it.
        for (auto& scene : UIApplication::shared().connectedScenes()) scene->activationState = c.scene;
        for (int connection = 0; connection < 2; ++connection) {
            connectThroughTheService();
            EXPECT_EQ(shown(), StatusVPN::enabled);
            control()->statusChanged.accept(StatusVPN::endConnection);
            settle(2);
        }
        EXPECT_EQ(UserDefaultsHelper::shared().startAppCount(), c.count);
        EXPECT_EQ(reviews, c.reviews);
    }
}

TEST_F(MainVCTest, EachStatusChangeIsHandledOnceHoweverOftenTheScreenAppeared) {
    open();
    // Three more appearances must not add handlers: one configuration round trip may give only one
    // loading emission.
    for (int i = 0; i < 3; ++i) reappear();
    int loadings = 0;
    rx::DisposeBag watch;
    control()->statusAnimation.asObservable()
        .subscribe([&](const StatusVPN& status) { loadings += status == StatusVPN::loading; })
        .disposed(watch);
    // Subscribing can deliver the relay's current value at once. The reset drops it, so only
    // emissions caused by the request count.
    loadings = 0;
    manager->requestConfig(0);
    script.replySuccess({{"protocol", "ovpn"}, {"config", validOpenVPN}, {"auth_user", "u"}, {"auth_token", "t0ken"}});
    env.runUntilIdle();
    EXPECT_EQ(loadings, 1);
}

TEST_F(MainVCTest, TheSocialSwitchStoresOnlyAtRestAndReconnectsWhenOn) {
    struct Case {
        const char* name;
        StatusVPN shown;
        bool stored;
        bool reconnects;
    };
    // Only the resting states store the choice and log the enable event. Only enabled also
    // disconnects and then requests again.
    const Case cases[] = {
        {"off", StatusVPN::disabled, true, false},
        {"on", StatusVPN::enabled, true, true},
        {"connecting", StatusVPN::loading, false, false},
        {"failing", StatusVPN::failConnected, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& helper = UserDefaultsHelper::shared();
        helper.setOnlySocialVPN(false);
        open();
        control()->statusAnimation.accept(c.shown);
        env.runUntilIdle();
        script.calls.clear();
        AnalyticsClient::shared().recorder().clear();
        auto toggle = screen->socialSwitch.lock();
        // Touches are for the resting control only; the action is what the test checks here.
        toggle->setOn(true);
        screen->onlySocialChanged(toggle);
        EXPECT_EQ(helper.onlySocialVPN(), c.stored);
        EXPECT_EQ(logged("main.vpn_social.btn.enable"), c.stored);
        EXPECT_EQ(logged("main.vpn.btn.disable"), c.reconnects);
        // The new request waits two and a half seconds.
        env.advance(2.4);
        env.runUntilIdle();
        EXPECT_TRUE(script.calls.empty());
        env.advance(0.1);
        env.runUntilIdle();
        EXPECT_EQ(script.calls.size(), c.reconnects ? 1u : 0u);
    }
}

TEST_F(MainVCTest, ADisconnectOrANewerRequestCancelsTheReconnectThatWaits) {
    struct Case {
        const char* name;
        bool bySocialSwitch;  // else by a location choice
        std::function<void()> meanwhile;
        std::size_t requests;
    };
    // After a log out no request may follow and the tunnel must stay disconnected. After a swipe
    // exactly one request follows, the newer one, not the delayed one as well.
    const Case cases[] = {
        {"switch, then a log out", true, [this] { manager->disconnect(); }, 0},
        {"location, then a log out", false, [this] { manager->disconnect(); }, 0},
        {"switch, then a swipe to connect", true, [this] { manager->requestConfig(0); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open();
        connectThroughTheService();
        ASSERT_EQ(shown(), StatusVPN::enabled);
        if (c.bySocialSwitch) {
            auto toggle = screen->socialSwitch.lock();
            toggle->setOn(!toggle->isOn());
            screen->onlySocialChanged(toggle);
        } else {
            ASSERT_EQ(finger.tap("mainLocationRow"), std::nullopt);
            settle();
            ASSERT_TRUE(selected);
            selected(true);
        }
        // One second is shorter than the reconnect delay, so the delayed request is still waiting
        // when the meanwhile step runs.
        settle(1);
        script.calls.clear();
        c.meanwhile();
        settle(5);
        EXPECT_EQ(script.calls.size(), c.requests);
        if (c.requests == 0) {
            EXPECT_EQ(status(openVPNBundle), NEVPNStatus::disconnected);
        }
        // Disconnecting here makes the next case start with no tunnel.
        manager->disconnect();
        settle(2);
    }
}

TEST_F(MainVCTest, TheSocialRowFollowsTheServicesSettingsAndItsHintOpensThePopup) {
    // Without social_button_active from the service, the row stays hidden.
    settings.social_button_active = std::nullopt;
    cache();
    open();
    EXPECT_TRUE(screen->socialView.lock()->isHidden());
    settings.social_button_active = true;
    // When the service forbids changes, the row shows the stored choice but disables the switch
    // and shows the hint text. Tapping the hint opens a question popup that has no action.
    settings.social_no_change = true;
    cache();
    UserDefaultsHelper::shared().setOnlySocialVPN(true);
    reappear();
    EXPECT_FALSE(screen->socialView.lock()->isHidden());
    EXPECT_TRUE(screen->socialSwitch.lock()->isOn());
    EXPECT_FALSE(screen->socialSwitch.lock()->isEnabled());
    EXPECT_EQ(label(screen->socialLabel), text("main_social_hint_text"));

    ASSERT_EQ(finger.tap("mainSocialHint"), std::nullopt);
    settle();
    auto popup = std::dynamic_pointer_cast<QuestionVC>(navigation->presentedViewController());
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->mainText, text("main_social_hint_popup_title"));
    EXPECT_EQ(popup->buttonText, text("main_social_hint_popup_btn"));
    EXPECT_FALSE(popup->actionTap);
}

TEST_F(MainVCTest, AChosenLocationShowsInTheRowAndReconnectsOnlyWhileConnected) {
    open();
    // Before any choice, the row shows the icon "flash", the generic server text and a single-line
    // info label.
    ASSERT_TRUE(screen->currentServerIcon.lock()->image);
    EXPECT_EQ(screen->currentServerIcon.lock()->image->name(), "flash");
    EXPECT_EQ(label(screen->currentServerName), text("main_server"));
    EXPECT_EQ(label(screen->currentServerInfo).find('\n'), std::string::npos);

    for (bool connected : {false, true}) {
        SCOPED_TRACE(connected ? "connected" : "not connected");
        if (connected) connectThroughTheService();
        ASSERT_EQ(finger.tap("mainLocationRow"), std::nullopt);
        settle();
        // The list must be pushed, not presented, and must hide the tab bar.
        ASSERT_EQ(navigation->topViewController(), list);
        EXPECT_TRUE(list->hidesBottomBarWhenPushed);
        UserDefaultsHelper::shared().setServerId("2");
        script.calls.clear();
        selected(true);
        // Connected, the switch plays its own way off before the system answers.
        EXPECT_EQ(shown(), connected ? StatusVPN::endConnection : StatusVPN::disabled);
        navigation->popViewController(false);
        env.runUntilIdle();
        EXPECT_EQ(label(screen->currentServerName), "Amsterdam");
        EXPECT_EQ(label(screen->currentServerInfo), "Netherlands");
        ASSERT_TRUE(screen->currentServerIcon.lock()->image);
        EXPECT_EQ(screen->currentServerIcon.lock()->image->name(), "nl");
        // Only the connected pass may issue a request once the reconnect delay has passed, and
        // that request is for id 2.
        settle(MainVC::reconnectDelay);
        ASSERT_EQ(script.calls.size(), connected ? 1u : 0u);
        if (connected) {
            EXPECT_EQ(script.calls.back().locationId, "2");
        }
    }
}

TEST_F(MainVCTest, AFailedConfigurationRequestPlaysBackAndShowsTheErrorAsAnAlert) {
    open();
    askToConnect();
    env.runUntilIdle();
    ASSERT_FALSE(script.calls.empty());
    // The answer arrives in a global task, as the controller's own tasks send theirs.
    auto failure = RequestAppError::textError("Server busy", 7);
    // The reply is posted from a global queue. After the drain, the controller must have brought
    // the alert onto the navigation controller itself.
    DispatchQueue::global().async([this, failure] { script.reply(ApiResult::failure(failure)); });
    env.runUntilIdle();
    auto alert = std::dynamic_pointer_cast<UIAlertController>(navigation->presentedViewController());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), failure.text());
    // Two seconds later the control has played back to disabled and the switch accepts touches
    // again.
    settle(2);
    EXPECT_EQ(shown(), StatusVPN::disabled);
    EXPECT_TRUE(screen->socialSwitch.lock()->isUserInteractionEnabled);
}

TEST_F(MainVCTest, TheBannerNeedsTheSameCodeInThePackAndTheServicesList) {
    struct Case {
        const char* name;
        nlohmann::ordered_json pack;
        std::optional<std::vector<std::shared_ptr<BannerItem>>> items;
        bool shown;
        const char* title;
        const char* text;
        std::optional<std::int64_t> id;
    };
    auto item = [](const char* code, std::int64_t id) { return bannerItem(id, code, "app", "settings"); };
    // In "several codes" the pack lists spring, zeta, alpha in that order, and the service lists
    // alpha (3) and zeta (9). spring is not listed, so zeta, next in pack order, wins with id 9
    // even though alpha comes first in the service list. ordered_json keeps the pack's order. A
    // banner whose texts are a string and not an object stays hidden, while an empty object shows
    // empty texts.
    const Case cases[] = {
        {"matching", {{"welcome", {{"title", "Hi"}, {"text", "New"}}}}, std::vector{item("welcome", 7)}, true, "Hi", "New", 7},
        {"code the service lacks", {{"spring", {{"title", "Hi"}}}}, std::vector{item("welcome", 7)}, false, "", "", {}},
        {"texts of another type", {{"welcome", "Hi"}}, std::vector{item("welcome", 7)}, false, "", "", {}},
        {"no banners cached", {{"welcome", {{"title", "Hi"}}}}, std::nullopt, false, "", "", {}},
        {"empty pack section", nlohmann::ordered_json::object(), std::vector{item("welcome", 7)}, false, "", "", {}},
        {"texts missing", {{"welcome", nlohmann::ordered_json::object()}}, std::vector{item("welcome", 7)}, true, "", "", 7},
        // The pack's own order decides, and the first code the service lists wins.
        {"several codes",
         {{"spring", {{"title", "S"}}}, {"zeta", {{"title", "Z"}}}, {"alpha", {{"title", "A"}}}},
         std::vector{item("alpha", 3), item("zeta", 9)},
         true, "Z", "", 9},
        {"first match in the list", {{"welcome", {{"title", "W"}}}}, std::vector{item("welcome", 3), item("welcome", 4)}, true, "W", "", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The pack is stored and the banners cached before open(), because the screen chooses its
        // banner while loading.
        storePack(c.pack);
        banners = c.items;
        cache();
        open();
        EXPECT_EQ(screen->bannerView.lock()->alpha(), c.shown ? 1 : 0);
        if (c.shown) {
            EXPECT_EQ(label(screen->bannerTitle), c.title);
            EXPECT_EQ(label(screen->bannerInfo), c.text);
            ASSERT_TRUE(screen->banner);
            EXPECT_EQ(screen->banner->id, c.id);
        }
    }
}

TEST_F(MainVCTest, ABannerThatArrivesLaterShowsOnTheNextAppearanceUnlessClosed) {
    // The first screen finds no banner. The cached banner appears only on a later appearance, and
    // once closed it stays hidden even after another appearance. The close sends one report, for
    // id 7.
    banners = std::nullopt;
    cache();
    open();
    EXPECT_EQ(screen->bannerView.lock()->alpha(), 0);
    banners = std::vector{bannerItem(7, "welcome", "app", "settings")};
    cache();
    reappear();
    EXPECT_EQ(screen->bannerView.lock()->alpha(), 1);

    ASSERT_EQ(finger.tap("mainBannerClose"), std::nullopt);
    settle();
    EXPECT_EQ(screen->bannerView.lock()->alpha(), 0);
    EXPECT_TRUE(logged("main.banner.close"));
    reappear();
    EXPECT_EQ(screen->bannerView.lock()->alpha(), 0);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].bannerId, 7);
    EXPECT_EQ(reports[0].action, "close");
}

TEST_F(MainVCTest, ClosingWithoutABannerReportsIdZeroAndARetryResends) {
    banners = std::nullopt;
    cache();
    open();
    // The queued retry makes the screen resend the close. The resend is then answered with
    // success, so exactly two reports arrive.
    bannerAnswers.push_back(ApiResult::retry(1));
    // Without a banner the report carries id 0.
    screen->closeBanner(nullptr);
    env.runUntilIdle();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].bannerId, 0);
    EXPECT_EQ(reports[1].attempt, 1);
    EXPECT_EQ(reports[1].action, "close");
}

TEST_F(MainVCTest, ATapOnTheBannerOpensWhatItsKindSays) {
    struct Case {
        const char* name;
        std::shared_ptr<BannerItem> item;
        std::vector<int> tabs;
        const char* opened;  // "" for nothing
    };
    // An app link selects the settings tab only when the link is settings. An external link opens
    // only as https with a host. Other schemes, links without a host and other kinds open nothing.
    // Every case still logs the open event and sends one "open" report.
    const Case cases[] = {
        {"app settings", bannerItem(7, "welcome", "app", "settings"), {MainVC::settingsTabIndex}, ""},
        {"app elsewhere", bannerItem(7, "welcome", "app", "account"), {}, ""},
        {"external https", bannerItem(7, "welcome", "external", "https://example.org/offer"), {}, "https://example.org/offer"},
        {"external without host", bannerItem(7, "welcome", "external", "https:///offer"), {}, ""},
        {"external script", bannerItem(7, "welcome", "external", "javascript:alert(1)"), {}, ""},
        {"other kind", bannerItem(7, "welcome", "popup", "https://example.org"), {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        banners = std::vector{c.item};
        cache();
        // A fresh opener for each case makes opened() hold only this case's URLs.
        opener = std::make_shared<RecordingURLOpener>();
        UIApplication::shared().setURLOpener(opener);
        router->tabs.clear();
        reports.clear();
        AnalyticsClient::shared().recorder().clear();
        open();
        ASSERT_EQ(finger.tap("mainBannerOpen"), std::nullopt);
        settle();
        EXPECT_TRUE(logged("main.banner.open"));
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].action, "open");
        EXPECT_EQ(router->tabs, c.tabs);
        const auto opened = opener->opened();
        if (*c.opened) {
            ASSERT_EQ(opened.size(), 1u);
            EXPECT_EQ(opened[0].absoluteString(), c.opened);
        } else {
            EXPECT_TRUE(opened.empty());
        }
    }
}

TEST_F(MainVCTest, PersianMirrorsTheControlChevronAndSwitch) {
    // With Persian, the control and the chevron are flipped by an x scale of -1, and the switch is
    // forced right-to-left.
    UserDefaultsHelper::shared().setAppLanguage("fa");
    open();
    const auto mirrored = CGAffineTransform::makeScale(-1, 1);
    EXPECT_EQ(control()->transform(), mirrored);
    EXPECT_EQ(screen->schevronImageView.lock()->transform(), mirrored);
    EXPECT_EQ(screen->socialSwitch.lock()->semanticContentAttribute(), UISemanticContentAttribute::forceRightToLeft);
}
