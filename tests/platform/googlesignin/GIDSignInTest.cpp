#include "googlesignin/GIDSignIn.h"
#include "support/TestEnvironment.h"

namespace {

using GIDSignInTest = CorvelTest;

TEST_F(GIDSignInTest, SignInAnswersNotAvailableAndNoURLIsTaken) {
    bool answered = false;
    GIDSignIn::sharedInstance().signIn([&](std::optional<GIDSignInResult> result, std::optional<GIDSignInError> error) {
        answered = true;
        EXPECT_FALSE(result);
        ASSERT_TRUE(error);
        EXPECT_FALSE(error->localizedDescription.empty());
    });
    EXPECT_FALSE(answered) << "answers from the main queue";
    env.runUntilIdle();
    EXPECT_TRUE(answered);

    EXPECT_FALSE(GIDSignIn::sharedInstance().handle("com.example.app:/oauth2redirect?code=1"));
}

}  // namespace
