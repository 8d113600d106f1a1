/*
 * Tests ExtensionProfile against a fake tunnel-provider registration. load and install work
 * through callbacks, so each helper runs the environment until idle and then checks that its
 * callback gave no error. The tests check that install creates or updates a single saved
 * configuration, and that start re-enables a configuration switched off through another loaded
 * copy.
 */
#include <gtest/gtest.h>

#include "brindle/ExtensionProfile.h"
#include "platform/networkextension/FakeProviderHost.h"
#include "support/TestEnvironment.h"

namespace {

class ExtensionProfileTest : public CorvelTest {
protected:
    // Returns null when nothing is installed yet, which the first test expects before its first
    // install.
    std::shared_ptr<ExtensionProfile> load() {
        std::shared_ptr<ExtensionProfile> result;
        bool called = false;
        ExtensionProfile::load([&](auto profile, auto error) {
            EXPECT_FALSE(error);
            result = profile;
            called = true;
        });
        env.runUntilIdle();
        EXPECT_TRUE(called);
        return result;
    }
    void install(const std::string& server) {
        std::optional<BrindleError> failure;
        ExtensionProfile::install(server, [&](auto error) { failure = error; });
        env.runUntilIdle();
        ASSERT_FALSE(failure);
    }

    // Stands in for the registered provider; last records the start request it was sent, including
    // its start options.
    FakeProviderRegistration provider{ExtensionProfile::providerBundleIdentifier};
};

TEST_F(ExtensionProfileTest, InstallMakesTheProfileThatALaterLoadFinds) {
    EXPECT_FALSE(load());
    install("de1.example.net");
    auto profile = load();
    ASSERT_TRUE(profile);
    EXPECT_TRUE(profile->manager()->isEnabled());
    EXPECT_EQ(profile->manager()->protocolConfiguration()->serverAddress, "de1.example.net");
    EXPECT_TRUE(profile->query());

    // A second install updates the one configuration.
    install("de2.example.net");
    std::size_t installed = 0;
    // Counts every saved configuration, to show that the second install updated the existing one
    // instead of adding one.
    NETunnelProviderManager::loadAllFromPreferences([&](auto managers, auto) { installed = managers->size(); });
    env.runUntilIdle();
    EXPECT_EQ(installed, 1u);
    EXPECT_EQ(load()->manager()->protocolConfiguration()->serverAddress, "de2.example.net");
    // The same identifier as before the second install, so it is the same configuration, updated.
    EXPECT_EQ(load()->manager()->identifier(), profile->manager()->identifier());

    profile->manager()->removeFromPreferences();
    env.runUntilIdle();
    // After removal, query reports false on the copy that is still held.
    EXPECT_FALSE(profile->query());
}

TEST_F(ExtensionProfileTest, StartSwitchesASwitchedOffConfigurationBackOn) {
    install("de1.example.net");
    auto kept = load();
    // Someone else switched it off meanwhile (the app's disconnect does).
    auto other = load();
    // Changes made through the second copy reach saved preferences only once they are saved and
    // the environment has run.
    other->manager()->setEnabled(false);
    other->manager()->saveToPreferences();
    env.runUntilIdle();

    kept->setUp();
    // Starts as an error, so a callback that is never called fails the EXPECT_FALSE below.
    std::optional<BrindleError> failure{BrindleError{"not called"}};
    kept->start("de2.example.net", [&](auto error) { failure = error; });
    env.runUntilIdle();
    EXPECT_FALSE(failure);
    EXPECT_TRUE(load()->manager()->isEnabled());
    ASSERT_TRUE(provider.last);
    // The server passed to start reaches the provider as the "serverAddress" start option.
    EXPECT_EQ(provider.last->startOptions.at("serverAddress").asString(), "de2.example.net");
    EXPECT_EQ(kept->status(), NEVPNStatus::connecting);
}

}  // namespace
