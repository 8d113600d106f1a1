/*
 * Builds each settings page's rows from what is stored now. sections picks the page by type, logs
 * its opening event and makes one context of the dispose bag, page type, view and router, which
 * makeRow and the action binders copy into every row. Row actions call SettingsActions with that
 * context, or push a new SettingsVC through openPage. rebuildSections re-runs the builder for a
 * screen's presenter with a fresh dispose bag; the actions call it after a change so switches and
 * radios show the stored values.
 */
#include "Settings/SettingsPages.h"

#include <algorithm>
#include <cctype>

#include "API/Models/UserDefaultsCodable.h"
#include "API/ProxyManager.h"
#include "App/ViewController.h"
#include "Settings/SettingsActions.h"
#include "Settings/SettingsCellModel.h"
#include "Settings/SettingsPresenter.h"
#include "Settings/SettingsVC.h"
#include "Storage/LangManager.h"
#include "Storage/UserDefaultsHelper.h"
#include "analytics/AnalyticsClient.h"
#include "uikit/NibLoader.h"
#include "uikit/UINavigationController.h"

namespace {
using Row = std::shared_ptr<const SettingsModelProtocol>;

// The fields every row of one page shares.
struct RowSpec {
    std::optional<std::string> icon;
    std::string title;
    std::string subtitle;
    // The cell class name, kept as the row's indent; cellIdentifier keeps what comes before its
    // first dot.
    const char* cell;
    TypeAccessory accessory;
    // The switch or radio state; true on rows that show neither.
    bool selected = true;
    std::function<void()> action;
    // An image asset name for the row's second image, such as a theme swatch.
    std::optional<std::string> additional = std::nullopt;
    bool authItem = false;
    bool hidden = false;
};

// Callers fill the spec positionally: icon, title, subtitle, cell, accessory, selected and action,
// then the optional fields. Images are looked up by name here, and the row's type comes from the
// context.
Row makeRow(const SettingsPageContext& context, RowSpec spec) {
    auto row = std::make_shared<SettingsCellModel>();
    row->isAuthItem = spec.authItem;
    row->hidden = spec.hidden;
    if (spec.icon) row->icon = UIImage::named(*spec.icon);
    row->title = std::move(spec.title);
    row->subtitle = std::move(spec.subtitle);
    row->action = std::move(spec.action);
    row->type = context.type;
    row->typeAccessory = spec.accessory;
    row->selected = spec.selected;
    row->indent = spec.cell;
    if (spec.additional) row->additional = UIImage::named(*spec.additional);
    return row;
}

std::string pageText(const char* key) { return LangManager::shared().localized(key); }

// Every page is a single section; only the proxy page names it, "proxy".
std::vector<SettingsSectionModel> oneSection(std::vector<Row> rows, std::string identify = "") {
    return {SettingsSectionModel{std::move(rows), std::move(identify)}};
}

// Opens a sub-page from the screen the row's build belongs to.
std::function<void()> opener(const SettingsPageContext& context, TypeSettings type, const char* titleKey) {
    // Only the weak view is captured, so a row never keeps its screen alive; once the screen is
    // gone, openPage returns at once.
    return [view = context.view, type, titleKey] { SettingsPages::openPage(type, titleKey, view.lock()); };
}

template <class Action>
std::function<void()> bind(const SettingsPageContext& context, Action action) {
    // The whole context is copied into the closure, so the shared dispose bag lives as long as any
    // row holding it.
    return [context, action] { action(context); };
}

std::string upper(std::string value) {
    // Cast through unsigned char, since toupper on a negative char is undefined; "http" becomes
    // "HTTP".
    std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return value;
}

// Cell class names; they hold no dot, so they become reuse identifiers unchanged.
constexpr const char* subtitleCell = "SettingsWithSubtitileCell";
constexpr const char* subtitleSwitchCell = "SettingsSubtitleSwitchCell";
constexpr const char* radioCell = "SettingsRadioCell";
}  // namespace

std::vector<SettingsSectionModel> SettingsPages::sections(TypeSettings type, std::shared_ptr<rx::DisposeBag> disposeBag,
                                                          const std::shared_ptr<SettingsVCProtocol>& view) {
    // The router is looked up once per build; a null view gives a context with neither a view nor
    // a router.
    const SettingsPageContext context{std::move(disposeBag), type, view, view ? view->navigation() : nullptr};
    auto& analytics = AnalyticsClient::shared();
    switch (type) {
    case TypeSettings::main:
        analytics.logEvent("settings.open");
        return mainSections(context);
    case TypeSettings::lang:
        analytics.logEvent("language.open");
        return languageSections(context);
    case TypeSettings::settingsApp:
        analytics.logEvent("settings_app.open");
        return appSettingsSections(context);
    case TypeSettings::appTheme:
        analytics.logEvent("theme.open");
        return themeSections(context);
    case TypeSettings::proxy:
        // Pushed proxy changes redraw the last proxy page built, while its screen lives.
        ProxyManager::shared().setUpdateSwitch([context](bool) {
            auto screen = context.view.lock();
            if (!screen) return;
            rebuildSections(screen);
            screen->reloadPage();
        });
        analytics.logEvent("proxy.open");
        return proxySections(context);
    case TypeSettings::help:
        return helpSections(context);
    // Other page types get no sections.
    default:
        return {};
    }
}

std::vector<SettingsSectionModel> SettingsPages::mainSections(const SettingsPageContext& context) {
    // Subtitle-cell rows show the page's short description as their subtitle; share and rate are
    // plain rows with a next arrow.
    std::vector<Row> rows{
        makeRow(context, {"settingsS", pageText("settings_application"), pageText("settings_application_about"), subtitleCell,
                          TypeAccessory::subtitle, true, opener(context, TypeSettings::settingsApp, "settings_application")}),
        makeRow(context, {"helpS", pageText("settings_help"), pageText("settings_help_about"), subtitleCell, TypeAccessory::subtitle, true,
                          opener(context, TypeSettings::help, "settings_help")}),
        makeRow(context, {"userS", pageText("settings_account"), pageText("settings_account_about"), subtitleCell, TypeAccessory::subtitle,
                          true, bind(context, SettingsActions::openAccount)}),
        makeRow(context, {"infoS", pageText("settings_about_app"), pageText("settings_about_app_about"), subtitleCell,
                          TypeAccessory::subtitle, true, bind(context, SettingsActions::openAbout)}),
        makeRow(context, {"shareS", pageText("settings_share_application"), "", "SettingsSimpleCell", TypeAccessory::next, true,
                          bind(context, SettingsActions::shareApp)}),
        makeRow(context, {"rateAppS", pageText("settings_rate_application"), "", "SettingsSimpleCell", TypeAccessory::next, true,
                          bind(context, SettingsActions::rateApp)}),
    };
    // The sign-in itself starts from the cell's button, which the screen handles.
    if (!UserDefaultsHelper::shared().isAuthorized())
        rows.insert(rows.begin(), makeRow(context, {"settingsS", "", "", "AuthButtonCell", TypeAccessory::authButton, true, [] {}}));
    // For a signed-out user the sign-in button row sits at the top, so the page has seven rows
    // instead of six.
    return oneSection(std::move(rows));
}

std::vector<SettingsSectionModel> SettingsPages::helpSections(const SettingsPageContext& context) {
    // Three rows, each handing its tap to the matching help action.
    return oneSection({
        makeRow(context, {"FAQ", pageText("help_faq"), pageText("help_faq_about"), subtitleCell, TypeAccessory::subtitle, true,
                          bind(context, SettingsActions::openFAQ)}),
        makeRow(context, {"questionS", pageText("help_send_question"), pageText("help_send_question_about"), subtitleCell,
                          TypeAccessory::subtitle, true, bind(context, SettingsActions::writeToSupport)}),
        makeRow(context, {"logS", pageText("help_logs_of_activity"), pageText("help_logs_of_activity_about"), subtitleCell,
                          TypeAccessory::subtitle, true, bind(context, SettingsActions::shareLogs)}),
    });
}

std::vector<SettingsSectionModel> SettingsPages::languageSections(const SettingsPageContext& context) {
    auto& settings = UserDefaultsHelper::shared();
    // Languages come from the cached user settings; with no cache, no language block or no list,
    // the page is one empty section.
    auto cached = loadCodable(settings.userDefaults(), settings.kUserSettings);
    std::vector<Row> rows;
    if (cached && cached->language && cached->language->available_list) {
        const auto current = settings.appLanguage();
        for (const auto& item : *cached->language->available_list) {
            // Null entries are skipped.
            if (!item) continue;
            // A language without a code is English, here and when it is chosen.
            const auto code = item->code.value_or("en");
            // The action gets a copy carrying the resolved code, so choosing a row without a code
            // selects "en", the same code its radio state was judged by.
            auto chosen = *item;
            chosen.code = code;
            rows.push_back(makeRow(context, {std::nullopt, item->name.value_or(""), "", radioCell, TypeAccessory::radio, code == current,
                                             [chosen, context] { SettingsActions::selectLanguage(chosen, context); }}));
        }
    }
    return oneSection(std::move(rows));
}

std::vector<SettingsSectionModel> SettingsPages::appSettingsSections(const SettingsPageContext& context) {
    auto& settings = UserDefaultsHelper::shared();
    // Switch rows take their state from the stored flags at build time; the toggle actions rebuild
    // the rows after each change.
    return oneSection({
        makeRow(context, {"autoStartS", pageText("settings_app_auto_connect"), pageText("settings_app_auto_connect_about"), subtitleSwitchCell,
                          TypeAccessory::subtitle, settings.autoStartEnabled(), bind(context, SettingsActions::toggleAutoConnect)}),
        makeRow(context, {"killSwitch", pageText("settings_app_kill_switch"), pageText("settings_app_kill_switch_about"), subtitleSwitchCell,
                          TypeAccessory::subtitle, settings.killSwitchEnabled(), bind(context, SettingsActions::toggleKillSwitch)}),
        makeRow(context, {"proxyS", pageText("settings_app_proxy"), pageText("settings_app_proxy_about"), subtitleCell, TypeAccessory::subtitle,
                          true, opener(context, TypeSettings::proxy, "settings_app_proxy")}),
        makeRow(context, {"themS", pageText("settings_app_theme"), "", subtitleCell, TypeAccessory::subtitle, true,
                          opener(context, TypeSettings::appTheme, "settings_app_theme")}),
        makeRow(context, {"langIcon", pageText("language_title"), "", subtitleCell, TypeAccessory::subtitle, true,
                          opener(context, TypeSettings::lang, "language_title")}),
    });
}

std::vector<SettingsSectionModel> SettingsPages::themeSections(const SettingsPageContext& context) {
    const auto current = UserDefaultsHelper::shared().appTheme();
    // The helper holds the context by reference while building, but each action gets its own copy.
    auto theme = [&](const char* key, AppThemeTypeMode mode, const char* name, const char* image) {
        // The radio is on only for the row whose mode equals the stored theme.
        return makeRow(context, {std::nullopt, pageText(key), "", radioCell, TypeAccessory::radio, current == mode,
                                 [mode, name, context] { SettingsActions::selectTheme(mode, name, context); }, image});
    };
    return oneSection({
        theme("theme_system_text", AppThemeTypeMode::automatic, "system", "colorAutoTheme"),
        theme("theme_light_text", AppThemeTypeMode::light, "light", "colorLightTheme"),
        theme("theme_dark_text", AppThemeTypeMode::dark, "dark", "colorDarkTheme"),
    });
}

std::vector<SettingsSectionModel> SettingsPages::proxySections(const SettingsPageContext& context) {
    const auto& proxy = ProxyManager::shared();
    // Values are read once per build; empty ones show the placeholders instead.
    const auto server = proxy.server(), port = proxy.port(), login = proxy.login();
    const bool auth = proxy.auth();
    // Subtitle rows whose subtitle shows the stored value; authItem marks the login and password
    // rows.
    auto plain = [&](const char* key, std::string subtitle, std::function<void()> action, bool authItem = false) {
        return makeRow(context, {std::nullopt, pageText(key), std::move(subtitle), subtitleCell, TypeAccessory::subtitle, true,
                                 std::move(action), std::nullopt, authItem, authItem && auth});
    };
    // The password row always shows the same ten asterisks, never the stored value.
    return oneSection(
        {
            makeRow(context, {std::nullopt, pageText("proxy_btn_on_title"), pageText("proxy_btn_on_text"), subtitleSwitchCell,
                              TypeAccessory::switcher, proxy.enabledProxy(), bind(context, SettingsActions::toggleProxy)}),
            plain("proxy_type_title", upper(rawValue(proxy.typeProxy())), bind(context, SettingsActions::editProxyType)),
            plain("proxy_server_title", server.empty() ? placeholderServer : server, bind(context, SettingsActions::editProxyServer)),
            plain("proxy_port_title", port.empty() ? placeholderPort : port, bind(context, SettingsActions::editProxyPort)),
            makeRow(context, {std::nullopt, pageText("proxy_btn_auth_title"), "", "SettingsSwitchCell", TypeAccessory::subtitle, auth,
                              bind(context, SettingsActions::toggleProxyAuth)}),
            plain("proxy_login_title", login.empty() ? placeholderLogin : login, bind(context, SettingsActions::editProxyLogin), true),
            plain("proxy_pass_title", "**********", bind(context, SettingsActions::editProxyPassword), true),
            plain("proxy_btn_check_title", pageText("proxy_btn_check_text"), bind(context, SettingsActions::checkProxy)),
        },
        "proxy");
}

void SettingsPages::openPage(TypeSettings type, const std::string& titleKey, const std::shared_ptr<SettingsVCProtocol>& from) {
    if (!from) return;
    // A fresh settings screen from the "Settings" storyboard; its presenter starts with no rows
    // and no view attached.
    auto page = NibLoader::instantiateScene<SettingsVC>("Settings", "SettingsVC");
    if (!page) return;
    page->presenter = std::make_shared<SettingsPresenter>(type, std::vector<SettingsSectionModel>{}, std::weak_ptr<SettingsVCProtocol>{});
    // The title is set as the key, not the localized text.
    page->titleString = titleKey;
    // The new page shares the router and the shell's makers with the page it opens from.
    page->router = from->navigation();
    page->screens = from->otherScreens();
    auto navigation = from->screen() ? from->screen()->navigationController() : nullptr;
    // Without a navigation controller the page is built but never shown.
    if (!navigation) return;
    page->hidesBottomBarWhenPushed = true;
    navigation->pushViewController(page, true);
}

void SettingsPages::rebuildSections(const std::shared_ptr<SettingsVCProtocol>& view) {
    if (!view) return;
    auto presenter = view->pagePresenter();
    if (!presenter) return;
    // The presenter's own type and view choose the page; each rebuild gets a new bag, while old
    // rows keep their bag for as long as they live.
    presenter->setSections(sections(presenter->type(), std::make_shared<rx::DisposeBag>(), presenter->managedView()));
}
