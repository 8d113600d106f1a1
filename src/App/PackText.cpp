/*
 * Gets the current language pack's text for a key, and falls back to the app's bundled text when
 * the pack gives an empty string. A key known to neither gives an empty string.
 */
#include "App/PackText.h"

#include "App/R.h"
#include "Storage/LangManager.h"

std::string packText(const std::string& key) {
    auto text = LangManager::shared().localized(key);
    if (!text.empty()) return text;
    return R::shared().localizable(key).value_or("");
}
