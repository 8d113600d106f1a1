#pragma once

#include <cstdint>
#include <string>

#include "API/ApiResult.h"
#include "API/NetworkProxyService.h"
#include "API/Models/LanguegeListItem.h"
#include "Settings/SettingsPageContext.h"
#include "Storage/AppThemeTypeMode.h"

// What the rows of the settings pages do. Each action gets the context of
// the build that made its row; the steps that need the screen are skipped
// when it is gone.
class SettingsActions {
public:
    // Language page.
    static void selectLanguage(const LanguegeListItem& item, const SettingsPageContext& context);
    static void switchLanguage(const std::string& code, std::int64_t attempt, const SettingsPageContext& context);
    static void importLanguage(const ApiResult& result, const std::string& code, const SettingsPageContext& context);
    // Turns the app to the language: the root rebuilt when the direction
    // flips, else the page and the tab titles redrawn; also once the page is gone.
    static void applyLanguage(const std::string& code, const SettingsPageContext& context);

    // App settings and theme pages.
    static void toggleAutoConnect(const SettingsPageContext& context);
    static void toggleKillSwitch(const SettingsPageContext& context);
    static void selectTheme(AppThemeTypeMode mode, const std::string& name, const SettingsPageContext& context);

    // Help page.
    static void openFAQ(const SettingsPageContext& context);
    static void writeToSupport(const SettingsPageContext& context);
    static void shareLogs(const SettingsPageContext& context);

    // Main page.
    static void openAccount(const SettingsPageContext& context);
    static void openAbout(const SettingsPageContext& context);
    static void shareApp(const SettingsPageContext& context);
    static void rateApp(const SettingsPageContext& context);

    // Proxy page.
    enum class ProxyField { server, port, login, password };
    static void toggleProxy(const SettingsPageContext& context);
    static void requestProxyInfo(std::int64_t attempt, const SettingsPageContext& context);
    static void handleProxyInfo(const ApiResult& result, const SettingsPageContext& context);
    static void editProxyType(const SettingsPageContext& context);
    static void setProxyType(const std::string& choice, const SettingsPageContext& context);
    static void editProxyServer(const SettingsPageContext& context);
    static void editProxyPort(const SettingsPageContext& context);
    static void toggleProxyAuth(const SettingsPageContext& context);
    static void editProxyLogin(const SettingsPageContext& context);
    static void editProxyPassword(const SettingsPageContext& context);
    static void storeProxyField(const std::string& text, ProxyField field, const SettingsPageContext& context);
    static void checkProxy(const SettingsPageContext& context);
    static void handleProxyCheck(const NetworkProxyService::DataResult& result, const SettingsPageContext& context);

    // The store page where the app is reviewed, shared by the share row: the
    // build's store page ("CorvelAppStoreURL") asking for a review; empty
    // when the build has none.
    static std::string storeReviewLink();

private:
    static void editProxyField(ProxyField field, const char* titleKey, const std::string& text, const SettingsPageContext& context);
    // Rebuilds the page's rows and redraws the table, when the screen is there.
    static void redraw(const SettingsPageContext& context);
    // Tells the user, as the pages tell errors, that a change could not be stored.
    static void tellNotSaved(const SettingsPageContext& context);
};
