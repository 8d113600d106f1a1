/*
 * Requests go through the given engine, and a result reaches its handler only while the model is
 * alive. "auth.start" is wrapped so that loading is on while the request runs. The start-up fetch
 * repeats on each retry result and caches a decodable reply. Stored replies are checked whole
 * before anything is written, and the keychain token is saved before its id. Outcomes are logged
 * to the shared analytics client.
 */
#include "Auth/AuthViewModel.h"

#include "API/Models/DecodeModel.h"
#include "API/Models/MainItem.h"
#include "API/Models/UserDefaultsCodable.h"
#include "API/Requests/AuthWithMail.h"
#include "API/Requests/GetMain.h"
#include "App/PackText.h"
#include "Storage/KeychainService.h"
#include "Storage/UserDefaultsHelper.h"
#include "analytics/AnalyticsClient.h"

namespace {
// A key that is missing, or holds anything but a string, gives nullopt rather than the exception
// get<std::string> throws for a non-string.
std::optional<std::string> text(const nlohmann::json& reply, const char* key) {
    auto found = reply.find(key);
    if (found == reply.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}
}  // namespace

void AuthViewModel::send(const APIRequest& request, std::int64_t attempt, std::function<void(const ApiResult&)> handle) {
    // The lock is needed because the callers' handlers capture a raw this, and running them after
    // the model is destroyed would reach a dead object.
    std::weak_ptr<AuthViewModel> weak = weak_from_this();
    engine_(request, attempt)
        .subscribe([weak, handle = std::move(handle)](const ApiResult& result) {
            if (auto self = weak.lock()) handle(result);
        })
        .disposed(disposeBag);
}

void AuthViewModel::sendAuthStart(const std::string& email, std::int64_t attempt,
                                  std::function<void(const ApiResult&)> handle) {
    loading.onNext(true);
    API::Auth::AuthWithMail request;
    request.deviceId = KeychainService().getDeviceId();
    request.email = email;
    // Loading turns off before handle runs, so a handle that retries by calling sendAuthStart
    // again turns it back on for the new request.
    send(request, attempt, [this, handle = std::move(handle)](const ApiResult& result) {
        loading.onNext(false);
        handle(result);
    });
}

void AuthViewModel::fetchMain(std::int64_t attempt, std::function<void(const MainFetch&)> done) {
    send(API::Main::GetMain(), attempt, [this, done](const ApiResult& result) {
        // Each retry result sends again with the attempt number it carries, passing done along.
        // How many retries come is up to the engine.
        if (const auto* retry = result.asRetry()) return fetchMain(retry->attempt, done);
        if (const auto* failure = result.asFailure()) return done({MainFetch::Outcome::failed, failure->error});
        auto item = decodeModel<MainItem>(result.asSuccess()->payload);
        if (!item) return done({MainFetch::Outcome::undecodable, std::nullopt});
        auto& settings = UserDefaultsHelper::shared();
        // The reply is saved before done reports cached, so a caller acting on cached finds the
        // settings already written.
        saveCodable(settings.userDefaults(), *item, settings.kUserSettings);
        done({MainFetch::Outcome::cached, std::nullopt});
    });
}

AuthViewModel::Stored AuthViewModel::storeVerification(const nlohmann::json& reply) {
    auto token = text(reply, "verification_token");
    auto id = text(reply, "verification_id");
    // Both values are checked before either is written, so a reply with only one of them leaves
    // the earlier pair as it was.
    if (!token || !id) return Stored::malformed;
    auto& settings = UserDefaultsHelper::shared();
    if (!settings.setVerificationToken(token)) return Stored::keychainRefused;
    settings.setVerificationId(id);
    return Stored::yes;
}

AuthViewModel::Stored AuthViewModel::storeSignedInUser(const nlohmann::json& reply, std::shared_ptr<MainUser>& user) {
    auto userId = text(reply, "user_id");
    auto userToken = text(reply, "user_token");
    if (!userId || !userToken) return Stored::malformed;
    // user is already set when keychainRefused comes back, so callers go by the result, not by
    // user.
    user = decodeModel<MainUser>(reply);
    if (!user) return Stored::malformed;
    auto& settings = UserDefaultsHelper::shared();
    if (!settings.setUserToken(userToken)) return Stored::keychainRefused;
    settings.setUserId(userId);
    return Stored::yes;
}

std::string AuthViewModel::keychainUnreachableText() { return packText("keychain_unreachable"); }

void AuthViewModel::logEvent(const std::string& name, const nlohmann::json& properties) {
    AnalyticsClient::shared().logEvent(name, properties);
}
