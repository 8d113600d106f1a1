#pragma once

#include <string>

// browserUnavailable: the system browser could not be opened for the sign-in.
enum class GIDSignInErrorCode { unknown = -1, keychain = -2, hasNoAuthInKeychain = -4, canceled = -5, browserUnavailable = -10 };

struct GIDSignInError {
    GIDSignInErrorCode code = GIDSignInErrorCode::unknown;
    std::string localizedDescription;
};
