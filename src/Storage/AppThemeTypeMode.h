#pragma once

#include <optional>
#include <string>

// The theme mode the user chose. Raw values are the platform's interface
// styles (0 unspecified, 1 light, 2 dark), so the case order auto, dark, light
// does not follow them. "kAppTheme" stores the raw value. The theme manager
// names this type as its nested typeMode.
enum class AppThemeTypeMode : int { automatic = 0, dark = 2, light = 1 };

int rawValue(AppThemeTypeMode mode);
// 0 automatic, 1 light, 2 dark; any other value gives none.
std::optional<AppThemeTypeMode> appThemeTypeModeFromRawValue(long long raw);
// "auto", "dark" or "light".
std::string caseName(AppThemeTypeMode mode);
