/*
 * Tests reading backend options from a JSON file and configuring the shared BackendApp from a
 * bundle's resource. The write helper puts text into Backend.json under the environment root,
 * which doubles as a bundle directory. TearDown resets BackendApp so each test starts
 * unconfigured.
 */
#include <fstream>

#include "backend/BackendApp.h"
#include "support/TestEnvironment.h"

namespace {

class BackendAppTest : public CorvelTest {
protected:
    void TearDown() override { BackendApp::resetForTesting(); }
    std::filesystem::path write(const std::string& text) {
        auto file = env.root() / "Backend.json";
        std::ofstream(file) << text;
        return file;
    }
};

TEST_F(BackendAppTest, ReadsOptionsOnlyFromACompleteFile) {
    // Each case pairs file text with whether fromFile yields options: projectID and appID must
    // both be non-empty strings in a JSON object, while senderID and bundleID may be absent.
    struct Case {
        const char* text;
        bool usable;
    } cases[] = {
        {R"({"projectID":"p","appID":"a","senderID":"s","bundleID":"b"})", true},
        {R"({"projectID":"p","appID":"a"})", true},
        {R"({"projectID":"p"})", false},
        {R"({"projectID":"","appID":"a"})", false},
        {R"({"projectID":1,"appID":"a"})", false},
        {R"(["projectID"])", false},
        {"not json", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(BackendOptions::fromFile(write(c.text)).has_value(), c.usable);
    }
    // A file that does not exist yields no options rather than an error.
    EXPECT_FALSE(BackendOptions::fromFile(env.root() / "missing.json"));
}

TEST_F(BackendAppTest, ConfiguresFromTheBundleResource) {
    // A bundle whose directory holds no Backend.json leaves configure failing and the app still
    // unconfigured.
    Bundle empty(std::nullopt, env.root() / "nothing-here");
    EXPECT_FALSE(BackendApp::configure(empty));
    EXPECT_FALSE(BackendApp::isConfigured());

    write(R"({"projectID":"corvel","appID":"1:2:ios:3","senderID":"2","bundleID":"qalm"})");
    Bundle bundle(std::nullopt, env.root());
    ASSERT_TRUE(BackendApp::configure(bundle));
    EXPECT_EQ(BackendApp::options()->projectID, "corvel");
    EXPECT_EQ(BackendApp::options()->bundleID, "qalm");
}

TEST_F(BackendAppTest, TheAppsOwnResourceIsUsable) {
    // Uses the real main bundle, so this fails if the app's own resource is absent or incomplete.
    EXPECT_TRUE(BackendApp::configure(Bundle::main()));
}

}  // namespace
