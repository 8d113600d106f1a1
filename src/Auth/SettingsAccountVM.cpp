/*
 * Reads the account from the cached start-up reply and runs the two ways out. logOut signs out
 * locally at once; deleteAccount first sends the removal request and signs out when it succeeds.
 * Both finish in reloadSignedOut, whose fetch either announces successExit or hands the failure to
 * handleError.
 */
#include "Auth/SettingsAccountVM.h"

#include "API/Models/UserDefaultsCodable.h"
#include "API/Requests/RemoveUser.h"
#include "Storage/KeychainService.h"
#include "Storage/UserDefaultsHelper.h"
#include "Utility/Logger/LoggerManager.h"

namespace {
// Decodes the stored reply on each call; null when no reply is stored or the reply has no user.
std::shared_ptr<MainUser> cachedUser() {
    auto& settings = UserDefaultsHelper::shared();
    auto reply = loadCodable(settings.userDefaults(), settings.kUserSettings);
    return reply ? reply->user : nullptr;
}
}  // namespace

SettingsAccountVM::SettingsAccountVM(RequestEngine engine) : AuthViewModel(std::move(engine)) {}

std::string SettingsAccountVM::userHashId() const {
    auto user = cachedUser();
    return user ? user->user_hash_id.value_or("") : "";
}

std::string SettingsAccountVM::email() const {
    auto user = cachedUser();
    return user ? user->email.value_or("") : "";
}

void SettingsAccountVM::logOut() {
    signOutLocally();
    reloadSignedOut();
}

void SettingsAccountVM::deleteAccount(std::int64_t attempt) {
    // Once signed out there is no token, so a later deletion is dropped.
    if (signedOut.value()) return;
    loading.onNext(true);
    API::Auth::RemoveUser request;
    request.deviceId = KeychainService().getDeviceId();
    send(request, attempt, [this](const ApiResult& result) {
        // A retry sends the request again with the attempt count the engine gives, and the overlay
        // stays up.
        if (const auto* retry = result.asRetry()) return deleteAccount(retry->attempt);
        if (const auto* failure = result.asFailure()) {
            // The overlay drops before the error is handled, and nothing is signed out.
            loading.onNext(false);
            return handleError(failure->error);
        }
        logEvent("account.event.delete");
        signOutLocally();
        reloadSignedOut();
    });
}

void SettingsAccountVM::signOutLocally() {
    UserDefaultsHelper::shared().logout();
    emptyLogFile();
    // signedOut turns true only after the stored identity and the log have been cleared.
    signedOut.accept(true);
}

void SettingsAccountVM::reloadSignedOut() {
    fetchMain(0, [this](const MainFetch& fetch) {
        loading.onNext(false);
        // Any other outcome only drops the overlay.
        if (fetch.outcome == MainFetch::Outcome::cached) successExit.onNext(true);
        if (fetch.outcome == MainFetch::Outcome::failed) handleError(*fetch.failure);
    });
}
