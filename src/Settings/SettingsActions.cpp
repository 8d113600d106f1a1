/*
 * Carries out what the settings rows do. Each static action gets the SettingsPageContext of the
 * page build that made its row, and locks the weak view and router only when a step needs them.
 * Changes go to the shared stores first. When a store refuses, tellNotSaved shows a toast and
 * redraw rebuilds the rows from what is stored, so a flipped switch snaps back. Language changes
 * run switchLanguage, then importLanguage for a pack fetched from the service, then applyLanguage.
 * Sub-screens come from makers the shell hands to the view and are pushed without the tab bar.
 */
#include "Settings/SettingsActions.h"

#include <filesystem>
#include <system_error>

#include "API/Requests/GetLang.h"
#include "App/PackText.h"
#include "App/RouterProtocol.h"
#include "App/ViewController.h"
#include "App/AppThemeManager.h"
#include "Settings/SettingsPages.h"
#include "Settings/SettingsPresenterProtocol.h"
#include "Settings/SettingsScreens.h"
#include "Storage/KeychainService.h"
#include "Storage/LangManager.h"
#include "Storage/UserDefaultsHelper.h"
#include "Utility/Logger/Log.h"
#include "analytics/AnalyticsClient.h"
#include "foundation/Bundle.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Paths.h"
#include "networkextension/NETunnelProviderManager.h"
#include "openvpn/VPNManager.h"
#include "uikit/UIActivityViewController.h"
#include "uikit/UINavigationBar.h"
#include "uikit/UINavigationController.h"
#include "uikit/URL.h"

namespace {
// Looks the key up in the current language pack.
std::string localizedText(const char* key) { return LangManager::shared().localized(key); }

// Pushes screen on the navigation of the context's screen, without the tab bar.
void push(const std::shared_ptr<SettingsVCProtocol>& view, const std::shared_ptr<UIViewController>& screen) {
    // Nothing happens without a view, a screen to push, or a navigation controller around the
    // view's screen; the screen is not presented another way instead.
    if (!view || !screen) return;
    auto current = view->screen();
    auto navigation = current ? current->navigationController() : nullptr;
    if (!navigation) return;
    // Set before the push, as UIKit reads it when the screen is pushed.
    screen->hidesBottomBarWhenPushed = true;
    navigation->pushViewController(screen, true);
}

// The maker the shell gave for a screen outside the settings pages, or none.
SettingsScreens::Maker maker(const std::shared_ptr<SettingsVCProtocol>& view, SettingsScreens::Maker SettingsScreens::*which) {
    // which is a pointer to a Maker member of SettingsScreens, such as &SettingsScreens::about; an
    // empty Maker comes back when the view, its screens or that maker is missing, and callers test
    // it with if.
    auto screens = view ? view->otherScreens() : nullptr;
    if (!screens || !(screens.get()->*which)) return {};
    return screens.get()->*which;
}

// A regular file inside the app's data folder, the only log a user may share.
bool isSharableLog(const URL& url) {
    // Only file URLs qualify; any other scheme is refused before the disk is touched.
    if (!url.isFileURL()) return false;
    std::error_code error;
    // weakly_canonical resolves symlinks and ".." parts, so a link inside the data folder that
    // points elsewhere is judged by its target.
    const auto file = std::filesystem::weakly_canonical(url.path(), error);
    // symlink_status does not follow links, so the resolved path must itself be a regular file; a
    // folder, a missing file or an error from either call refuses it, which is why the error is
    // tested again afterwards.
    if (error || !std::filesystem::is_regular_file(std::filesystem::symlink_status(file, error)) || error) return false;
    const auto root = std::filesystem::weakly_canonical(Paths::dataRoot(), error);
    if (error) return false;
    // Example: root /data and file /data/logs/a.log give logs/a.log, accepted; /other/a.log gives
    // ../other/a.log, whose first part is "..", refused; paths with different roots give an empty
    // result, also refused.
    const auto relative = file.lexically_relative(root);
    return !relative.empty() && *relative.begin() != "..";
}
}  // namespace

// Rows are rebuilt from the stored values before reloadPage draws them, so every switch and radio
// shows what was actually kept.
void SettingsActions::redraw(const SettingsPageContext& context) {
    auto view = context.view.lock();
    if (!view) return;
    SettingsPages::rebuildSections(view);
    view->reloadPage();
}

void SettingsActions::tellNotSaved(const SettingsPageContext& context) {
    // The log line is written even when the screen is gone; the toast needs both the view and its
    // screen.
    Log().print("A setting could not be stored");
    if (auto view = context.view.lock(); view && view->screen()) view->screen()->showToast(packText("change_not_saved"));
}

// ---- Language

void SettingsActions::selectLanguage(const LanguegeListItem& item, const SettingsPageContext& context) {
    // Rows from languageSections always set the code, so the empty fallback matters only for items
    // that reach here without one.
    const auto code = item.code.value_or("");
    AnalyticsClient::shared().logEvent("language.event.chane_language", {{"language_change_id", code}});
    // The first attempt is 0; retries come back through importLanguage with the attempt their
    // reply carries.
    switchLanguage(code, 0, context);
}

void SettingsActions::switchLanguage(const std::string& code, std::int64_t attempt, const SettingsPageContext& context) {
    auto& settings = UserDefaultsHelper::shared();
    // Choosing the language already in use does nothing, not even a redraw.
    if (code == settings.appLanguage()) return;
    // A pack already stored is applied without the network; the setting is stored first, and a
    // refusal stops before the screen changes.
    if (LangManager::shared().hasPack(code)) {
        if (!settings.setAppLanguage(code)) return tellNotSaved(context);
        applyLanguage(code, context);
        return;
    }
    API::Lang::GetLang request;
    // The service is asked for the pack of this code, with the device id read from the keychain.
    request.deviceId = KeychainService().getDeviceId();
    request.needLang = code;
    // The subscription is tied to the build's dispose bag, not to the screen.
    request.request(attempt, false, false)
        .subscribe([code, context](const ApiResult& result) { importLanguage(result, code, context); })
        .disposed(*context.disposeBag);
}

void SettingsActions::importLanguage(const ApiResult& result, const std::string& code, const SettingsPageContext& context) {
    // A retry schedules switchLanguage again on the main queue with the reply's attempt; if the
    // language became current meanwhile, that call stops at its first check.
    if (auto retry = result.asRetry()) {
        const auto attempt = retry->attempt;
        DispatchQueue::main().async([code, attempt, context] { switchLanguage(code, attempt, context); });
        return;
    }
    if (auto failure = result.asFailure()) {
        if (auto view = context.view.lock(); view && view->screen()) view->screen()->showToast(failure->error.text());
        return;
    }
    auto success = result.asSuccess();
    // A success without a "data" object is dropped without a toast or any change.
    if (!success) return;
    auto data = success->payload.find("data");
    if (data == success->payload.end() || !data->is_object()) return;
    const LangModel pack = LangModel::fromPack(code, *data);
    // The pack is stored before the language names it, so a failed store
    // leaves the app in a language it has texts for.
    auto& languages = LangManager::shared();
    auto* database = languages.database();
    // The store counts only when the database exists, the write reports success and the pack is
    // found afterwards; && stops at the first failure, so addModel never runs without a database.
    const bool stored = database && database->write([&] {
        languages.addModel({pack});
        return true;
    }) && languages.hasPack(code);
    // A failed store and a refused language setting both end with the toast and leave the screen
    // as it is.
    if (!stored || !UserDefaultsHelper::shared().setAppLanguage(code)) {
        Log().print("Language pack " + code + " could not be stored");
        if (auto view = context.view.lock(); view && view->screen()) view->screen()->showToast(packText("language_not_saved"));
        return;
    }
    applyLanguage(code, context);
}

void SettingsActions::applyLanguage(const std::string& code, const SettingsPageContext& context) {
    // The direction in force is read from the shared navigation bar appearance.
    const auto current = UIView::appearance<UINavigationBar>().semanticContentAttribute;
    const bool rightToLeft = current == UISemanticContentAttribute::forceRightToLeft;
    auto view = context.view.lock();
    auto router = context.router.lock();
    // Only "fa" is treated as right-to-left. Example: going from "en" to "fa" under a
    // left-to-right bar rebuilds the root right-to-left and returns without reloading the page;
    // going from "fa" to "en" does the reverse.
    if (!rightToLeft && code == "fa") {
        if (router) router->rebuildRoot(UISemanticContentAttribute::forceRightToLeft);
        return;
    }
    if (rightToLeft && code != "fa") {
        if (router) router->rebuildRoot(UISemanticContentAttribute::forceLeftToRight);
        return;
    }
    // Same direction: only the page and the tab titles are redrawn with the new texts; the router
    // step still runs when the page is gone.
    if (view) view->reloadPage();
    if (router) router->updateTabTitles();
}

// ---- App settings and theme

void SettingsActions::toggleAutoConnect(const SettingsPageContext& context) {
    auto& settings = UserDefaultsHelper::shared();
    // The flag is flipped from the stored value, not from the switch position.
    if (!settings.setAutoStartEnabled(!settings.autoStartEnabled())) {
        tellNotSaved(context);
        return redraw(context);
    }
    // The event is chosen from the value read back after the store succeeded.
    AnalyticsClient::shared().logEvent(settings.autoStartEnabled() ? "settings_app.btn.enable_autoconnect"
                                                                   : "sttings_app.btn.disable_autoconnect");
    // Rows are rebuilt without reloading the table; a gone view makes this do nothing.
    SettingsPages::rebuildSections(context.view.lock());
}

// The row shows what is stored whatever happens: a switch flipped by the
// finger is drawn back when the change could not be made.
void SettingsActions::toggleKillSwitch(const SettingsPageContext& context) {
    auto view = context.view.lock();
    auto router = view ? view->navigation() : nullptr;
    // The change is refused unless the router reports the main screen shown; the redraw returns
    // the switch to the stored value.
    if (!router || !router->mainScreenIsShown()) {
        Log().print("Kill switch: the main screen is not shown");
        redraw(context);
        return;
    }
    auto& settings = UserDefaultsHelper::shared();
    if (!settings.setKillSwitchEnabled(!settings.killSwitchEnabled())) {
        tellNotSaved(context);
        return redraw(context);
    }
    // The stored flag changes and the rows are rebuilt before the system configuration is touched;
    // the tunnel steps below may undo it.
    SettingsPages::rebuildSections(view);
    NETunnelProviderManager::loadAllFromPreferences([context](std::optional<NETunnelProviderManager::Managers> managers,
                                                              std::optional<NEVPNError> error) {
        std::shared_ptr<NETunnelProviderManager> openVPN;
        // The first configuration whose provider bundle identifier matches the OpenVPN tunnel is
        // taken; no managers count as an empty list.
        for (const auto& manager : managers.value_or(NETunnelProviderManager::Managers{})) {
            auto configuration = manager ? manager->protocolConfiguration() : nullptr;
            if (configuration && configuration->providerBundleIdentifier == OpenVPN::VPNManager::tunnelBundleIdentifier) {
                openVPN = manager;
                break;
            }
        }
        // Without it the stored flag stays changed and only the rows are redrawn; the log tells a
        // read error from a missing configuration.
        if (!openVPN) {
            Log().print(error ? "Kill switch: the tunnel configurations could not be read" : "Kill switch: no OpenVPN configuration yet");
            DispatchQueue::main().async([context] { redraw(context); });
            return;
        }
        // Read again rather than captured, so the configuration gets the value stored at this
        // moment.
        const bool enabled = UserDefaultsHelper::shared().killSwitchEnabled();
        // includeAllNetworks on the tunnel configuration is what carries the kill switch to the
        // system.
        openVPN->protocolConfiguration()->includeAllNetworks = enabled;
        openVPN->saveToPreferences([context, enabled](std::optional<NEVPNError> saveError) {
            // A successful save needs no redraw: the rows were rebuilt already.
            if (!saveError) return;
            Log().print("Kill switch: the OpenVPN configuration could not be saved");
            // The stored flag follows the system's configuration, which kept its value.
            UserDefaultsHelper::shared().setKillSwitchEnabled(!enabled);
            DispatchQueue::main().async([context] { redraw(context); });
        });
    });
}

void SettingsActions::selectTheme(AppThemeTypeMode mode, const std::string& name, const SettingsPageContext& context) {
    // When apply refuses, the radio rows are redrawn from the theme still stored.
    if (!AppThemeManager::shared().apply(mode)) {
        tellNotSaved(context);
        return redraw(context);
    }
    AnalyticsClient::shared().logEvent("theme.event.chane_theme", {{"theme_change_id", name}});
    if (auto view = context.view.lock()) view->reloadPage();
}

// ---- Help

void SettingsActions::openFAQ(const SettingsPageContext& context) {
    AnalyticsClient::shared().logEvent("help.btn.faq");
    if (auto view = context.view.lock()) view->openFAQ();
}

void SettingsActions::writeToSupport(const SettingsPageContext& context) {
    AnalyticsClient::shared().logEvent("help.btn.logs");
    auto view = context.view.lock();
    // The ticket screen comes from the shell's supportTicket maker with the localized title;
    // nothing happens when the shell gave none.
    if (auto make = maker(view, &SettingsScreens::supportTicket)) push(view, make(localizedText("write_question_title")));
}

void SettingsActions::shareLogs(const SettingsPageContext& context) {
    // The log location comes from the stored settings; a location that does not parse or is not a
    // shareable log ends the action before the analytics event.
    auto url = URL::fromString(UserDefaultsHelper::shared().logsURL());
    if (!url || !isSharableLog(*url)) return;
    AnalyticsClient::shared().logEvent("help.btn.logs");
    auto view = context.view.lock();
    auto screen = view ? view->screen() : nullptr;
    if (!screen) return;
    // The sheet shares the URL itself; the source view and its frame anchor it where the sheet
    // shows as a popover.
    auto sheet = std::make_shared<UIActivityViewController>(std::vector<std::any>{*url});
    sheet->sourceView = screen->view();
    sheet->sourceRect = screen->view()->frame();
    screen->present(sheet, true);
}

// ---- Main page

void SettingsActions::openAccount(const SettingsPageContext& context) {
    auto view = context.view.lock();
    // Signed-in users get the account page pushed; others get the sign-in screen presented full
    // screen from the settings screen.
    if (UserDefaultsHelper::shared().isAuthorized()) {
        if (auto make = maker(view, &SettingsScreens::account)) push(view, make(localizedText("settings_account")));
        return;
    }
    auto make = maker(view, &SettingsScreens::signIn);
    auto signIn = make ? make(localizedText("reg_title")) : nullptr;
    auto screen = view ? view->screen() : nullptr;
    if (!signIn || !screen) return;
    signIn->modalPresentationStyle = UIModalPresentationStyle::fullScreen;
    signIn->hidesBottomBarWhenPushed = true;
    screen->present(signIn, true);
}

void SettingsActions::openAbout(const SettingsPageContext& context) {
    auto view = context.view.lock();
    if (auto make = maker(view, &SettingsScreens::about)) push(view, make(localizedText("settings_about_app")));
}

std::string SettingsActions::storeReviewLink() {
    // A missing or empty key gives an empty link. A page without a query gets
    // "?action=write-review" appended; one already holding a "?" gets "&action=write-review".
    auto page = Bundle::main().infoString("CorvelAppStoreURL");
    if (!page || page->empty()) return {};
    return *page + (page->find('?') == std::string::npos ? "?" : "&") + "action=write-review";
}

void SettingsActions::shareApp(const SettingsPageContext& context) {
    auto view = context.view.lock();
    auto link = URL::fromString(storeReviewLink());
    // Sharing needs both the view and a URL parsed from the link.
    if (view && link) view->share({*link});
}

void SettingsActions::rateApp(const SettingsPageContext& context) {
    AnalyticsClient::shared().logEvent("settings.btn.estimate");
    auto view = context.view.lock();
    auto screens = view ? view->otherScreens() : nullptr;
    // The review request is the shell's callback; it is queued on the main queue rather than run
    // inside the row tap.
    if (!screens || !screens->requestReview) return;
    DispatchQueue::main().async(screens->requestReview);
}
