// The bundle: Info values from the build's Info file, run-time overrides of the
// build settings, and resource lookup.
#include <fstream>

#include <gtest/gtest.h>

#include "ScopedEnv.h"
#include "foundation/Bundle.h"
#include "support/TestEnvironment.h"
#include "support/TextFiles.h"

namespace fs = std::filesystem;

namespace {


// Clears every override so the build's own values show.
class BundleTest : public CorvelTest {
protected:
    // Each variable stays cleared for the whole case, so a value set in the shell running the
    // tests cannot change what the build's Info values look like.
    ScopedEnv infoFile{"CORVEL_INFO_FILE", std::nullopt};
    ScopedEnv bundleDir{"CORVEL_BUNDLE_DIR", std::nullopt};
    ScopedEnv apiHost{"CORVEL_API_HOST", std::nullopt};
    ScopedEnv reserveHost{"CORVEL_RESERVE_HOST", std::nullopt};
    ScopedEnv signKey{"CORVEL_SIGN_KEY", std::nullopt};
    ScopedEnv signKeyAlt{"CORVEL_SIGN_KEY_ALT", std::nullopt};
    ScopedEnv analyticsKey{"CORVEL_ANALYTICS_KEY", std::nullopt};
    ScopedEnv trustedCA{"CORVEL_TRUSTED_CA", std::nullopt};
    ScopedEnv googleClient{"CORVEL_GOOGLE_CLIENT_ID", std::nullopt};
    ScopedEnv googleAuth{"CORVEL_GOOGLE_AUTH_URL", std::nullopt};
    ScopedEnv googleToken{"CORVEL_GOOGLE_TOKEN_URL", std::nullopt};
};

TEST_F(BundleTest, MainReadsTheBuildsInfoValues) {
    const Bundle& bundle = Bundle::main();
    ASSERT_TRUE(bundle.infoDictionary().has_value());
    EXPECT_EQ(bundle.infoString("CFBundleName"), "Corvel VPN");
    EXPECT_EQ(bundle.infoString("CFBundleIdentifier"), "qalm.zuraruvov.team");
    for (const char* key : {"CorvelAPIHost", "CorvelReserveHost", "CorvelSignKey", "CorvelSignKeyAlt", "CorvelAnalyticsKey",
                            "CorvelTrustedCA", "CorvelGoogleClientID", "CorvelGoogleAuthURL", "CorvelGoogleTokenURL"})
        EXPECT_TRUE(bundle.infoString(key).has_value()) << key;
    // Present is not enough for the signing key: the build must give it a non-empty value.
    EXPECT_FALSE(bundle.infoString("CorvelSignKey")->empty());
    EXPECT_TRUE(fs::is_directory(bundle.resourcePath()));
    // An unknown key gives an empty optional rather than an error.
    EXPECT_EQ(bundle.object("NoSuchKey"), std::nullopt);
}

TEST_F(BundleTest, TheEnvironmentOverridesBuildSettings) {
    const auto buildHost = Bundle::main().infoString("CorvelAPIHost");
    const std::pair<const char*, const char*> overrides[] = {
        {"CORVEL_API_HOST", "CorvelAPIHost"},     {"CORVEL_RESERVE_HOST", "CorvelReserveHost"},
        {"CORVEL_SIGN_KEY", "CorvelSignKey"},     {"CORVEL_SIGN_KEY_ALT", "CorvelSignKeyAlt"},
        {"CORVEL_ANALYTICS_KEY", "CorvelAnalyticsKey"}, {"CORVEL_TRUSTED_CA", "CorvelTrustedCA"},
        {"CORVEL_GOOGLE_CLIENT_ID", "CorvelGoogleClientID"}, {"CORVEL_GOOGLE_AUTH_URL", "CorvelGoogleAuthURL"},
        {"CORVEL_GOOGLE_TOKEN_URL", "CorvelGoogleTokenURL"},
    };
    for (const auto& [variable, key] : overrides) {
        // Declared inside the loop, each override lasts one pass only, and the CFBundleName check
        // shows it changes no other key.
        ScopedEnv set(variable, std::string("from-env-") + variable);
        EXPECT_EQ(Bundle::main().infoString(key), std::string("from-env-") + variable) << key;
        EXPECT_EQ(Bundle::main().infoString("CFBundleName"), "Corvel VPN");
    }
    {
        // An empty variable still counts as set: the answer is "", not the build's value.
        ScopedEnv empty("CORVEL_TRUSTED_CA", "");
        EXPECT_EQ(Bundle::main().infoString("CorvelTrustedCA"), "");
    }
    // Once every override is gone, the build's value answers again, so main() looks at the
    // environment anew on each call.
    EXPECT_EQ(Bundle::main().infoString("CorvelAPIHost"), buildHost);
}

TEST_F(BundleTest, TheInfoFileCanBeNamedAtRunTime) {
    const fs::path file = env.root() / "Info.json";
    writeText(file, R"({"CFBundleShortVersionString": "9.9", "CorvelAPIHost": "file-host", "Count": 3})");
    ScopedEnv info("CORVEL_INFO_FILE", file.string());
    EXPECT_EQ(Bundle::main().infoString("CFBundleShortVersionString"), "9.9");
    EXPECT_EQ(Bundle::main().infoString("CorvelAPIHost"), "file-host");
    EXPECT_EQ(Bundle::main().object("Count"), PropertyValue(3));
    // Count holds the number 3, so infoString gives nothing even though object finds it.
    EXPECT_EQ(Bundle::main().infoString("Count"), std::nullopt);
    // The environment wins over a named Info file as well.
    ScopedEnv host("CORVEL_API_HOST", "env-host");
    EXPECT_EQ(Bundle::main().infoString("CorvelAPIHost"), "env-host");
}

TEST_F(BundleTest, AMissingOrUnparsableInfoFileGivesNoInfo) {
    const fs::path missing = env.root() / "missing.json";
    const fs::path broken = env.root() / "broken.json";
    const fs::path list = env.root() / "list.json";
    writeText(broken, "{\"CFBundleName\": ");
    writeText(list, "[1, 2]");
    // A missing file, broken JSON, a top-level list and a folder all fail the same way.
    for (const auto& file : {missing, broken, list, env.root()}) {
        ScopedEnv info("CORVEL_INFO_FILE", file.string());
        ScopedEnv host("CORVEL_API_HOST", "env-host");
        EXPECT_EQ(Bundle::main().infoDictionary(), std::nullopt) << file;
        // With no Info dictionary an override has nothing to apply to: even CORVEL_API_HOST gives
        // no value.
        EXPECT_EQ(Bundle::main().object("CorvelAPIHost"), std::nullopt) << file;
    }
}

TEST_F(BundleTest, EarlierReferencesStayValidWhenTheEnvironmentChanges) {
    const Bundle& before = Bundle::main();
    {
        ScopedEnv host("CORVEL_API_HOST", "changed");
        // A changed environment yields a different Bundle object from main().
        EXPECT_NE(&Bundle::main(), &before);
    }
    // The earlier reference still answers after the override ends, so main() keeps earlier bundles
    // alive.
    EXPECT_EQ(before.infoString("CFBundleName"), "Corvel VPN");
}

TEST_F(BundleTest, ResourcesAreFoundInTheBundleFolder) {
    const fs::path folder = env.root() / "bundle";
    writeText(folder / "Top.json", "{}");
    writeText(folder / "images" / "flag.svg", "<svg/>");
    writeText(folder / "b" / "twice.txt", "b");
    writeText(folder / "a" / "twice.txt", "a");
    ScopedEnv dir("CORVEL_BUNDLE_DIR", folder.string());
    const Bundle& bundle = Bundle::main();
    EXPECT_EQ(bundle.resourcePath(), folder);
    EXPECT_EQ(bundle.path("Top", "json"), folder / "Top.json");
    EXPECT_EQ(bundle.path("Top", ".json"), folder / "Top.json");
    EXPECT_EQ(bundle.path("Top.json"), folder / "Top.json");
    EXPECT_EQ(bundle.path("flag", "svg"), folder / "images" / "flag.svg");
    EXPECT_EQ(bundle.path("images/flag", "svg"), folder / "images" / "flag.svg");
    // The file under "a" is found although the one under "b" was written first.
    EXPECT_EQ(bundle.path("twice", "txt"), folder / "a" / "twice.txt");
    EXPECT_EQ(bundle.path("Top", "xml"), std::nullopt);
    EXPECT_EQ(bundle.path("images"), std::nullopt);  // folders are not resources
    // An empty name finds nothing, not the folder itself.
    EXPECT_EQ(bundle.path(""), std::nullopt);
}

TEST(Bundle, AHandMadeBundleAnswersFromItsDictionary) {
    Bundle bundle(PropertyDictionary{{"CFBundleVersion", "7"}}, "/nonexistent");
    EXPECT_EQ(bundle.infoString("CFBundleVersion"), "7");
    // A resource folder that does not exist finds no resources.
    EXPECT_EQ(bundle.path("anything"), std::nullopt);
    Bundle empty(std::nullopt, "");
    // With no dictionary at all, every lookup is empty.
    EXPECT_EQ(empty.object("CFBundleVersion"), std::nullopt);
}

}  // namespace
