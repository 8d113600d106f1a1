/*
 * Sends a controller's requests to the installed agent and reports the agent's answer to the
 * delegate on the main queue.
 */
#include "authservices/ASAuthorizationController.h"

#include "authservices/ASAuthorizationAgent.h"
#include "foundation/DispatchQueue.h"

std::shared_ptr<ASAuthorizationController> ASAuthorizationController::make(std::vector<ASAuthorizationAppleIDRequest> requests) {
    // Controllers exist only inside a shared_ptr, which performRequests needs for
    // shared_from_this.
    return std::shared_ptr<ASAuthorizationController>(new ASAuthorizationController(std::move(requests)));
}

void ASAuthorizationController::performRequests() {
    ASPresentationAnchor anchor;
    // Without a live presentation context provider, the anchor stays default-constructed.
    if (auto provider = presentationContextProvider.lock()) anchor = provider->presentationAnchor(*this);
    // self keeps the controller alive until the answer reaches the main queue, even if the caller
    // lets go of it.
    auto self = shared_from_this();
    ASAuthorizationAgent::installed()->perform(requests_, anchor, [self](ASAuthorizationAgent::Answer answer) {
        DispatchQueue::main().async([self, answer = std::move(answer)] {
            auto delegate = self->delegate.lock();
            // If the delegate is already gone, the answer is dropped and no call is made.
            if (!delegate) return;
            if (const auto* authorization = std::get_if<ASAuthorization>(&answer))
                delegate->authorizationControllerDidCompleteWithAuthorization(*self, *authorization);
            else
                delegate->authorizationControllerDidCompleteWithError(*self, std::get<ASAuthorizationError>(answer));
        });
    });
}
