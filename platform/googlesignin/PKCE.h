#pragma once

#include <optional>
#include <string>

// Proof key for one authorization-code exchange (RFC 7636, method S256): the
// verifier stays in the app; only its SHA-256 challenge goes to the browser,
// so a code caught on the way cannot be exchanged by anyone else.
struct PKCE {
    std::string verifier;
    std::string challenge;

    // A fresh verifier of 43 characters (32 random bytes) and its challenge;
    // none when the system has no random bytes to give.
    static std::optional<PKCE> make();
    static std::string challengeFor(const std::string& verifier);
    // Unguessable text of the given number of random bytes, Base64url-encoded
    // (the state that ties the redirect to this sign-in).
    static std::optional<std::string> randomText(size_t bytes);
};
