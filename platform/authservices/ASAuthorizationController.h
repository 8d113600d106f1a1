#pragma once

#include <memory>
#include <vector>

#include "authservices/ASAuthorization.h"
#include "authservices/ASAuthorizationAppleIDRequest.h"
#include "authservices/ASAuthorizationError.h"

class UIWindow;
// The window the system's sign-in sheet is shown over.
using ASPresentationAnchor = std::shared_ptr<UIWindow>;

class ASAuthorizationController;

class ASAuthorizationControllerDelegate {
public:
    virtual ~ASAuthorizationControllerDelegate() = default;
    virtual void authorizationControllerDidCompleteWithAuthorization(ASAuthorizationController& controller,
                                                                     const ASAuthorization& authorization) = 0;
    virtual void authorizationControllerDidCompleteWithError(ASAuthorizationController& controller,
                                                             const ASAuthorizationError& error) = 0;
};

class ASAuthorizationControllerPresentationContextProviding {
public:
    virtual ~ASAuthorizationControllerPresentationContextProviding() = default;
    virtual ASPresentationAnchor presentationAnchor(ASAuthorizationController& controller) = 0;
};

// Runs authorization requests through the system (ASAuthorizationAgent) and
// tells its delegate the outcome, once, on the main queue. Delegate and
// provider are held weakly; while a request is out the controller keeps
// itself alive, as the system does on the phone. Create with make().
class ASAuthorizationController : public std::enable_shared_from_this<ASAuthorizationController> {
public:
    static std::shared_ptr<ASAuthorizationController> make(std::vector<ASAuthorizationAppleIDRequest> requests);

    const std::vector<ASAuthorizationAppleIDRequest>& authorizationRequests() const { return requests_; }

    std::weak_ptr<ASAuthorizationControllerDelegate> delegate;
    std::weak_ptr<ASAuthorizationControllerPresentationContextProviding> presentationContextProvider;

    void performRequests();

private:
    explicit ASAuthorizationController(std::vector<ASAuthorizationAppleIDRequest> requests)
        : requests_(std::move(requests)) {}

    std::vector<ASAuthorizationAppleIDRequest> requests_;
};
