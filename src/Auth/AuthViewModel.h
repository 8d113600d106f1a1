#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "API/Models/MainUser.h"
#include "API/RequestEngine.h"
#include "App/ViewModel.h"

// Base of the sign-in and account models: sends their API requests through
// the engine it is given, with the model held weakly (a result that arrives
// after the model is gone does nothing), and fetches and caches the start-up
// data that every sign-in and sign-out ends with. Create with std::make_shared.
class AuthViewModel : public ViewModel, public std::enable_shared_from_this<AuthViewModel> {
protected:
    // How a fetch of the start-up data ended.
    struct MainFetch {
        enum class Outcome { cached, undecodable, failed };
        Outcome outcome;
        std::optional<RequestAppError> failure;  // set for failed
    };

    explicit AuthViewModel(RequestEngine engine) : engine_(std::move(engine)) {}

    // Sends request with the attempt number; handle runs with its result
    // while the model lives. The subscription lives in the model's bag.
    void send(const APIRequest& request, std::int64_t attempt, std::function<void(const ApiResult&)> handle);
    // Sends "auth.start" (a code mailed to email) with loading true until
    // handle gets the result.
    void sendAuthStart(const std::string& email, std::int64_t attempt, std::function<void(const ApiResult&)> handle);
    // Sends "load.main" and again on each retry; a reply that decodes is
    // cached under "kUserSettings" before done runs.
    void fetchMain(std::int64_t attempt, std::function<void(const MainFetch&)> done);

    // How storing a reply went. A keychain that cannot be reached is no
    // fault of the reply's, and is said as itself.
    enum class Stored { yes, malformed, keychainRefused };

    // Stores an "auth.start" reply's "verification_token" and
    // "verification_id"; malformed (nothing stored) unless both are texts,
    // keychainRefused (nothing stored) when the keychain did not take the token.
    static Stored storeVerification(const nlohmann::json& reply);
    // Stores a sign-in reply's "user_id" and "user_token", and gives its user
    // in user; malformed (nothing stored) unless both are texts and the reply
    // decodes as a MainUser, keychainRefused (nothing stored, so no user id
    // is left without its token) when the keychain did not take the token.
    static Stored storeSignedInUser(const nlohmann::json& reply, std::shared_ptr<MainUser>& user);
    // The text a sign-in shows when the keychain cannot keep its credentials.
    static std::string keychainUnreachableText();

    static void logEvent(const std::string& name, const nlohmann::json& properties = nlohmann::json::object());

private:
    RequestEngine engine_;
};
