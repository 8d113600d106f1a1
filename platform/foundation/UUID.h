#pragma once

#include <string>

namespace UUID {
// A new random UUID in the standard upper-case form
// ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F").
std::string make();
// True for text in the standard 8-4-4-4-12 hexadecimal form (either case).
bool isValid(const std::string& text);
}  // namespace UUID
