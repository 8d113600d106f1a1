#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "foundation/AttributedString.h"

// A JSON text whose top-level value is an object, as that object (always
// is_object()); none for anything else. A text that does not parse (a bare
// number or string at the top level included) leaves one line on standard
// output; an empty text or a top-level array gives none silently.
std::optional<nlohmann::json> jsonStringToDictionary(const std::string& text);

// An HTML text as styled runs: b/strong bold, i/em italic, u underlined, a href
// a link; br breaks the line and block elements (p, div, li, headings) start a
// new one; whitespace collapses as a browser shows it. Unreadable input gives
// an empty string, never none.
AttributedString htmlToAttributedString(const std::string& html);

// The longest e-mail address a mail path carries, in characters; e-mail
// fields take no more.
inline constexpr size_t maximumEmailLength = 254;

// Seconds as "HH:MM:SS", truncated toward zero; hours take more digits as
// needed and never roll over into days. A negative or non-finite value gives
// "00:00:00"; a value beyond the 64-bit range is clamped to it.
std::string clockString(double seconds);
