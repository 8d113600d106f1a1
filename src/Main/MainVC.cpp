/*
 * Runs the home screen. At load it takes the column's sizes, mirrors the controls for Persian and
 * subscribes to the connection controller and the swipe control. For the rest of the screen's life
 * it also follows the system's tunnel status. The control's requests (statusChanged) become
 * configuration requests and disconnections. The system's statuses reach updateVPNStatus on the
 * main loop and drive the control's shown state (statusAnimation), the status label and the
 * connected-time clock, which share timer and connectedDate. Banners come from the cached service
 * settings and the language pack, and each open or close is reported with retries.
 */
#include "Main/MainVC.h"

#include <algorithm>

#include "API/Models/UserDefaultsCodable.h"
#include "API/Requests/BannerTap.h"
#include "App/TextHelpers.h"
#include "App/UIViewControllerExtension.h"
#include "App/UIViewExtension.h"
#include "Settings/QuestionVC.h"
#include "Storage/KeychainService.h"
#include "Storage/LangManager.h"
#include "Storage/UserDefaultsHelper.h"
#include "analytics/AnalyticsClient.h"
#include "foundation/DispatchQueue.h"
#include "foundation/UserDefaults.h"
#include "networkextension/NETunnelProviderManager.h"
#include "openvpn/VPNManager.h"
#include "storekit/SKStoreReviewController.h"
#include "uikit/UIApplication.h"
#include "uikit/UINavigationController.h"
#include "uikit/URL.h"
#include "webimage/RemoteImageLoader.h"

namespace {
const double labelFadeSeconds = 0.5;

void logEvent(const std::string& name) { AnalyticsClient::shared().logEvent(name); }

std::string text(const std::string& key) { return LangManager::shared().localized(key); }

// Read through loadSharedCodable on each call; callers treat a null item or missing settings as
// nothing to show.
std::shared_ptr<const MainItem> cachedMainItem() {
    auto& helper = UserDefaultsHelper::shared();
    return loadSharedCodable(helper.userDefaults(), helper.kUserSettings);
}

// Runs work on the main loop: at once when already there.
void onMain(std::function<void()> work) {
    // Off the main loop the work is queued and runs after this returns, so callers capture what it
    // needs by value.
    if (isMainThread()) work();
    else DispatchQueue::main().async(std::move(work));
}
}  // namespace

// The base loads layout "MainVC"; an empty locationList leaves serverList doing nothing.
MainVC::MainVC(const std::string& title, std::shared_ptr<OpenVPNManager> vpnManager, std::weak_ptr<RouterProtocol> router,
               LocationListFactory locationList, RequestEngine engine)
    : ViewController(std::string("MainVC")),
      vpnManager(std::move(vpnManager)),
      router(std::move(router)),
      locationList_(std::move(locationList)),
      engine_(std::move(engine)) {
    setTitle(title);
}

MainVC::~MainVC() {
    // The repeating timer's block holds only a weak pointer, yet it keeps firing until
    // invalidated, so it is stopped here.
    if (timer) timer->invalidate();
}

// shared_from_this works only once the screen is owned by a shared_ptr, so every caller below,
// from viewDidLoad on, needs that.
std::shared_ptr<MainVC> MainVC::self() { return std::static_pointer_cast<MainVC>(shared_from_this()); }

void MainVC::viewDidLoad() {
    ViewController::viewDidLoad();
    // Must come before the first layout pass, whose viewWillLayoutSubviews applies the fit from
    // the sizes taken here.
    columnFit_.loaded();
    setupUI();
    // Subscribes to the controller and the swipe control; the control's outlet must be connected
    // by now or its two streams go unheard.
    bind();

    // Once for the screen's life: status changes must reach it also while the
    // location list covers it, and each change is handled once.
    std::weak_ptr<MainVC> weak = self();
    statusObserver_ = NotificationCenter::defaultCenter().addObserver(
        NEVPNStatusDidChangeNotification, [weak](const Notification& notification) {
            // The pointer form of any_cast yields null for any other object type, so such
            // notifications, like null connections, are dropped.
            const auto* connection = std::any_cast<std::shared_ptr<NEVPNConnection>>(&notification.object);
            if (!connection || !*connection) return;
            auto status = (*connection)->status();
            auto date = (*connection)->connectedDate();
            onMain([weak, status, date] {
                if (auto screen = weak.lock()) screen->updateVPNStatus(status, date);
            });
        });

    NETunnelProviderManager::loadAllFromPreferences(
        [weak](std::optional<NETunnelProviderManager::Managers> managers, std::optional<NEVPNError>) {
            // An error or no installed configuration stops here, so neither the kill-switch
            // setting nor auto-start runs.
            if (!managers || managers->empty()) return;
            onMain([weak, managers = std::move(*managers)] {
                if (auto screen = weak.lock()) screen->startUpCheck(managers);
            });
        });
}

void MainVC::startUpCheck(const NETunnelProviderManager::Managers& managers) {
    auto& helper = UserDefaultsHelper::shared();
    // The kill switch lives in the OpenVPN configuration; without one the
    // user's choice stays stored until an OpenVPN start installs it.
    auto openVPN = std::find_if(managers.begin(), managers.end(), [](const auto& manager) {
        auto protocol = manager->protocolConfiguration();
        return protocol && protocol->providerBundleIdentifier == OpenVPN::VPNManager::tunnelBundleIdentifier;
    });
    // The first OpenVPN configuration's includeAllNetworks becomes the stored kill-switch choice.
    if (openVPN != managers.end()) helper.userDefaults().set(helper.kKillswitchVPN, (*openVPN)->protocolConfiguration()->includeAllNetworks);
    // A tunnel that already runs (the tab bar was rebuilt, say for a new
    // language) shows as it is and is not started again.
    for (const auto& manager : managers) {
        // The first manager neither disconnected nor invalid is shown, and the return skips
        // auto-start; e.g. [disconnected, connecting] shows connecting and starts nothing.
        auto connection = manager->connection();
        const auto status = connection->status();
        if (status == NEVPNStatus::disconnected || status == NEVPNStatus::invalid) continue;
        updateVPNStatus(status, connection->connectedDate());
        return;
    }
    // The toggle stays locked until the requested connection settles.
    if (helper.autoStartEnabled()) {
        setSocialTouches(false);
        vpnManager->requestConfig(0);
    }
}

void MainVC::setupUI() {
    // For Persian the toggle reads right to left, and the chevron and control are flipped
    // horizontally by the x scale of -1.
    if (UserDefaultsHelper::shared().appLanguage() == "fa") {
        if (auto toggle = socialSwitch.lock()) toggle->setSemanticContentAttribute(UISemanticContentAttribute::forceRightToLeft);
        const auto mirrored = CGAffineTransform::makeScale(-1, 1);
        if (auto chevron = schevronImageView.lock()) chevron->setTransform(mirrored);
        if (auto control = statusConnectionView.lock()) control->setTransform(mirrored);
    }
    if (auto view = bannerView.lock()) {
        setBorder(*view, UIColor::clear(), 12, 0);
        view->setBackgroundColor(UIColor::named("bannerColor"));
    }
}

void MainVC::bind() {
    std::weak_ptr<MainVC> weak = self();
    // The controller's flag value is ignored; any event shows the failure on the control.
    vpnManager->failConnected.asObservable()
        .observeOnMain()
        .subscribe([weak](bool) {
            auto screen = weak.lock();
            if (auto control = screen ? screen->statusConnectionView.lock() : nullptr)
                control->statusAnimation.accept(StatusVPN::failConnected);
        })
        .disposed(disposeBag);
    // Each error message from the controller becomes an alert over this screen.
    vpnManager->error.asObservable()
        .observeOnMain()
        .subscribe([weak](const std::string& message) {
            if (auto screen = weak.lock()) showAlert(*screen, message, std::nullopt);
        })
        .disposed(disposeBag);
    auto control = statusConnectionView.lock();
    if (!control) return;
    // statusAnimation carries what the control shows; statusChanged carries what the user's swipe
    // asked, which handleStatusChanged turns into requests.
    control->statusAnimation.asObservable()
        .observeOnMain()
        .subscribe([weak](const StatusVPN& status) {
            if (auto screen = weak.lock()) screen->statusAnimationChanged(status);
        })
        .disposed(disposeBag);
    control->statusChanged.asObservable()
        .observeOnMain()
        .subscribe([weak](const StatusVPN& status) {
            if (auto screen = weak.lock()) screen->handleStatusChanged(status);
        })
        .disposed(disposeBag);
}

// Any shown state locks the toggle; only disabled also clears the clock's date, stops the timer
// and unlocks it again.
void MainVC::statusAnimationChanged(StatusVPN status) {
    setSocialTouches(false);
    if (status != StatusVPN::disabled) return;
    connectedDate.reset();
    if (timer) timer->invalidate();
    timer.reset();
    setSocialTouches(true);
}

// Loading requests a configuration, ending disconnects, and the settled states unlock the toggle;
// any other request leaves it locked.
void MainVC::handleStatusChanged(StatusVPN status) {
    setSocialTouches(false);
    switch (status) {
        case StatusVPN::loading:
        case StatusVPN::tapLoading:
            vpnManager->requestConfig(0);
            break;
        case StatusVPN::enabled:
        case StatusVPN::disabled:
            setSocialTouches(true);
            break;
        case StatusVPN::endConnection:
        case StatusVPN::tapDisconnect:
            vpnManager->disconnect();
            break;
        default:
            break;
    }
}

void MainVC::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // The location list sets its own flag to true when pushed (serverList); this screen keeps
    // false.
    hidesBottomBarWhenPushed = false;
    logEvent("main.open");

    auto social = socialView.lock();
    if (social) setBorder(*social, UIColor::named("borderColor"), 16, 1);
    auto toggle = socialSwitch.lock();
    // Without cached settings the social row and toggle keep their previous state; a missing
    // social_button_active hides the row, and the toggle is enabled only when social_no_change is
    // present and false.
    if (auto item = cachedMainItem(); item && item->settings) {
        const auto& settings = *item->settings;
        if (social) social->setHidden(!settings.social_button_active.value_or(false));
        if (toggle) {
            toggle->setOn(UserDefaultsHelper::shared().onlySocialVPN());
            toggle->setEnabled(settings.social_no_change.has_value() && !*settings.social_no_change);
        }
    }
    if (auto label = socialLabel.lock()) label->setText(text("main_social_hint_text"));
    auto control = statusConnectionView.lock();
    if (auto cancel = control ? control->cancelView.lock() : nullptr) cancel->setTitle(text("main_vpn_btn_cancel"));
    // Only the two settled states relabel; mid-connection the label keeps its text.
    if (auto label = statusLabel.lock(); label && control) {
        const auto shown = control->statusAnimation.value();
        if (shown == StatusVPN::enabled) label->setText(text("main_vpn_status_on"));
        else if (shown == StatusVPN::disabled) label->setText(text("main_vpn_status_off"));
    }
    fillBanner();
    fillLocationRow();
}

// The fit runs before each pass lays out, so its constants take effect in that same pass, also
// after a resize.
void MainVC::viewWillLayoutSubviews() {
    ViewController::viewWillLayoutSubviews();
    // A window shorter than a phone squeezes the column rather than let the banner cover the rows.
    if (auto root = view()) columnFit_.apply(*root);
}

void MainVC::viewDidLayoutSubviews() {
    ViewController::viewDidLayoutSubviews();
    // A circle at whatever size layout gave the frame (none yet on the first pass: the layout file's radius stands).
    auto border = currentIconBorderView.lock();
    if (border && border->frame().size.height > 0) setCornerRadius(*border, border->frame().size.height / 2);
}

void MainVC::fillLocationRow() {
    auto icon = currentServerIcon.lock();
    auto name = currentServerName.lock();
    auto info = currentServerInfo.lock();
    auto location = UserDefaultsHelper::shared().currentLocation();
    // With no chosen location the row shows the placeholder icon and texts; the text's line breaks
    // become spaces, e.g. "a\nb" shows as "a b".
    if (!location) {
        if (icon) icon->image = UIImage::named("flash");
        if (name) name->setText(text("main_server"));
        auto description = text("locations_very_fast_location");
        std::replace(description.begin(), description.end(), '\n', ' ');
        if (info) info->setText(description);
        return;
    }
    if (icon) icon->image = UIImage::named(location->icon_name.value_or(""));
    // Missing codes are passed as empty strings; the first entry's key fills the info line and its
    // value the name, and no entry blanks both.
    auto names = LangManager::shared().locationNames(location->city_code.value_or(""), location->country_code.value_or(""));
    const bool none = names.empty();
    if (info) info->setText(none ? "" : names.begin()->first);
    if (name) name->setText(none ? "" : names.begin()->second);
}

void MainVC::updateVPNStatus(NEVPNStatus status, std::optional<Date> date) {
    // Every system status locks the toggle first; disconnected unlocks it again, and connected
    // may.
    setSocialTouches(false);
    auto control = statusConnectionView.lock();
    if (!control) return;
    const auto shown = control->statusAnimation.value();
    switch (status) {
        case NEVPNStatus::disconnected:
            connectedDate.reset();
            if (timer) timer->invalidate();
            timer.reset();
            setSocialTouches(true);
            // Still enabled means no disconnecting status moved the control first, so the drop
            // shows as a failure.
            if (shown == StatusVPN::enabled) control->statusAnimation.accept(StatusVPN::failConnected);
            if (auto label = statusLabel.lock()) {
                label->setText(text("main_vpn_status_off"));
                label->textColor = UIColor::named("SubText").value_or(label->textColor);
            }
            fadeTimeLabels(0);
            break;
        case NEVPNStatus::connecting:
            control->statusAnimation.accept(StatusVPN::loading);
            break;
        case NEVPNStatus::connected:
            connected(date);
            break;
        case NEVPNStatus::disconnecting:
            // A running tunnel shows the disconnect state; an attempt still loading shows as
            // failed.
            if (shown == StatusVPN::enabled) control->statusAnimation.accept(StatusVPN::disconnect);
            else if (shown == StatusVPN::loading) control->statusAnimation.accept(StatusVPN::failConnected);
            break;
        case NEVPNStatus::invalid:
        // These only leave the toggle locked.
        case NEVPNStatus::reasserting:
            break;
    }
}

void MainVC::connected(std::optional<Date> date) {
    // Called only from updateVPNStatus, after it checked that the control exists.
    auto control = statusConnectionView.lock();
    control->isUserInteractionEnabled = true;
    const auto shown = control->statusAnimation.value();
    // The clock restarts only when the user isn't ending the connection and the control isn't
    // already on, so repeated connected statuses keep the running clock and its date.
    if (control->statusChanged.value() != StatusVPN::endConnection && shown != StatusVPN::enabled) {
        startTimer(1.0);
        setSocialTouches(true);
        if (auto label = statusLabel.lock()) {
            label->setText(text("main_vpn_status_on"));
            label->textColor = UIColor::named("Green_82B45B").value_or(label->textColor);
        }
        if (auto label = timeTitleLabel.lock()) label->setText(text("main_vpn_connection_time"));
        fadeTimeLabels(1);
        connectedDate = date;
    }
    // The review is considered only on the change to enabled, not while ending.
    if (shown != StatusVPN::enabled && shown != StatusVPN::endConnection) {
        control->statusAnimation.accept(StatusVPN::enabled);
        requestReviewOnce();
    }
}

void MainVC::requestReviewOnce() {
    auto item = cachedMainItem();
    if (!item || !item->settings || !item->settings->show_request_review.value_or(false)) return;
    auto& helper = UserDefaultsHelper::shared();
    // The count grows only when the settings ask for reviews, and the review is asked only when it
    // reaches 1: stored 0 becomes 1 and asks, stored 1 becomes 2 and doesn't.
    const auto count = helper.startAppCount() + 1;
    helper.setStartAppCount(count);
    if (count != 1) return;
    if (auto scene = UIApplication::shared().foregroundActiveScene())
        DispatchQueue::main().async([scene] { SKStoreReviewController::requestReview(*scene); });
}

void MainVC::fadeTimeLabels(double alpha) {
    auto value = timeValueLabel.lock();
    auto title = timeTitleLabel.lock();
    UIView::animate(labelFadeSeconds, [value, title, alpha] {
        if (value) value->setAlpha(alpha);
        if (title) title->setAlpha(alpha);
    });
}

void MainVC::startTimer(double interval) {
    // The clock reads zero until the first tick, a full interval later; an older timer is stopped
    // so only one ticks.
    if (auto label = timeValueLabel.lock()) label->setText("00:00:00");
    if (timer) timer->invalidate();
    std::weak_ptr<MainVC> weak = self();
    // Repeating; the weak pointer keeps the timer from holding the screen alive.
    timer = Timer::scheduledTimer(interval, true, [weak](Timer&) {
        if (auto screen = weak.lock()) screen->updateTimer();
    });
}

void MainVC::updateTimer() {
    auto control = statusConnectionView.lock();
    // Without a connected date the clock stays as it is, e.g. when the system gave no date.
    if (!connectedDate || !control) return;
    const auto asked = control->statusChanged.value();
    // Once the user asked to end or the control is off, the clock freezes at its last value.
    if (asked == StatusVPN::endConnection || asked == StatusVPN::disabled) return;
    if (auto label = timeValueLabel.lock()) label->setText(clockString(Date::now().timeIntervalSince(*connectedDate)));
    if (auto label = statusLabel.lock()) label->setText(text("main_vpn_status_on"));
    if (auto label = timeTitleLabel.lock()) label->setText(text("main_vpn_connection_time"));
}

void MainVC::setSocialTouches(bool enabled) {
    if (auto toggle = socialSwitch.lock()) toggle->isUserInteractionEnabled = enabled;
}

void MainVC::reconnectLater() {
    setSocialTouches(false);
    vpnManager->reconnect(reconnectDelay);
}

void MainVC::onlySocialChanged(const NSObjectPtr& sender) {
    auto control = statusConnectionView.lock();
    auto toggle = std::dynamic_pointer_cast<UISwitch>(sender);
    if (!control || !toggle) return;
    const auto shown = control->statusAnimation.value();
    // Changes mid-connection are neither stored nor logged; only enabled or disabled accept them.
    if (shown != StatusVPN::enabled && shown != StatusVPN::disabled) return;
    auto& helper = UserDefaultsHelper::shared();
    helper.userDefaults().set(helper.kOnlySocialVPN, toggle->isOn());
    logEvent(toggle->isOn() ? "main.vpn_social.btn.enable" : "main.vpn_social.btn.disable");
    // A running tunnel reconnects so it starts again after the choice is stored; when off, nothing
    // else happens.
    if (shown == StatusVPN::enabled) reconnectLater();
}

void MainVC::showSocialPopup(const NSObjectPtr&) {
    presentWithFade(std::make_shared<QuestionVC>(text("main_social_hint_popup_title"), text("main_social_hint_popup_text"),
                                                 text("main_social_hint_popup_btn")));
}

void MainVC::serverList(const NSObjectPtr&) {
    auto navigation = navigationController();
    // No factory or no navigation stack leaves the tap with no effect.
    if (!locationList_ || !navigation) return;
    std::weak_ptr<MainVC> weak = self();
    // After a choice, a running tunnel is marked ending and reconnected; otherwise nothing
    // happens, and the flag is ignored.
    auto list = locationList_([weak](bool) {
        auto screen = weak.lock();
        auto control = screen ? screen->statusConnectionView.lock() : nullptr;
        if (!control || control->statusAnimation.value() != StatusVPN::enabled) return;
        control->statusAnimation.accept(StatusVPN::endConnection);
        screen->reconnectLater();
    });
    // The factory may return null, and then nothing is pushed.
    if (!list) return;
    list->hidesBottomBarWhenPushed = true;
    navigation->pushViewController(list, true);
}

namespace {
// True only for an address that URL parses and reports as a web address.
bool webAddress(const std::string& address) {
    auto url = URL::fromString(address);
    return url && url->isWebAddress();
}
}  // namespace

void MainVC::fillBanner() {
    auto view = bannerView.lock();
    auto hide = [&view] {
        if (view) view->setAlpha(0);
    };
    // A banner the user closed stays hidden on every later appearance.
    if (!showBanner) return hide();
    auto item = cachedMainItem();
    if (!item || !item->banners) return hide();
    // The pack's codes in the order the pack lists them; the first one the service also lists is shown.
    const auto pack = LangManager::shared().bannerTexts();
    // E.g. pack codes b, a and service codes a, b show b; entries whose texts aren't an object,
    // and codes the service lacks, are skipped.
    for (const auto& entry : pack.items()) {
        const std::string& code = entry.key();
        const auto& texts = entry.value();
        if (!texts.is_object()) continue;
        auto match = std::find_if(item->banners->begin(), item->banners->end(),
                                  [&code](const auto& candidate) { return candidate && candidate->code == code; });
        if (match == item->banners->end()) continue;
        // A missing or non-string title or text shows empty.
        auto textOf = [&texts](const char* key) {
            auto found = texts.find(key);
            return found != texts.end() && found->is_string() ? found->template get<std::string>() : std::string();
        };
        if (auto label = bannerTitle.lock()) label->setText(textOf("title"));
        if (auto label = bannerInfo.lock()) label->setText(textOf("text"));
        const auto icon = (*match)->icon.value_or("");
        // An icon that isn't a web address leaves the image as it was.
        if (auto image = bannerImage.lock(); image && webAddress(icon)) RemoteImageLoader::shared().setImage(image, icon);
        // Kept for the reports of openBanner and closeBanner.
        banner = *match;
        if (view) view->setAlpha(1);
        return;
    }
    // No pack code matched a service banner, so it's hidden.
    hide();
}

void MainVC::openBanner(const NSObjectPtr&) {
    logEvent("main.banner.open");
    // The log comes first, so a tap with no chosen banner is still counted.
    if (!banner) return;
    // A banner without an id reports 0; the first attempt is 0.
    reportBanner(banner->id.value_or(0), "open", 0);
    const auto type = banner->type.value_or("none");
    const auto link = banner->link.value_or("");
    if (type == "external") {
        openUrl(link);  // only a web address opens
    } else if (type == "app" && link == "settings") {
        if (auto navigation = router.lock()) navigation->selectTab(settingsTabIndex);
    }
}

void MainVC::closeBanner(const NSObjectPtr&) {
    logEvent("main.banner.close");
    // Keeps fillBanner from showing it again for this screen's life.
    showBanner = false;
    if (auto view = bannerView.lock()) UIView::animate(0.4, [view] { view->setAlpha(0); });
    // Reported even with no chosen banner, then with id 0.
    reportBanner(banner ? banner->id.value_or(0) : 0, "close", 0);
}

void MainVC::reportBanner(std::int64_t bannerId, const std::string& action, std::int64_t attempt) {
    API::Banner::BannerTap request;
    request.deviceId = KeychainService().getDeviceId();
    request.bannerId = bannerId;
    request.action = action;
    std::weak_ptr<MainVC> weak = self();
    // When the result asks for a retry, the same report is sent again with the attempt it names,
    // for as long as the screen lives; disposeBag ends pending sends with the screen.
    engine_(request, attempt)
        .observeOnMain()
        .subscribe([weak, bannerId, action](const ApiResult& result) {
            auto screen = weak.lock();
            if (const auto* retry = result.asRetry(); retry && screen) screen->reportBanner(bannerId, action, retry->attempt);
        })
        .disposed(disposeBag);
}

// Outlet and action names must match those in layout "MainVC"; the column's constraints are
// offered too, so one load connects both.
void MainVC::declareConnections(Connections& c) {
    ViewController::declareConnections(c);
    c.outlet("statusConnectionView", statusConnectionView);
    c.outlet("bottomView", bottomView);
    c.outlet("timeTitleLabel", timeTitleLabel);
    c.outlet("statusLabel", statusLabel);
    c.outlet("timeValueLabel", timeValueLabel);
    c.outlet("currentIconBorderView", currentIconBorderView);
    c.outlet("currentServerName", currentServerName);
    c.outlet("currentServerIcon", currentServerIcon);
    c.outlet("currentServerInfo", currentServerInfo);
    c.outlet("schevronImageView", schevronImageView);
    c.outlet("bannerView", bannerView);
    c.outlet("bannerTitle", bannerTitle);
    c.outlet("bannerInfo", bannerInfo);
    c.outlet("bannerImage", bannerImage);
    c.outlet("socialView", socialView);
    c.outlet("socialLabel", socialLabel);
    c.outlet("socialSwitch", socialSwitch);
    c.outlet("textconfig", textconfig);
    columnFit_.declareConnections(c);
    c.action("serverList:", [this](const NSObjectPtr& sender) { serverList(sender); });
    c.action("onlySocialChanged:", [this](const NSObjectPtr& sender) { onlySocialChanged(sender); });
    c.action("showSocialPopup:", [this](const NSObjectPtr& sender) { showSocialPopup(sender); });
    c.action("openBanner:", [this](const NSObjectPtr& sender) { openBanner(sender); });
    c.action("closeBanner:", [this](const NSObjectPtr& sender) { closeBanner(sender); });
}
