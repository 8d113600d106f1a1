#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "googlesignin/GIDConfiguration.h"
#include "googlesignin/GIDGoogleUser.h"
#include "googlesignin/GIDSignInError.h"

class AuthorizationFlow;

// The Google-account sign-in client. A sign-in opens the issuer's page in the
// system browser (the app's URL opener), catches the redirect on a loopback
// listener and exchanges the code for the ID token over verified TLS. Main
// queue only.
class GIDSignIn {
public:
    using Completion = std::function<void(std::optional<GIDSignInResult>, std::optional<GIDSignInError>)>;

    // Lives until the process ends.
    static GIDSignIn& sharedInstance();

    // None (the default): the build settings in the main bundle's Info
    // values, read at each sign-in.
    void setConfiguration(std::optional<GIDConfiguration> configuration);
    std::optional<GIDConfiguration> configuration() const;

    // The redirect reaches the loopback listener, never the app's URL
    // hand-off, so no URL is one this client takes.
    bool handle(const std::string& url);

    // Starts an interactive sign-in; one still waiting for its browser ends
    // as cancelled. The completion runs once, on the main queue, with a
    // result or an error.
    void signIn(Completion completion);
    // Ends a sign-in in progress as cancelled; nothing when there is none.
    void cancel();

private:
    GIDSignIn() = default;

    std::optional<GIDConfiguration> configuration_;
    std::shared_ptr<AuthorizationFlow> flow_;
};
