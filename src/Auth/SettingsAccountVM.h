#pragma once

#include <cstdint>
#include <string>

#include "Auth/AuthViewModel.h"
#include "rx/BehaviorRelay.h"
#include "rx/PublishSubject.h"

// The account screen's model: log out and delete account, each ending with a
// local sign-out (identity, cached reply, the connection log's contents) and
// the signed-out start-up reply fetched and cached. Stopping the tunnel and
// closing are the screen's, on successExit. Create with std::make_shared.
class SettingsAccountVM : public AuthViewModel {
public:
    explicit SettingsAccountVM(RequestEngine engine = serviceRequestEngine());

    // true: signed out and the signed-out start-up reply cached.
    rx::PublishSubject<bool> successExit;
    // true from the local sign-out on. Without a token nothing of the account
    // can be asked any more: the screen disables its buttons, and
    // deleteAccount does nothing.
    rx::BehaviorRelay<bool> signedOut{false};

    // The account as the cached reply has it, read anew on each call; "" when
    // there is no reply, user or value.
    std::string userHashId() const;
    std::string email() const;

    // The confirmed log out: local sign-out, then "load.main" (no overlay).
    void logOut();
    // The confirmed deletion: "user.delete" with the overlay up, then as log out.
    void deleteAccount(std::int64_t attempt);

private:
    void signOutLocally();
    void reloadSignedOut();
};
