/*
 * Converts each settings page kind to its case name and back through one table of thirteen pairs,
 * searched in order. Both directions read the same table, so a kind added to the enum but not
 * listed here turns into an empty string and cannot be parsed back.
 */
#include "Settings/TypeSettings.h"

#include <array>
#include <utility>

namespace {
constexpr std::array<std::pair<TypeSettings, const char*>, 13> names{{
    {TypeSettings::main, "main"},
    {TypeSettings::lang, "lang"},
    {TypeSettings::currency, "currency"},
    {TypeSettings::settingsApp, "settingsApp"},
    {TypeSettings::appTheme, "appTheme"},
    {TypeSettings::about, "about"},
    {TypeSettings::autoNightMode, "autoNightMode"},
    {TypeSettings::privacySecurity, "privacySecurity"},
    {TypeSettings::background, "background"},
    {TypeSettings::proxy, "proxy"},
    {TypeSettings::autosave, "autosave"},
    {TypeSettings::help, "help"},
    {TypeSettings::protocols, "protocols"},
}};
}  // namespace

std::string rawValue(TypeSettings type) {
    for (const auto& [value, name] : names)
        if (value == type) return name;
    return "";
}

std::optional<TypeSettings> typeSettingsFromRawValue(const std::string& raw) {
    for (const auto& [value, name] : names)
        if (raw == name) return value;
    return std::nullopt;
}
