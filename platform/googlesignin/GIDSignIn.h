#pragma once

#include <functional>
#include <optional>
#include <string>

enum class GIDSignInErrorCode { unknown = -1, keychain = -2, hasNoAuthInKeychain = -4, canceled = -5 };

struct GIDSignInError {
    GIDSignInErrorCode code = GIDSignInErrorCode::unknown;
    std::string localizedDescription;
};

struct GIDGoogleUser {
    std::string userID;
    std::string email;
    std::string idToken;
};

struct GIDSignInResult {
    GIDGoogleUser user;
};

// The Google-account sign-in client. No sign-in flow exists on this
// platform yet: signIn answers with an error, and since no flow is ever in
// progress, no URL is one this client has to take.
class GIDSignIn {
public:
    using Completion = std::function<void(std::optional<GIDSignInResult>, std::optional<GIDSignInError>)>;

    static GIDSignIn& sharedInstance();

    // True when url answers a sign-in in progress and was taken.
    bool handle(const std::string& url);
    // Answers on the main queue.
    void signIn(Completion completion);
};
