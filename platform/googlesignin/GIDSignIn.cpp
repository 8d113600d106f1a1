#include "googlesignin/GIDSignIn.h"

#include "foundation/DispatchQueue.h"
#include "googlesignin/AuthorizationFlow.h"

GIDSignIn& GIDSignIn::sharedInstance() {
    // Never destroyed: a sign-in screen's model ends its sign-in from its
    // destructor, which may run among the exit's destructors, after this one's.
    static auto* const shared = new GIDSignIn;
    return *shared;
}

void GIDSignIn::setConfiguration(std::optional<GIDConfiguration> configuration) { configuration_ = std::move(configuration); }

std::optional<GIDConfiguration> GIDSignIn::configuration() const {
    return configuration_ ? configuration_ : GIDConfiguration::fromBundle(Bundle::main());
}

bool GIDSignIn::handle(const std::string&) { return false; }

void GIDSignIn::signIn(Completion completion) {
    cancel();
    auto settings = configuration();
    if (!settings || !settings->isUsable()) {
        DispatchQueue::main().async([completion = std::move(completion)] {
            completion(std::nullopt, GIDSignInError{GIDSignInErrorCode::unknown, "Google sign-in is not configured."});
        });
        return;
    }
    auto flow = std::make_shared<AuthorizationFlow>(
        std::move(*settings), [this, completion = std::move(completion)](auto result, auto error) {
            flow_.reset();
            completion(std::move(result), std::move(error));
        });
    flow_ = flow;
    flow->start();
}

void GIDSignIn::cancel() {
    // Taken out first: the flow's completion resets flow_ itself.
    if (auto flow = flow_) flow->cancel();
}
