#include "googlesignin/GIDSignIn.h"

#include "foundation/DispatchQueue.h"

GIDSignIn& GIDSignIn::sharedInstance() {
    static GIDSignIn shared;
    return shared;
}

bool GIDSignIn::handle(const std::string&) { return false; }

void GIDSignIn::signIn(Completion completion) {
    DispatchQueue::main().async([completion = std::move(completion)] {
        completion(std::nullopt, GIDSignInError{GIDSignInErrorCode::unknown, "Google sign-in is not available on this device."});
    });
}
