/*
 * Splits a JWT on its dots, Base64url-decodes the middle part and reads two claims from that JSON
 * without checking any signature. A missing or non-string "sub" leaves subject empty, and an empty
 * "email" counts as none.
 */
#include "googlesignin/IDTokenClaims.h"

#include <nlohmann/json.hpp>

#include "foundation/JSONReading.h"
#include "googlesignin/Base64URL.h"

std::optional<IDTokenClaims> IDTokenClaims::decode(const std::string& token) {
    const size_t first = token.find('.');
    const size_t second = first == std::string::npos ? first : token.find('.', first + 1);
    // Needs exactly two dots: "a.b.c" passes, while "a.b" and "a.b.c.d" return none.
    if (second == std::string::npos || token.find('.', second + 1) != std::string::npos) return std::nullopt;
    const auto payload = Base64URL::decode(std::string_view(token).substr(first + 1, second - first - 1));
    if (!payload) return std::nullopt;
    const auto json = JSONReading::parse(*payload);
    if (!json.is_object()) return std::nullopt;

    IDTokenClaims claims;
    if (auto sub = json.find("sub"); sub != json.end() && sub->is_string()) claims.subject = sub->get<std::string>();
    if (auto email = json.find("email"); email != json.end() && email->is_string() && !email->get<std::string>().empty())
        claims.email = email->get<std::string>();
    return claims;
}
