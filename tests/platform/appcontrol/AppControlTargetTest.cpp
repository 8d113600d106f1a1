#include "appcontrol/AppControlTarget.h"
#include "backend/RemoteConfig.h"
#include "support/TestEnvironment.h"
#include "uikit/UIApplication.h"
#include "uikit/UIButton.h"
#include "uikit/UITabBar.h"
#include "uikit/UIViewController.h"
#include "uikit/UITextField.h"
#include "uikit/UIWindow.h"
#include "usernotifications/UNUserNotificationCenter.h"

namespace {

class PushRecorder : public UNUserNotificationCenterDelegate {
public:
    void userNotificationCenterWillPresentNotification(UNUserNotificationCenter&, const UNNotification& notification,
                                                       std::function<void(unsigned)> completion) override {
        payloads.push_back(notification.content.userInfo);
        completion(0);
    }
    void userNotificationCenterDidReceiveNotificationResponse(UNUserNotificationCenter&, const UNNotificationResponse&,
                                                              std::function<void()> completion) override {
        completion();
    }
    std::vector<PropertyDictionary> payloads;
};

class AppControlTargetTest : public CorvelTest {
protected:
    int quits = 0;
    AppControlTarget target{[this] { ++quits; }};
    std::shared_ptr<UIWindow> window = std::make_shared<UIWindow>(CGRect{0, 0, 390, 844});
    int connectTaps = 0, coveredTaps = 0;

    void SetUp() override {
        auto below = std::make_shared<UIButton>();
        below->accessibilityIdentifier = "connect";
        below->addAction([this](UIControl&) { ++coveredTaps; }, UIControlEventTouchUpInside);
        auto front = std::make_shared<UIButton>();
        front->accessibilityIdentifier = "connect";
        front->addAction([this](UIControl&) { ++connectTaps; }, UIControlEventTouchUpInside);
        auto hidden = std::make_shared<UIButton>();
        hidden->accessibilityIdentifier = "ghost";
        hidden->setHidden(true);
        auto field = std::make_shared<UITextField>();
        field->accessibilityIdentifier = "email";
        window->addSubview(below);
        window->addSubview(hidden);
        window->addSubview(field);
        window->addSubview(front);
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        UIApplication::shared().reset();
        UNUserNotificationCenter::current().resetForTesting();
        RemoteConfig::remoteConfig()->resetForTesting();
    }
};

TEST_F(AppControlTargetTest, TapsAndTypesOnlyWhatTheUserCouldReach) {
    EXPECT_TRUE(target.tap("connect"));
    EXPECT_EQ(connectTaps, 1);
    EXPECT_EQ(coveredTaps, 0) << "the frontmost view with the identifier is tapped";
    EXPECT_FALSE(target.tap("ghost"));
    EXPECT_FALSE(target.tap("missing"));

    EXPECT_TRUE(target.type("email", "a@b.c"));
    auto dump = target.dump();
    EXPECT_NE(dump.find("email"), std::string::npos) << dump;
    EXPECT_NE(dump.find("a@b.c"), std::string::npos) << dump;
    EXPECT_FALSE(target.type("connect", "x")) << "not a text field";
}

TEST_F(AppControlTargetTest, PushesAndRemoteValuesReachTheAppsListeners) {
    auto recorder = std::make_shared<PushRecorder>();
    UNUserNotificationCenter::current().setDelegate(recorder);
    std::set<std::string> updated;
    RemoteConfig::remoteConfig()->addOnConfigUpdateListener([&](auto update, auto) { updated = update->updatedKeys; });

    PropertyDictionary payload{{"type", "change_server_domen"}, {"d", R"({"server_domen":"x"})"}};
    target.deliverPush(payload);
    target.deliverRemoteConfig({{"server_ip", "10.0.0.2"}});
    target.quit();
    env.runUntilIdle();

    EXPECT_EQ(recorder->payloads, std::vector{payload});
    EXPECT_EQ(updated, std::set<std::string>{"server_ip"});
    EXPECT_EQ(quits, 1);
}

TEST_F(AppControlTargetTest, TabsAreTappedOnTheShownTabBarByIndexOrTitle) {
    std::vector<size_t> tapped;
    auto addBar = [&](bool hidden) {
        auto bar = std::make_shared<UITabBar>();
        bar->items = {std::make_shared<UITabBarItem>("Home", std::nullopt, std::nullopt),
                      std::make_shared<UITabBarItem>("Settings", std::nullopt, std::nullopt)};
        bar->onTap = [&tapped, hidden](size_t index) {
            EXPECT_FALSE(hidden) << "a hidden bar is out of reach";
            tapped.push_back(index);
            return true;
        };
        bar->setHidden(hidden);
        window->addSubview(bar);
    };
    EXPECT_FALSE(target.tapTab(size_t(0))) << "no tab bar yet";
    addBar(false);
    addBar(true);

    EXPECT_TRUE(target.tapTab(size_t(1)));
    EXPECT_TRUE(target.tapTab(std::string("Home")));
    EXPECT_FALSE(target.tapTab(size_t(2)));
    EXPECT_FALSE(target.tapTab(std::string("Account")));
    EXPECT_EQ(tapped, (std::vector<size_t>{1, 0}));
}

TEST_F(AppControlTargetTest, AnimationsEndWhenTheLastFadeInTheWindowIsDone) {
    EXPECT_TRUE(target.animationsEnded());
    auto fading = std::make_shared<UIView>(CGRect{0, 0, 10, 10});
    window->subviews().front()->addSubview(fading);
    fading->setAlpha(0);
    UIView::animate(0.3, [fading] { fading->setAlpha(1); });
    EXPECT_FALSE(target.animationsEnded());
    env.advance(0.2);
    EXPECT_FALSE(target.animationsEnded());
    env.advance(0.1);
    EXPECT_TRUE(target.animationsEnded());

    // A screen sliding in has no layer animation of its own.
    auto host = std::make_shared<UIViewController>();
    window->setRootViewController(host);
    env.runUntilIdle();
    host->present(std::make_shared<UIViewController>(), true);
    EXPECT_FALSE(target.animationsEnded());
    env.advance(UIViewController::transitionDuration);
    EXPECT_TRUE(target.animationsEnded());
}

TEST_F(AppControlTargetTest, SnapshotHandsTheKeyWindowToTheInstalledDrawing) {
    EXPECT_FALSE(target.snapshot("/tmp/none.png")) << "nothing installed to draw with";

    std::vector<std::pair<const UIView*, std::filesystem::path>> drawn;
    AppControlTarget drawing([] {}, [&](const UIView& view, const std::filesystem::path& file) {
        drawn.emplace_back(&view, file);
        return file.filename() != "unwritable.png";
    });
    EXPECT_TRUE(drawing.snapshot("/tmp/shots/home.png"));
    EXPECT_FALSE(drawing.snapshot("/tmp/shots/unwritable.png"));
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].first, window.get());
    EXPECT_EQ(drawn[0].second, "/tmp/shots/home.png");

    UIApplication::shared().reset();
    EXPECT_FALSE(drawing.snapshot("/tmp/shots/home.png")) << "no key window";
    EXPECT_EQ(drawn.size(), 2u);
}

}  // namespace
