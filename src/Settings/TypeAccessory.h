#pragma once

#include <optional>
#include <string>

// The accessory kind a page builder gives a row; the raw value is the case name.
enum class TypeAccessory {
    next,
    switcher,
    checkmark,
    nextWithText,
    subtitle,
    none,
    radio,
    proxyHide,
    authButton,
};

std::string rawValue(TypeAccessory type);
// Exact, case-sensitive match of a raw value; none for any other text.
std::optional<TypeAccessory> typeAccessoryFromRawValue(const std::string& raw);
