#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "API/Models/BannerItem.h"
#include "API/RequestEngine.h"
#include "App/RouterProtocol.h"
#include "App/ViewController.h"
#include "Main/MainColumnFit.h"
#include "Main/StatusVPN.h"
#include "Main/StatusVPNView.h"
#include "Utility/VPNManager/OpenVPNManager.h"
#include "foundation/Date.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Timer.h"
#include "networkextension/NETunnelProviderManager.h"
#include "networkextension/NEVPNStatus.h"
#include "uikit/UIImageView.h"
#include "uikit/UILabel.h"
#include "uikit/UISwitch.h"
#include "uikit/UITextView.h"

// The home screen, root of the first tab: the swipe control, the status and
// the connected-time clock, the current location's row, the social-only
// switch and the service's banner. It owns the connection controller it is
// handed (the tab bar hands each main screen a new one), turns the control's
// requests into configuration requests and disconnections, and shows the
// system's tunnel status on the control, the labels and the clock.
class MainVC : public ViewController {
public:
    using super = ViewController;

    // Builds the location list; selected runs after the user chose a location.
    // The shell hands it in, so the screen never reaches for the list's class.
    using LocationListFactory = std::function<std::shared_ptr<UIViewController>(std::function<void(bool)> selected)>;

    // Seconds between the disconnect and the new configuration request of a reconnect.
    static constexpr double reconnectDelay = 2.5;
    // The tab bar's settings tab, which an "app" banner with the link "settings" opens.
    static constexpr int settingsTabIndex = 1;

    // Loaded from the layout "MainVC"; title is the screen's title. engine sends
    // the banner reports.
    MainVC(const std::string& title, std::shared_ptr<OpenVPNManager> vpnManager, std::weak_ptr<RouterProtocol> router,
           LocationListFactory locationList = {}, RequestEngine engine = serviceRequestEngine());
    ~MainVC() override;

    std::weak_ptr<StatusVPNView> statusConnectionView;
    std::weak_ptr<UIView> bottomView;
    std::weak_ptr<UILabel> timeTitleLabel;
    std::weak_ptr<UILabel> statusLabel;
    std::weak_ptr<UILabel> timeValueLabel;
    std::weak_ptr<UIView> currentIconBorderView;
    std::weak_ptr<UILabel> currentServerName;
    std::weak_ptr<UIImageView> currentServerIcon;
    std::weak_ptr<UILabel> currentServerInfo;
    std::weak_ptr<UIImageView> schevronImageView;
    std::weak_ptr<UIView> bannerView;
    std::weak_ptr<UILabel> bannerTitle;
    std::weak_ptr<UILabel> bannerInfo;
    std::weak_ptr<UIImageView> bannerImage;
    std::weak_ptr<UIView> socialView;
    std::weak_ptr<UILabel> socialLabel;
    std::weak_ptr<UISwitch> socialSwitch;
    std::weak_ptr<UITextView> textconfig;

    const std::shared_ptr<OpenVPNManager> vpnManager;
    const std::weak_ptr<RouterProtocol> router;

    // False once the user closed the banner; it stays closed for the screen's life.
    bool showBanner = true;
    std::shared_ptr<BannerItem> banner;
    std::shared_ptr<Timer> timer;
    std::optional<Date> connectedDate;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillLayoutSubviews() override;
    void viewDidLayoutSubviews() override;

    virtual void setupUI();
    virtual void bind();
    virtual void startTimer(double interval);
    virtual void updateTimer();
    // The system's status of the app's tunnel, on the main loop.
    virtual void updateVPNStatus(NEVPNStatus status, std::optional<Date> connectedDate);

    virtual void onlySocialChanged(const NSObjectPtr& sender);
    virtual void serverList(const NSObjectPtr& sender);
    virtual void showSocialPopup(const NSObjectPtr& sender);
    virtual void openBanner(const NSObjectPtr& sender);
    virtual void closeBanner(const NSObjectPtr& sender);
    virtual void reportBanner(std::int64_t bannerId, const std::string& action, std::int64_t attempt);

protected:
    void declareConnections(Connections& c) override;

private:
    std::shared_ptr<MainVC> self();
    // The kill-switch setting and auto-connect from the installed configurations.
    void startUpCheck(const NETunnelProviderManager::Managers& managers);
    void handleStatusChanged(StatusVPN status);
    void statusAnimationChanged(StatusVPN status);
    void connected(std::optional<Date> date);
    void requestReviewOnce();
    // Disconnect now, a new configuration request reconnectDelay seconds later
    // unless something else asks the controller first.
    void reconnectLater();
    void setSocialTouches(bool enabled);
    void fadeTimeLabels(double alpha);
    void fillBanner();
    void fillLocationRow();

    LocationListFactory locationList_;
    RequestEngine engine_;
    // The system status observer, kept for the screen's life: the screen
    // follows the tunnel also while it is covered.
    std::shared_ptr<NotificationCenter::Token> statusObserver_;
    // Squeezes the column in a window shorter or narrower than a phone.
    MainColumnFit columnFit_;
};
