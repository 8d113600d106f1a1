/*
 * Tests the Apple ID authorization controller against whichever authorization agent is installed.
 * With none installed the platform reports that sign-in is unavailable, and a scripted agent
 * returns a set credential or error instead. Each test builds a request through perform, drains
 * the main queue with runUntilIdle, then checks what the Screen delegate recorded or what the
 * agent saw. No answer reaches the delegate inside performRequests, only once the queue runs.
 */
#include "authservices/ASAuthorizationAgent.h"
#include "support/TestEnvironment.h"
#include "uikit/UIWindow.h"

namespace {

// Stands for the sign-in screen: delegate and presentation-context provider.
class Screen final : public ASAuthorizationControllerDelegate, public ASAuthorizationControllerPresentationContextProviding {
public:
    void authorizationControllerDidCompleteWithAuthorization(ASAuthorizationController&,
                                                             const ASAuthorization& authorization) override {
        // Keeps each successful authorization so a test can count them and read the credential
        // afterwards.
        authorizations.push_back(authorization);
    }
    void authorizationControllerDidCompleteWithError(ASAuthorizationController&, const ASAuthorizationError& error) override {
        errors.push_back(error);
    }
    // Hands out the same window on every call, so a test can compare it with the anchor the agent
    // recorded.
    ASPresentationAnchor presentationAnchor(ASAuthorizationController&) override { return window; }

    std::shared_ptr<UIWindow> window = std::make_shared<UIWindow>();
    std::vector<ASAuthorization> authorizations;
    std::vector<ASAuthorizationError> errors;
};

class ASAuthorizationControllerTest : public CorvelTest {
protected:
    // Clears any agent a test installed so it cannot answer for a later test.
    void TearDown() override { ASAuthorizationAgent::install(nullptr); }

    // Performs an e-mail-scope request with screen as delegate and provider,
    // dropping the caller's reference to the controller at once.
    void perform() {
        auto request = ASAuthorizationAppleIDProvider().createRequest();
        request.requestedScopes = {ASAuthorizationScope::email};
        // The controller is local, so this reference ends when perform returns; the first two
        // tests show the answer is still delivered after that.
        auto controller = ASAuthorizationController::make({request});
        controller->delegate = screen;
        controller->presentationContextProvider = screen;
        controller->performRequests();
    }

    std::shared_ptr<Screen> screen = std::make_shared<Screen>();
};

TEST_F(ASAuthorizationControllerTest, ThisPlatformAnswersThatAppleSignInIsNotAvailable) {
    perform();
    EXPECT_TRUE(screen->errors.empty()) << "the answer comes from the main queue";
    // Drains the queued work; the agent's answer reaches screen here.
    env.runUntilIdle();
    ASSERT_EQ(screen->errors.size(), 1u);
    // The error text must match the unavailable agent's message exactly.
    EXPECT_EQ(screen->errors[0].localizedDescription, UnavailableAuthorizationAgent::message);
    EXPECT_TRUE(screen->authorizations.empty());
}

TEST_F(ASAuthorizationControllerTest, AScriptedCredentialReachesTheDelegateWithTheScopeAndAnchorAsked) {
    // The scripted agent answers with this fixed credential and records each request it is asked
    // to perform together with its anchor.
    auto agent = std::make_shared<ScriptedAuthorizationAgent>(
        ASAuthorization{ASAuthorizationAppleIDCredential{"001.apple", "a@privaterelay.test", Data{'c'}, std::nullopt}});
    ASAuthorizationAgent::install(agent);
    perform();
    env.runUntilIdle();
    ASSERT_EQ(screen->authorizations.size(), 1u);
    const auto& credential = std::get<ASAuthorizationAppleIDCredential>(screen->authorizations[0].credential);
    EXPECT_EQ(credential.user, "001.apple");
    ASSERT_EQ(agent->performed().size(), 1u);
    // The agent must have been given the window from presentationAnchor and the email scope set in
    // perform.
    EXPECT_EQ(agent->performed()[0].anchor, screen->window);
    EXPECT_EQ(agent->performed()[0].requests.at(0).requestedScopes, std::vector{ASAuthorizationScope::email});
}

TEST_F(ASAuthorizationControllerTest, AGoneDelegateHearsNothing) {
    ASAuthorizationAgent::install(std::make_shared<ScriptedAuthorizationAgent>(ASAuthorizationError{ASAuthorizationError::Code::canceled, ""}));
    perform();
    // Only a weak pointer is kept, and the fixture's reference goes before the queued cancel
    // answer runs; if anything held screen strongly, gone would not expire.
    std::weak_ptr<Screen> gone = screen;
    screen.reset();
    env.runUntilIdle();
    EXPECT_TRUE(gone.expired());
}

}  // namespace
