#pragma once

#include <optional>
#include <string>
#include <variant>

#include "foundation/PropertyValue.h"

// What an authorization request may ask the person to share.
enum class ASAuthorizationScope { fullName, email };

// The credential Sign in with Apple hands back. The e-mail comes only with the
// first authorization of an Apple ID for the app; later ones carry none.
struct ASAuthorizationAppleIDCredential {
    std::string user;  // the stable user identifier for this app
    std::optional<std::string> email;
    std::optional<Data> authorizationCode;
    std::optional<Data> identityToken;
};

// A saved password offered in place of an Apple ID (another credential kind).
struct ASPasswordCredential {
    std::string user;
    std::string password;
};

// A successful authorization and the credential it carries.
struct ASAuthorization {
    std::variant<ASAuthorizationAppleIDCredential, ASPasswordCredential> credential;
};
