#pragma once

#include <optional>
#include <string>

// The kinds of section in the location list, in display order. The raw value
// is the case name ("auto" for automatic). Search results keep the kinds of the
// sections they came from; nothing builds a search section, and the screen
// shows no header for one.
enum class TypeSection { automatic, normal, hightSpeed, search };

std::string rawValue(TypeSection type);
// Exact, case-sensitive match of a raw value; none for any other text.
std::optional<TypeSection> typeSectionFromRawValue(const std::string& raw);
// The section's header text in the current language; "" for search, and ""
// when the language pack lacks the key.
std::string title(TypeSection type);
