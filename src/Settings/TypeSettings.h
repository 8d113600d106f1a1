#pragma once

#include <optional>
#include <string>

// The kinds of settings page; the raw value is the case name.
enum class TypeSettings {
    main,
    lang,
    currency,
    settingsApp,
    appTheme,
    about,
    autoNightMode,
    privacySecurity,
    background,
    proxy,
    autosave,
    help,
    protocols,
};

std::string rawValue(TypeSettings type);
// Exact, case-sensitive match of a raw value; none for any other text.
std::optional<TypeSettings> typeSettingsFromRawValue(const std::string& raw);
