/*
 * Runs the app's start-up sequence behind the splash animation as a chain of callbacks on the main
 * queue. After a fixed delay, it shows the privacy consent once and asks for notification
 * permission unless a push token is stored. It then loads and stores the main settings reply and
 * offers an update when the stored settings ask for one. It refreshes the language pack when
 * needed and finally hands over to onboarding or to the router's tab bar. Most callbacks hold the
 * screen weakly, and a failure without a retry leaves the splash showing.
 */
#include "Shell/SplashAnimatedVC.h"

#include "API/Models/DecodeModel.h"
#include "API/Models/UserDefaultsCodable.h"
#include "API/ProxyManager.h"
#include "API/Requests/GetLang.h"
#include "API/Requests/GetMain.h"
#include "App/R.h"
#include "Shell/AppDelegate.h"
#include "App/UIViewControllerExtension.h"
#include "Settings/OnboardingScrollViewVC.h"
#include "Settings/PrivacyVC.h"
#include "Storage/KeychainService.h"
#include "Storage/LangManager.h"
#include "Storage/UserDefaultsHelper.h"
#include "analytics/AnalyticsClient.h"
#include "backend/Messaging.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Signpost.h"
#include "foundation/StandardOutput.h"
#include "foundation/UserDefaults.h"
#include "lottie/LottieAnimationCache.h"
#include "uikit/NibLoader.h"
#include "uikit/UIApplication.h"
#include "usernotifications/UNUserNotificationCenter.h"

namespace {
// Falls back to the bundled resource when the language store has no text for the key, and to an
// empty string if neither has one.
std::string textOr(const std::string& key, const std::string& resource) {
    auto text = LangManager::shared().localized(key);
    return text.empty() ? R::shared().localizable(resource).value_or("") : text;
}

std::int64_t lastLanguageVersion(const MainItem& reply) {
    // Returns 0 when the reply has no language block or no version in it.
    return reply.language && reply.language->last_lang_ver ? *reply.language->last_lang_ver : 0;
}
}  // namespace

std::shared_ptr<SplashAnimatedVC> SplashAnimatedVC::self() {
    // Requires the screen to be owned by a shared_ptr; every callback below takes its weak or
    // strong hold from here.
    return std::static_pointer_cast<SplashAnimatedVC>(shared_from_this());
}

void SplashAnimatedVC::viewDidLoad() {
    ViewController::viewDidLoad();
    if (auto label = downloadlabel.lock()) label->setText(textOr("load_loading", "splashTitle"));
    if (auto label = waitLabel.lock()) label->setText(textOr("load_wait_please", "splashText"));
    if (auto animation = animationView.lock()) {
        animation->setAnimation(LottieAnimation::named("icon_load", Bundle::main(), &LottieAnimationCache::shared()));
        animation->contentMode = UIViewContentMode::scaleAspectFit;
        animation->player().play(0.0, 1.0, LottieLoopMode::loop());
    }
    auto strong = self();
    Signpost::mark("splashWaitBegan");
    // Holds the screen strongly, so the delayed first load runs even if the screen is replaced
    // meanwhile.
    DispatchQueue::main().asyncAfter(firstLoadDelay, [strong] {
        Signpost::mark("splashWaitEnded");
        strong->beginFirstLoad();
    });
}

void SplashAnimatedVC::beginFirstLoad() {
    // The consent is shown only until privacyShowed is set; its completion closure resumes the
    // chain.
    if (UserDefaultsHelper::shared().privacyShowed()) {
        continueAfterPrivacy();
        return;
    }
    auto privacy = NibLoader::instantiateScene<PrivacyVC>("SplashAnimated", "PrivacyVC");
    // If the consent scene fails to load, the start stops here.
    if (!privacy) return;
    privacy->modalPresentationStyle = UIModalPresentationStyle::fullScreen;
    // Held weakly: the splash presents the consent, so a strong hold would keep both alive for good.
    std::weak_ptr<SplashAnimatedVC> weak = self();
    privacy->complete = [weak] {
        if (auto strong = weak.lock()) strong->continueAfterPrivacy();
    };
    present(privacy, true);
}

void SplashAnimatedVC::continueAfterPrivacy() {
    // With a push token already stored, the permission step is skipped and the main load starts
    // with attempt 0.
    if (UserDefaultsHelper::shared().pushFCMToken()) {
        sendLoadMain(0);
        return;
    }
    askPermission();
}

void SplashAnimatedVC::askPermission() {
    std::weak_ptr<SplashAnimatedVC> weak = self();
    unsigned options = UNAuthorizationOptionAlert | UNAuthorizationOptionSound | UNAuthorizationOptionBadge;
    // Each branch moves to the main queue before touching the screen or the notification center.
    UNUserNotificationCenter::current().requestAuthorization(options, [weak](bool granted, std::optional<UNError>) {
        StandardOutput::print(std::string("Permission granted: ") + (granted ? "true" : "false"));
        if (!granted) {
            DispatchQueue::main().async([weak] {
                if (auto strong = weak.lock()) strong->sendLoadMain(0);
            });
            return;
        }
        DispatchQueue::main().async([weak] {
            UNUserNotificationCenter::current().setDelegate(AppDelegate::shared());
            auto strong = weak.lock();
            if (!strong) return;
            // Permission may be granted while the settings are not authorized; then the load
            // starts without registering. When they are authorized, the chain resumes only in
            // messagingDidReceiveRegistrationToken.
            UNUserNotificationCenter::current().getNotificationSettings([strong](UNNotificationSettings settings) {
                DispatchQueue::main().async([strong, settings] {
                    if (settings.authorizationStatus != UNAuthorizationStatus::authorized) {
                        strong->sendLoadMain(0);
                        return;
                    }
                    Messaging::messaging().setDelegate(std::static_pointer_cast<MessagingDelegate>(strong));
                    AppDelegate::registerForRemoteNotifications();
                });
            });
        });
    });
}

void SplashAnimatedVC::messagingDidReceiveRegistrationToken(Messaging&, std::optional<std::string> fcmToken) {
    // A missing token is not stored, but the main load starts either way.
    if (fcmToken) UserDefaultsHelper::shared().setPushFCMToken(fcmToken);
    sendLoadMain(0);
}

void SplashAnimatedVC::sendLoadMain(std::int64_t attempt) {
    std::weak_ptr<SplashAnimatedVC> weak = self();
    // attempt is 0 for the first try, 1 after the proxy is switched off, or the value a retry
    // result carries.
    API::Main::GetMain()
        .request(attempt, false, false)
        .subscribe([weak](const ApiResult& result) {
            if (auto strong = weak.lock()) strong->loadMainResult(result);
        })
        .disposed(disposeBag);
}

void SplashAnimatedVC::loadMainResult(const ApiResult& result) {
    auto& proxy = ProxyManager::shared();
    // Results are tried in the order success, failure, retry; a result that matches none of these
    // is ignored.
    if (result.asSuccess()) {
        AnalyticsClient::shared().logEvent("load.use_proxy_for_connect", {{"proxy_ip", proxy.server()}});
        storeMainReply(result);
        return;
    }
    if (auto failure = result.asFailure()) {
        if (failure->error.kind() == RequestAppError::Case::proxyError)
            AnalyticsClient::shared().logEvent("load.error_connect_proxy", {{"proxy_ip", proxy.server()}});
        // A proxy that cannot reach the service stays off; the load goes again directly.
        if (proxy.enabledProxy()) {
            // For example, a failure while the proxy is on disables it both in memory and in
            // settings, then sends attempt 1. A failure with the proxy already off ends the chain
            // with the splash still showing.
            proxy.setEnabledProxy(false);
            UserDefaultsHelper::shared().setProxyEnabled(false);
            sendLoadMain(1);
        }
        return;
    }
    if (auto retry = result.asRetry()) sendLoadMain(retry->attempt);
}

void SplashAnimatedVC::storeMainReply(const ApiResult& result) {
    // Decoded and written on a global queue: for the largest reply that is
    // about a second, which the main loop must not spend.
    UserDefaults* store = &UserDefaults::standard();
    std::weak_ptr<SplashAnimatedVC> weak = self();
    // The settings key is read on the main queue before the hop, and result is captured by copy,
    // so it outlives this call.
    DispatchQueue::global().async([store, weak, result, key = UserDefaultsHelper::shared().kUserSettings] {
        auto decoded = decodeModel<MainItem>(result.asSuccess()->payload);
        // An undecodable reply stops the chain without reporting anything.
        if (!decoded) return;
        auto reply = std::make_shared<const MainItem>(std::move(*decoded));
        saveCodable(*store, reply, key);
        // The update flag is read back from the store rather than from reply, so it comes from
        // what was just saved.
        auto cached = loadSharedCodable(*store, key);
        DispatchQueue::main().async([weak, reply, cached] {
            auto strong = weak.lock();
            if (!strong) return;
            if (cached && cached->settings && cached->settings->need_update.value_or(false)) {
                strong->showUpdatePrompt(reply);
                return;
            }
            strong->checkLanguage(lastLanguageVersion(*reply));
        });
    });
}

void SplashAnimatedVC::showUpdatePrompt(const std::shared_ptr<const MainItem>& reply) {
    auto& texts = LangManager::shared();
    std::vector<AlertButton> buttons{{UIAlertActionStyle::defaultStyle, texts.localized("update_popup_btn_ok")}};
    // A forced update gets only the OK button at index 0, so the start cannot go past it.
    if (!reply->settings->need_update_force.value_or(false))
        buttons.push_back({UIAlertActionStyle::defaultStyle, texts.localized("update_popup_btn_cancel")});
    // The prompt is presented on this screen: a strong hold from its action
    // would keep both, and the reply, alive for good.
    std::weak_ptr<SplashAnimatedVC> weak = self();
    showActionAlert(*this, texts.localized("update_popup_title"), texts.localized("update_popup_text"),
                    UIAlertControllerStyle::actionSheet, buttons, [weak, reply](int index) {
                        if (auto strong = weak.lock()) strong->handleUpdateChoice(index, *reply);
                    });
}

void SplashAnimatedVC::handleUpdateChoice(int index, const MainItem& reply) {
    // Index 0 is OK; any other index is cancel and goes on to the language check.
    if (index != 0) {
        checkLanguage(lastLanguageVersion(reply));
        return;
    }
    // The store page is a build setting; without it nothing opens.
    auto link = Bundle::main().infoString("CorvelAppStoreURL");
    auto url = link ? URL::fromString(*link) : std::nullopt;
    auto& application = UIApplication::shared();
    // After the store page is opened, or cannot be, the start does not go on and the splash stays.
    if (!url || !application.canOpenURL(*url)) return;
    application.open(*url);
}

void SplashAnimatedVC::checkLanguage(std::int64_t version) {
    // version is 0 when the reply carried none; LangManager decides what counts as outdated.
    if (LangManager::shared().needsUpdate(version))
        loadLanguage(0);
    else
        showNextScreen();
}

void SplashAnimatedVC::loadLanguage(std::int64_t attempt) {
    API::Lang::GetLang request;
    // The device id comes from the keychain, whose items applicationMain prefetches on a global
    // queue.
    request.deviceId = KeychainService().getDeviceId();
    request.needLang = UserDefaultsHelper::shared().appLanguage();
    std::weak_ptr<SplashAnimatedVC> weak = self();
    request.request(attempt, false, false)
        .subscribe([weak](const ApiResult& result) {
            if (auto strong = weak.lock()) strong->loadLanguageResult(result);
        })
        .disposed(disposeBag);
}

void SplashAnimatedVC::loadLanguageResult(const ApiResult& result) {
    // A retry resends with the attempt it carries; a plain failure ends the chain with the splash
    // showing.
    if (auto retry = result.asRetry()) {
        loadLanguage(retry->attempt);
        return;
    }
    auto success = result.asSuccess();
    if (!success) return;
    auto data = success->payload.find("data");
    // A missing or non-object "data" skips the import and goes straight on. Only an import that
    // leaves no pack stops here, and its alert takes over.
    if (data != success->payload.end() && data->is_object() && !importLanguagePack(*data)) return;
    StandardOutput::print("Router.shared.rootTabBarScreenVCWithIndex(0)");
    showNextScreen();
}

// A failed write leaves the older pack in place; the start goes on with it.
// With no pack at all every screen would be drawn without its texts: the
// user is told instead, and the pack in hand is stored again on request.
bool SplashAnimatedVC::importLanguagePack(const nlohmann::ordered_json& data) {
    auto pack = LangModel::fromPack(UserDefaultsHelper::shared().appLanguage(), data);
    auto& languages = LangManager::shared();
    auto* database = languages.database();
    // The write runs inside the database's write call; with no database, the pack counts as not
    // stored.
    const bool stored = database && database->write([&] {
        languages.addModel({pack});
        return true;
    });
    // An existing pack under the same key is enough to go on, so a failed write after an earlier
    // start is never shown to the user.
    if (stored || languages.hasPack(pack.key)) return true;
    StandardOutput::print("The language pack could not be stored");
    // The alert's action holds the screen strongly and calls importLanguagePack again; another
    // failure shows a new alert, and only success moves on.
    auto strong = self();
    const auto& resources = R::shared();
    showActionAlert(*this, resources.localizable("textsSaveFailedTitle").value_or(""), resources.localizable("textsSaveFailed").value_or(""), UIAlertControllerStyle::alert,
                    {{UIAlertActionStyle::defaultStyle, resources.localizable("tryAgain").value_or("")}}, [strong, data](int) {
                        if (!strong->importLanguagePack(data)) return;
                        StandardOutput::print("Router.shared.rootTabBarScreenVCWithIndex(0)");
                        strong->showNextScreen();
                    });
    return false;
}

void SplashAnimatedVC::showNextScreen() {
    auto& settings = UserDefaultsHelper::shared();
    if (settings.onboardingFinished()) {
        // A null router leaves the splash in place.
        if (auto navigation = router.lock()) navigation->rootTabBarScreenVCWithIndex(0);
        return;
    }
    // Marked first, so onboarding is never shown twice even if the app ends during it.
    settings.setOnboardingFinished(true);
    auto onboarding = NibLoader::instantiateScene<OnboardingScrollViewVC>("Onboarding", "OnboardingScrollViewVC");
    // A missing onboarding scene leaves the splash showing, with onboarding already marked
    // finished.
    if (!onboarding) return;
    onboarding->modalPresentationStyle = UIModalPresentationStyle::fullScreen;
    onboarding->router = router;
    presentWithFade(onboarding);
}

void SplashAnimatedVC::declareConnections(Connections& c) {
    ViewController::declareConnections(c);
    // Outlet names must match those in the layout; an unmatched outlet stays empty, and
    // viewDidLoad skips that view.
    c.outlet("downloadlabel", downloadlabel);
    c.outlet("waitLabel", waitLabel);
    c.outlet("animationView", animationView);
}
