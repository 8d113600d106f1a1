/*
 * Titles the sign-in button in the app language once the layout file has loaded; the button
 * arrives through the regButton outlet bound below.
 */
#include "Settings/AuthButtonCell.h"

#include "Storage/LangManager.h"

void AuthButtonCell::awakeFromNib() {
    SettingsMainCell::awakeFromNib();
    if (auto button = regButton.lock()) button->setTitle(LangManager::shared().localized("settings_btn_auth"), UIControlStateNormal);
}

void AuthButtonCell::declareConnections(Connections& c) {
    SettingsMainCell::declareConnections(c);
    c.outlet("regButton", regButton);
}
