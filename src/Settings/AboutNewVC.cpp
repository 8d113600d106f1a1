/*
 * Fills the about screen's labels and button titles from the bundle version and the language pack,
 * and opens the legal links read from the cached settings reply. declareConnections binds the
 * layout file's outlets and both button actions. The outlets are weak, so each use locks them and
 * skips any view the layout file did not supply.
 */
#include "Settings/AboutNewVC.h"

#include "API/Models/UserDefaultsCodable.h"
#include "App/BundleInfo.h"
#include "Storage/LangManager.h"
#include "Storage/UserDefaultsHelper.h"
#include "analytics/AnalyticsClient.h"
#include "uikit/UINavigationController.h"

namespace {
// A link of the cached reply; "" when there is none.
std::string cachedLink(std::optional<std::string> MainItem::*link) {
    auto& settings = UserDefaultsHelper::shared();
    auto cached = loadCodable(settings.userDefaults(), settings.kUserSettings);
    // The cached reply is read anew on every tap, so a newer stored reply takes effect without
    // reopening the screen. With no cached reply, or no such link in it, the result is "".
    return cached ? ((*cached).*link).value_or("") : "";
}
}  // namespace

AboutNewVC::AboutNewVC(const std::string& title) : ViewController("AboutNewVC") { setTitle(title); }

void AboutNewVC::viewDidLoad() {
    ViewController::viewDidLoad();
    AnalyticsClient::shared().logEvent("about_app.open");
    auto& texts = LangManager::shared();
    // A short version string "2.1" gives the label "v.2.1".
    if (auto label = versionLabel.lock()) label->setText("v." + BundleInfo::infoString(Bundle::main(), "CFBundleShortVersionString"));
    if (auto label = infoLabel.lock()) label->setText(texts.localized("about_of_app_copyright_text"));
    if (auto button = politicyButton.lock())
        button->setTitle(texts.localized("about_of_app_privacy_policy"), UIControlStateNormal);
    if (auto button = termsButton.lock()) button->setTitle(texts.localized("about_of_app_terms_of_use"), UIControlStateNormal);
    hidesBottomBarWhenPushed = true;
}

void AboutNewVC::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // Runs on every appearance, not only the first, so the bar is visible whenever this screen is
    // shown and animates with the transition.
    if (auto navigation = navigationController()) navigation->setNavigationBarHidden(false, animated);
}

void AboutNewVC::openPoliticy(const NSObjectPtr&) {
    AnalyticsClient::shared().logEvent("about_app.btn.privacy");
    openUrl(cachedLink(&MainItem::privacy_policy_link));
}

void AboutNewVC::openTerms(const NSObjectPtr&) {
    AnalyticsClient::shared().logEvent("about_app.btn.condition");
    openUrl(cachedLink(&MainItem::terms_of_use_link));
}

void AboutNewVC::declareConnections(Connections& c) {
    ViewController::declareConnections(c);
    c.outlet("versionLabel", versionLabel);
    c.outlet("infoLabel", infoLabel);
    c.outlet("politicyButton", politicyButton);
    c.outlet("termsButton", termsButton);
    c.action("openPoliticy:", [this](const NSObjectPtr& sender) { openPoliticy(sender); });
    c.action("openTerms:", [this](const NSObjectPtr& sender) { openTerms(sender); });
}
