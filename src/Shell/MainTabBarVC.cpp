/*
 * Builds and refreshes the app's tab bar. setupTabs, run from viewDidLoad, makes the home tab
 * around a new main screen. When the settings scene loads, it also makes a settings tab whose
 * pages open sign-in, account, support, about and review through the closures from
 * settingsScreens. The controller is its own tab bar delegate: it allows every selection and
 * returns a new fade transition for each switch. The router must be set before the view loads,
 * because setupTabs copies it into both screens, and updateTabTitles later rewrites the titles by
 * tab index from the language store.
 */
#include "Shell/MainTabBarVC.h"

#include "Shell/NavigationVC.h"
#include "Shell/TabbarFadeTransition.h"
#include "Shell/UIViewControllerTabItem.h"
#include "Auth/AuthVC.h"
#include "Auth/SettingsAccountVC.h"
#include "Main/MainVC.h"
#include "Main/ServersVC.h"
#include "Settings/AboutNewVC.h"
#include "Settings/SendRequestVC.h"
#include "Settings/SettingsPresenter.h"
#include "Settings/SettingsVC.h"
#include "Storage/LangManager.h"
#include "foundation/StandardOutput.h"
#include "storekit/SKStoreReviewController.h"
#include "uikit/NibLoader.h"
#include "uikit/UIApplication.h"

namespace {
// Language store keys. updateTabTitles pairs them with tabs by index, so their order must match
// the order in which setupTabs builds the tabs.
const char* const homeTitleKey = "buttom_nav_home_vpn";
const char* const settingsTitleKey = "buttom_nav_settings";
}  // namespace

void MainTabBarVC::viewDidLoad() {
    UITabBarController::viewDidLoad();
    StandardOutput::print("viewDidLoad() tabbar");
    tabBar()->setBackgroundColor(UIColor::named("tabBarBackground"));
    // shared_from_this requires the controller to be owned by a shared_ptr already, as installRoot
    // makes it.
    delegate = std::static_pointer_cast<MainTabBarVC>(shared_from_this());
    setupTabs();
}

std::shared_ptr<const SettingsScreens> MainTabBarVC::settingsScreens(std::weak_ptr<OpenVPNManager> connection) {
    auto screens = std::make_shared<SettingsScreens>();
    // Each opener takes the page title and returns a new screen on every call; sign-in covers the
    // full screen.
    screens->signIn = [](const std::string& title) -> std::shared_ptr<UIViewController> {
        auto screen = std::make_shared<AuthVC>(title, false);
        screen->modalPresentationStyle = UIModalPresentationStyle::fullScreen;
        return screen;
    };
    // The connection is captured weakly, so a settings page never keeps the main screen's
    // controller alive after the tab bar is rebuilt.
    screens->account = [connection](const std::string& title) -> std::shared_ptr<UIViewController> {
        return std::make_shared<SettingsAccountVC>(title, connection);
    };
    screens->supportTicket = [](const std::string& title) -> std::shared_ptr<UIViewController> {
        return std::make_shared<SendRequestVC>(title);
    };
    screens->about = [](const std::string& title) -> std::shared_ptr<UIViewController> {
        return std::make_shared<AboutNewVC>(title);
    };
    // The prompt goes to the scene the user is looking at.
    screens->requestReview = [] {
        // With no active foreground scene, no prompt is requested.
        if (auto scene = UIApplication::shared().foregroundActiveScene()) SKStoreReviewController::requestReview(*scene);
    };
    return screens;
}

void MainTabBarVC::setupTabs() {
    auto settings = NibLoader::instantiateScene<SettingsVC>("Settings", "SettingsVC");
    // If the settings scene fails to load, only the home tab is built, and updateTabTitles then
    // titles just that one.
    if (settings) {
        // The presenter starts with no sections and no view to report to.
        settings->presenter = std::make_shared<SettingsPresenter>(TypeSettings::main, std::vector<SettingsSectionModel>{},
                                                                  std::weak_ptr<SettingsVCProtocol>{});
        settings->titleString = "settings_title";
        settings->router = router;
    }
    auto& texts = LangManager::shared();
    auto background = UIColor::named("Background");

    auto homeImage = UIImage::named("home");
    // The main screen's location row opens the location list; its choice comes back through selected.
    auto locationList = [](std::function<void(bool)> selected) -> std::shared_ptr<UIViewController> {
        auto list = NibLoader::instantiateScene<ServersVC>("ServerList", "ServersVC");
        if (list) list->selected = std::move(selected);
        return list;
    };
    // Each main screen owns a new connection controller: a rebuilt tab bar brings a new one.
    auto main = std::make_shared<MainVC>("", std::make_shared<OpenVPNManager>(), router, locationList);
    // Receives the controller this home tab drives, so the account page stops the same tunnel.
    if (settings) settings->screens = settingsScreens(main->vpnManager);
    auto home = withTabItem(NavigationVC::make(main, false, background), homeImage,
                            texts.localized(homeTitleKey), homeImage);
    std::vector<Ptr> tabs{home};
    if (settings) {
        auto settingsImage = UIImage::named("settings");
        tabs.push_back(withTabItem(NavigationVC::make(settings, false, background), settingsImage,
                                   texts.localized(settingsTitleKey), settingsImage));
    }
    setViewControllers(tabs, false);

    // The proxy values apply to every tab bar. The blank shadow and background images leave the
    // bar's top edge to the hairline drawn below.
    auto& barAppearance = UIView::appearance<UITabBar>();
    barAppearance.tintColor = UIColor::named("AccentColor");
    tabBar()->isTranslucent = true;
    barAppearance.shadowImage = UIImage();
    barAppearance.backgroundImage = UIImage();

    // A half-point line in the border colour, pinned across the top of the bar.
    auto hairline = std::make_shared<UIView>();
    hairline->setBackgroundColor(UIColor::named("borderTabColor"));
    tabBar()->addSubview(hairline);
    hairline->constrain(NSLayoutAttribute::top, 0, LayoutAnchor::superview());
    hairline->constrain(NSLayoutAttribute::leading, 0, LayoutAnchor::superview());
    hairline->constrain(NSLayoutAttribute::trailing, 0, LayoutAnchor::superview());
    hairline->constrain(NSLayoutAttribute::height, 0.5);
}

void MainTabBarVC::updateTabTitles() {
    auto& texts = LangManager::shared();
    // Index 0 is home and index 1 is settings. For example, with three tabs the third gets its
    // title reset; with only the home tab, the settings title goes unused.
    std::vector<std::string> titles{texts.localized(homeTitleKey), texts.localized(settingsTitleKey)};
    const auto& tabs = viewControllers();
    for (size_t i = 0; i < tabs.size(); ++i) {
        if (i < titles.size())
            tabs[i]->tabBarItem()->title = titles[i];
        else
            tabs[i]->tabBarItem()->title.reset();
    }
}

std::shared_ptr<UIViewControllerAnimatedTransitioning> MainTabBarVC::animationController(UITabBarController&,
                                                                                        const std::shared_ptr<UIViewController>&,
                                                                                        const std::shared_ptr<UIViewController>&) {
    // A new transition object is made for every switch, so no state is shared between two
    // animations.
    return std::make_shared<TabbarFadeTransition>();
}
