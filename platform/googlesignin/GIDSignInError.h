#pragma once

#include <string>

enum class GIDSignInErrorCode { unknown = -1, keychain = -2, hasNoAuthInKeychain = -4, canceled = -5 };

struct GIDSignInError {
    GIDSignInErrorCode code = GIDSignInErrorCode::unknown;
    std::string localizedDescription;
};
