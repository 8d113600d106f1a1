#include "API/Models/UserDefaultsCodable.h"
#include "Settings/OnboardingScrollViewVC.h"
#include "ShellFixture.h"
#include "Storage/LangManager.h"
#include "foundation/Bundle.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "platform/foundation/ScopedEnv.h"
#include "support/SmallDisk.h"
#include "uikit/UIAlertController.h"

using Failure = ServiceStandIn::Failure;

namespace {
bool cached() { return loadCodable(UserDefaults::standard(), "kUserSettings").has_value(); }

bool onboardingShown() {
    auto screen = std::dynamic_pointer_cast<SplashAnimatedVC>(Router::shared().window->rootViewController());
    return screen && std::dynamic_pointer_cast<OnboardingScrollViewVC>(screen->presentedViewController());
}

size_t linesStartingWith(const std::string& prefix) {
    size_t count = 0;
    for (const auto& line : StandardOutput::captured()) count += line.rfind(prefix, 0) == 0;
    return count;
}
}  // namespace

// The branches of the first load behind the splash screen, from a returning
// user's start: consent given and a push token stored.
class FirstLoadBranchTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        UserDefaultsHelper::shared().setPrivacyShowed(true);
        UserDefaultsHelper::shared().setPushFCMToken(std::string("stored-token"));
    }
    void start() {
        launch();
        env.advance(SplashAnimatedVC::firstLoadDelay);
    }
    // Every request sent so far has been answered and handled.
    void settle() {
        ASSERT_TRUE(waitFor([] { return linesStartingWith("DATE ") == 2 * linesStartingWith("TIMEOUT "); }));
        env.runUntilIdle();
    }
    static std::string packText(const std::string& key) { return LangManager::shared().localized(key); }
};

TEST_F(FirstLoadBranchTest, RepliesDecideHowFarTheLoadGoes) {
    struct Case {
        const char* name;
        std::optional<nlohmann::json> loadMain;  // envelope in place of the service's
        std::optional<Failure> langfile;
        bool cached;
        std::optional<double> packVersion;  // of the stored pack; none: no pack
        bool handedOver;
    };
    const auto envelope = [](nlohmann::json response) { return nlohmann::json{{"status", "ok"}, {"response", std::move(response)}}; };
    const Case cases[] = {
        {"a reply that does not decode", envelope({{"user", "not an object"}}), std::nullopt, false, std::nullopt, false},
        {"the pack request fails", std::nullopt, Failure::errorEnvelope(9, std::string("no_pack")), true, std::nullopt, false},
        {"a pack reply without data", std::nullopt, Failure::json(envelope(nlohmann::json::object())), true, std::nullopt, true},
        {"a pack without a version", std::nullopt,
         Failure::json(envelope({{"data", {{"contents", {{"load_loading", "Loading the pack"}}}}}})), true, 1.0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service()->clearFailures();
        service()->clearRequests();
        StandardOutput::beginCapture();
        UserDefaults::standard().removeObject("kUserSettings");
        UserDefaults::standard().removeObject("kOnboardingFinish");
        Router::shared().window->setRootViewController(nullptr);
        if (c.loadMain) service()->fail("load.main", Failure::json(*c.loadMain));
        if (c.langfile) service()->fail("get.langfile", *c.langfile);
        start();
        settle();

        EXPECT_EQ(cached(), c.cached);
        EXPECT_EQ(service()->requests("get.langfile").size(), c.cached ? 1u : 0u);
        if (c.packVersion) {
            EXPECT_EQ(packText("load_loading"), "Loading the pack");
            EXPECT_FALSE(LangManager::shared().needsUpdate(static_cast<std::int64_t>(*c.packVersion)));
            EXPECT_TRUE(LangManager::shared().needsUpdate(static_cast<std::int64_t>(*c.packVersion) + 1));
        } else {
            EXPECT_TRUE(LangManager::shared().needsUpdate(0));
        }
        EXPECT_EQ(onboardingShown(), c.handedOver);
        EXPECT_EQ(UserDefaultsHelper::shared().onboardingFinished(), c.handedOver);
        EXPECT_EQ(printed("Router.shared.rootTabBarScreenVCWithIndex(0)"), c.handedOver);
        EXPECT_TRUE(splash());
    }
}

TEST_F(FirstLoadBranchTest, EveryTokenCallbackSendsOneMoreLoad) {
    launch();
    splash()->messagingDidReceiveRegistrationToken(Messaging::messaging(), std::string("token-1"));
    splash()->messagingDidReceiveRegistrationToken(Messaging::messaging(), std::nullopt);
    ASSERT_TRUE(waitFor([] { return service()->requests("load.main").size() == 2; }));
    const auto loads = service()->requests("load.main");
    EXPECT_EQ(loads[0].fields.at("push_token"), "token-1");
    EXPECT_EQ(loads[1].fields.at("push_token"), "token-1");  // none reported: the stored one stays
    EXPECT_EQ(UserDefaultsHelper::shared().pushFCMToken(), "token-1");
}

TEST_F(FirstLoadBranchTest, RetryResultsSendTheSameRequestWithTheirAttempt) {
    UserDefaultsHelper::shared().setAppLanguage("en");
    launch();
    splash()->loadMainResult(ApiResult::retry(2));
    splash()->loadLanguageResult(ApiResult::retry(3));
    EXPECT_TRUE(printed("TIMEOUT 15"));
    EXPECT_TRUE(printed("TIMEOUT 20"));
    ASSERT_TRUE(waitFor([] { return !service()->requests("load.main").empty() && !service()->requests("get.langfile").empty(); }));
    EXPECT_EQ(service()->requests("get.langfile")[0].fields.at("need_lang"), "en");
}

TEST_F(FirstLoadBranchTest, StoreButtonOfTheUpdatePromptOpensTheStorePage) {
    auto reply = service()->catalog().answer({{"method", "load.main"}});
    reply["response"]["settings"]["need_update"] = true;
    reply["response"]["settings"]["need_update_force"] = true;
    service()->fail("load.main", Failure::json(reply));
    start();
    ASSERT_TRUE(waitFor([] { return splash() && std::dynamic_pointer_cast<UIAlertController>(splash()->presentedViewController()); }));
    auto alert = std::dynamic_pointer_cast<UIAlertController>(splash()->presentedViewController());
    ASSERT_TRUE(alert->tapAction(0));
    env.advance(1);  // the prompt's dismissal
    const auto store = Bundle::main().infoString("CorvelAppStoreURL");
    ASSERT_TRUE(store);
    ASSERT_EQ(opener->opened().size(), 1u);
    EXPECT_EQ(opener->opened()[0].absoluteString(), *store);
}

// A reply too large for the settings file was cached all the same, and every
// later start set the file aside (consent and every setting gone). Now it is
// used in this run only: its update prompt shows, and the file stays one the
// next start reads, without it.
TEST_F(FirstLoadBranchTest, AReplyTooLargeToCacheIsUsedForThisRunOnly) {
    auto reply = service()->catalog().answer({{"method", "load.main"}});
    reply["response"]["faq_link"] = "https://127.0.0.1/" + std::string(13 << 20, 'f');
    reply["response"]["settings"]["need_update"] = true;
    service()->fail("load.main", Failure::json(reply));
    start();
    settle();
    env.advance(1);  // the prompt's presentation
    EXPECT_TRUE(std::dynamic_pointer_cast<UIAlertController>(splash()->presentedViewController())) << "the reply's prompt";
    const auto used = loadSharedCodable(UserDefaults::standard(), "kUserSettings");
    ASSERT_TRUE(used && used->faq_link);
    EXPECT_EQ(used->faq_link->size(), reply["response"]["faq_link"].get<std::string>().size());

    UserDefaults next(Paths::userDefaultsFile());
    EXPECT_FALSE(next.data("kUserSettings"));
    EXPECT_EQ(next.boolean("kPrivacyShowed"), true);
    for (const auto& entry : std::filesystem::directory_iterator(Paths::dataRoot()))
        EXPECT_EQ(entry.path().filename().string().find(".corrupt-"), std::string::npos) << entry.path();
}

// On a full disk a first start once went on to a home screen without a word
// on it. The screen says the texts could not be kept, and once there is room
// again stores the pack it holds and goes on.
TEST_F(FirstLoadBranchTest, AFirstStartThatCannotStoreItsTextsSaysSoAndStoresThemOnRequest) {
    // A root of its own, so the stores open on the small disk.
    const auto root = env.root() / "small";
    std::filesystem::create_directories(root);
    SmallDisk disk(root);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    ScopedEnv home("CORVEL_HOME", root.string());
    UserDefaultsHelper::shared().setPrivacyShowed(true);
    UserDefaultsHelper::shared().setPushFCMToken(std::string("stored-token"));
    LangManager::shared();  // opened while there is room
    disk.fill();

    start();
    settle();
    env.advance(1);  // the alert's presentation
    const auto screen = finger.dump();
    EXPECT_NE(screen.find("The app's texts could not be saved."), std::string::npos) << screen;
    EXPECT_FALSE(onboardingShown());
    EXPECT_EQ(packText("load_loading"), "");

    disk.emptyAgain();
    ASSERT_EQ(finger.tap("alert.Try again"), std::nullopt);
    env.advance(1);
    EXPECT_TRUE(onboardingShown());
    EXPECT_NE(packText("load_loading"), "");
    EXPECT_EQ(service()->requests("get.langfile").size(), 1u) << "the pack in hand was stored, not fetched again";
}
