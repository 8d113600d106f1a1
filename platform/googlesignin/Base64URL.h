#pragma once

#include <optional>
#include <string>
#include <string_view>

// Base64url without padding (RFC 4648 section 5), as OAuth and JWTs write it.
namespace Base64URL {
std::string encode(std::string_view bytes);
// None for text outside the alphabet or of an impossible length.
std::optional<std::string> decode(std::string_view text);
}  // namespace Base64URL
