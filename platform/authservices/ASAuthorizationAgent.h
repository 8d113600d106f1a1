#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include "authservices/ASAuthorizationController.h"

// The system side of Sign in with Apple: shows the sheet over the anchor and
// answers once. This platform has no Apple ID service, so the installed agent
// answers that sign-in is not available; tests install a scripted one.
class ASAuthorizationAgent {
public:
    using Answer = std::variant<ASAuthorization, ASAuthorizationError>;

    virtual ~ASAuthorizationAgent() = default;
    // Calls answer exactly once, from any thread.
    virtual void perform(const std::vector<ASAuthorizationAppleIDRequest>& requests, const ASPresentationAnchor& anchor,
                         std::function<void(Answer)> answer) = 0;

    static std::shared_ptr<ASAuthorizationAgent> installed();
    // Installs agent (none: the platform's own) and returns the one it replaces.
    static std::shared_ptr<ASAuthorizationAgent> install(std::shared_ptr<ASAuthorizationAgent> agent);
};

// The platform's own agent: every request fails with "not available".
class UnavailableAuthorizationAgent final : public ASAuthorizationAgent {
public:
    static constexpr const char* message = "Sign in with Apple is not available on this device.";
    void perform(const std::vector<ASAuthorizationAppleIDRequest>& requests, const ASPresentationAnchor& anchor,
                 std::function<void(Answer)> answer) override;
};

// Answers every request with the scripted answer and keeps what it was asked.
class ScriptedAuthorizationAgent final : public ASAuthorizationAgent {
public:
    struct Performed {
        std::vector<ASAuthorizationAppleIDRequest> requests;
        ASPresentationAnchor anchor;
    };

    explicit ScriptedAuthorizationAgent(Answer answer) : answer_(std::move(answer)) {}

    void perform(const std::vector<ASAuthorizationAppleIDRequest>& requests, const ASPresentationAnchor& anchor,
                 std::function<void(Answer)> answer) override;
    std::vector<Performed> performed() const;

private:
    mutable std::mutex mutex_;
    Answer answer_;
    std::vector<Performed> performed_;
};
