#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Settings/SettingsPageContext.h"
#include "Settings/SettingsSectionModel.h"

// The page factory: every settings page's rows, built fresh from the current
// settings on each call, and the opener of sub-pages.
class SettingsPages {
public:
    // Logs the page's open event and builds its sections; pages without content have none.
    static std::vector<SettingsSectionModel> sections(TypeSettings type, std::shared_ptr<rx::DisposeBag> disposeBag,
                                                      const std::shared_ptr<SettingsVCProtocol>& view);

    static std::vector<SettingsSectionModel> mainSections(const SettingsPageContext& context);
    static std::vector<SettingsSectionModel> helpSections(const SettingsPageContext& context);
    static std::vector<SettingsSectionModel> languageSections(const SettingsPageContext& context);
    static std::vector<SettingsSectionModel> appSettingsSections(const SettingsPageContext& context);
    static std::vector<SettingsSectionModel> themeSections(const SettingsPageContext& context);
    static std::vector<SettingsSectionModel> proxySections(const SettingsPageContext& context);

    // Pushes a new settings screen for the page on from's navigation; nothing without from.
    static void openPage(TypeSettings type, const std::string& titleKey, const std::shared_ptr<SettingsVCProtocol>& from);
    // Replaces the screen's sections by a fresh build of its page; the table is not redrawn.
    static void rebuildSections(const std::shared_ptr<SettingsVCProtocol>& view);

    // The example values the proxy page shows for an empty server and login.
    static constexpr const char* placeholderServer = "proxy.example.com";
    static constexpr const char* placeholderPort = "5555";
    static constexpr const char* placeholderLogin = "user@example.com";
};
