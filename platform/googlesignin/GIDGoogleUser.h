#pragma once

#include <optional>
#include <string>

// The account's profile as the ID token states it.
struct GIDProfileData {
    std::string email;
};

struct GIDToken {
    std::string tokenString;
};

// The signed-in account: its subject identifier, its profile when the ID
// token carries an e-mail, and the ID token when the issuer sent one.
struct GIDGoogleUser {
    std::string userID;
    std::optional<GIDProfileData> profile;
    std::optional<GIDToken> idToken;
};

struct GIDSignInResult {
    GIDGoogleUser user;
};
