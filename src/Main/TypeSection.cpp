/*
 * Maps each section kind to its raw text and its header's localisation key through one table,
 * which all three functions scan in order.
 */
#include "Main/TypeSection.h"

#include <array>

#include "Storage/LangManager.h"

namespace {
struct Entry {
    TypeSection type;
    const char* raw;
    const char* titleKey;  // nullptr: no title
};
// Raw texts must stay distinct, because typeSectionFromRawValue returns the first entry whose raw
// text matches.
constexpr std::array<Entry, 4> entries{{
    {TypeSection::automatic, "auto", "locations_auto_servers"},
    {TypeSection::normal, "normal", "locations_free_servers"},
    {TypeSection::hightSpeed, "hightSpeed", "locations_premium_servers"},
    {TypeSection::search, "search", nullptr},
}};

const Entry& entryOf(TypeSection type) {
    for (const auto& entry : entries)
        if (entry.type == type) return entry;
    // Reached only for a value outside the four listed kinds. Such a value then reads as search,
    // with raw "search" and no title.
    return entries.back();
}
}  // namespace

std::string rawValue(TypeSection type) { return entryOf(type).raw; }

std::optional<TypeSection> typeSectionFromRawValue(const std::string& raw) {
    for (const auto& entry : entries)
        if (raw == entry.raw) return entry.type;
    return std::nullopt;
}

std::string title(TypeSection type) {
    const char* key = entryOf(type).titleKey;
    return key ? LangManager::shared().localized(key) : std::string();
}
