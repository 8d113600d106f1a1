#include "Storage/AppThemeTypeMode.h"

int rawValue(AppThemeTypeMode mode) { return static_cast<int>(mode); }

// Unlisted numbers such as 3 or -1 give none.
std::optional<AppThemeTypeMode> appThemeTypeModeFromRawValue(long long raw) {
    switch (raw) {
    case 0: return AppThemeTypeMode::automatic;
    case 1: return AppThemeTypeMode::light;
    case 2: return AppThemeTypeMode::dark;
    default: return std::nullopt;
    }
}

// A value cast from an integer outside the three cases falls through to "auto".
std::string caseName(AppThemeTypeMode mode) {
    switch (mode) {
    case AppThemeTypeMode::automatic: return "auto";
    case AppThemeTypeMode::dark: return "dark";
    case AppThemeTypeMode::light: return "light";
    }
    return "auto";
}
