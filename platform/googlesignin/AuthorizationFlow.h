#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "googlesignin/GIDConfiguration.h"
#include "googlesignin/GIDGoogleUser.h"
#include "googlesignin/GIDSignInError.h"
#include "googlesignin/LoopbackRedirectListener.h"
#include "googlesignin/PKCE.h"
#include "net/DataResponse.h"

namespace net {
class DataTask;
}

// One Google sign-in as a desktop app does it: the authorization-code flow
// with PKCE in the system browser, the redirect caught by a loopback listener,
// then the code exchanged for tokens at the token endpoint. Main queue only;
// create with std::make_shared. The completion runs once, on the main queue.
class AuthorizationFlow : public std::enable_shared_from_this<AuthorizationFlow> {
public:
    using Completion = std::function<void(std::optional<GIDSignInResult>, std::optional<GIDSignInError>)>;

    static constexpr const char* redirectPath = "/oauth2redirect";
    static constexpr const char* scope = "openid email";
    // How long the browser has to come back, and the token exchange to answer.
    static constexpr double redirectTimeout = 300;
    static constexpr double exchangeTimeout = 30;

    AuthorizationFlow(GIDConfiguration configuration, Completion completion);
    ~AuthorizationFlow();

    void start();
    // Ends the flow as cancelled by the user.
    void cancel();

private:
    void redirected(const net::FormParameters& query);
    void exchanged(const net::DataResponse& response);
    std::string authorizationURL() const;
    void fail(GIDSignInErrorCode code, const std::string& description);
    void finish(std::optional<GIDSignInResult> result, std::optional<GIDSignInError> error);

    GIDConfiguration configuration_;
    Completion completion_;
    PKCE pkce_;
    std::string state_;
    std::unique_ptr<LoopbackRedirectListener> listener_;
    std::shared_ptr<net::DataTask> exchange_;
};
