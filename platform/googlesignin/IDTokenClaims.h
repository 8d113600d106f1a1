#pragma once

#include <optional>
#include <string>

// The claims of an OpenID Connect ID token (a JWT) that the client shows. It
// trusts nothing else in them: the token comes straight from the issuer's
// token endpoint over verified TLS, and the service it is sent to checks its
// signature, audience and e-mail itself.
struct IDTokenClaims {
    std::string subject;
    std::optional<std::string> email;

    // None when the text is not three dot-separated parts whose middle one is
    // a Base64url JSON object.
    static std::optional<IDTokenClaims> decode(const std::string& token);
};
