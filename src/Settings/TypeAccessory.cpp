/*
 * Maps each accessory kind to its case name and back by a linear search of one table of nine
 * pairs. A kind missing from the table gives an empty string, and text matching no name gives
 * none.
 */
#include "Settings/TypeAccessory.h"

#include <array>
#include <utility>

namespace {
constexpr std::array<std::pair<TypeAccessory, const char*>, 9> accessoryNames{{
    {TypeAccessory::next, "next"},
    {TypeAccessory::switcher, "switcher"},
    {TypeAccessory::checkmark, "checkmark"},
    {TypeAccessory::nextWithText, "nextWithText"},
    {TypeAccessory::subtitle, "subtitle"},
    {TypeAccessory::none, "none"},
    {TypeAccessory::radio, "radio"},
    {TypeAccessory::proxyHide, "proxyHide"},
    {TypeAccessory::authButton, "authButton"},
}};
}  // namespace

std::string rawValue(TypeAccessory type) {
    for (const auto& [value, name] : accessoryNames)
        if (value == type) return name;
    return "";
}

std::optional<TypeAccessory> typeAccessoryFromRawValue(const std::string& raw) {
    for (const auto& [value, name] : accessoryNames)
        if (raw == name) return value;
    return std::nullopt;
}
