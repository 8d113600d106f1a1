#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "AppEndToEnd.h"
#include "API/Models/UserDefaultsCodable.h"
#include "Storage/LangManager.h"
#include "Storage/UserDefaultsHelper.h"
#include "Storage/KeychainAccess.h"
#include "foundation/Paths.h"
#include "foundation/Bundle.h"
#include "foundation/UserDefaults.h"
#include "service/LanguagePacks.h"
#include "service/LoopbackProxy.h"
#include "support/DataRootScan.h"
#include "support/TextFiles.h"

class FirstStartTest : public AppEndToEnd {};

namespace {
// Credentials the run holds; none may be left anywhere it writes.
const std::map<std::string, std::string> secrets{
    {"user token", "e2e-user-token-5e1c7"},
    {"verification token", "e2e-verification-token-77a0"},
    {"proxy password", "e2e-proxy-password-c9d3"},
};

// Whether the process has one of the libraries mapped.
bool mapsOneOf(pid_t pid, std::initializer_list<const char*> names) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(maps, line);)
        for (const char* name : names)
            if (line.find(name) != std::string::npos) return true;
    return false;
}
bool mapsDrawingLibraries(pid_t pid) { return mapsOneOf(pid, {"/libcairo", "/libpango", "/librsvg", "/librlottie"}); }
}  // namespace

TEST_F(FirstStartTest, FromFirstStartToTheTabBarThroughTheControlSocket) {
    // A returning user's credentials, and a proxy with a login when one is
    // installed, stored as an earlier run would have (this process reads the
    // settings only once the app has ended).
    KeychainAccess credentials;
    credentials.save("kUserToken", secrets.at("user token"), KeychainAccessibility::afterFirstUnlock);
    credentials.save("kVerificationToken", secrets.at("verification token"), KeychainAccessibility::afterFirstUnlock);
    UserDefaults earlier(Paths::userDefaultsFile());
    earlier.set("userId", "42");
    earlier.set("kVerificationId", "e2e-verification-id");
    auto proxy = LoopbackProxy::start(LoopbackProxy::Kind::tinyproxy, "alice", secrets.at("proxy password"), "127.0.0.2");
    if (proxy) {
        credentials.save("kProxyPassword", secrets.at("proxy password"), KeychainAccessibility::afterFirstUnlock);
        earlier.set("kProxyEnabled", true);
        earlier.set("kProxyType", "https");
        earlier.set("kProxyServer", "127.0.0.1");
        earlier.set("kProxyPort", std::to_string(proxy->port()));
        earlier.set("kProxyAuth", true);
        earlier.set("kProxyLogin", "alice");
    }
    // Whatever the caller's umask, and a data root another program made open.
    ::umask(022);
    ::chmod(env.root().c_str(), 0755);

    auto app = startApp();
    ASSERT_TRUE(app->started());
    ControlClient client(ControlServer::defaultSocketPath());
    ASSERT_TRUE(connectWhenListening(client, 20)) << "the app's control socket never answered";

    // The splash screen waits 1.5 s of real time before the consent shows.
    ASSERT_TRUE(client.waitFor("privacyOkButton", 15)) << client.lastError();
    // The consent lies over the splash screen: a finger cannot reach what is beneath.
    EXPECT_FALSE(client.tap("splashTitleLabel"));
    EXPECT_NE(client.lastError().find("\"splashTitleLabel\" is covered by"), std::string::npos) << client.lastError();
    ASSERT_TRUE(client.tap("privacyOkButton")) << client.lastError();
    // The controls show once the first slide's animation is set.
    ASSERT_TRUE(client.waitFor("onboardingPageControl pages=3", 15)) << client.lastError();
    ASSERT_TRUE(client.tap("onboardingSkipButton")) << client.lastError();
    ASSERT_TRUE(client.waitFor("MainTabBarVC", 10)) << client.lastError();
    auto screen = client.dump();
    ASSERT_TRUE(screen);
    EXPECT_NE(screen->find("MainVC"), std::string::npos);

    ASSERT_TRUE(client.push({{"type", "change_server_domen"}, {"d", R"({"server_domen":"api.corvel.test/v1/"})"}}));
    ASSERT_TRUE(client.quit());
    client.close();
    EXPECT_EQ(app->exitStatus(), 0);

    auto& settings = UserDefaultsHelper::shared();
    EXPECT_TRUE(settings.privacyShowed());
    EXPECT_TRUE(settings.onboardingFinished());
    EXPECT_EQ(settings.mainDomain(), "api.corvel.test/v1/");
    auto token = settings.pushFCMToken();
    ASSERT_TRUE(token);
    auto cached = loadCodable(UserDefaults::standard(), settings.kUserSettings);
    ASSERT_TRUE(cached);
    EXPECT_TRUE(cached->locations_list && !cached->locations_list->empty());
    EXPECT_FALSE(LangManager::shared().needsUpdate(LanguagePacks::version));
    EXPECT_FALSE(LangManager::shared().localized("buttom_nav_home_vpn").empty());

    auto loads = service->requests("load.main");
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_TRUE(loads[0].signatureValid);
    EXPECT_EQ(loads[0].fields["push_token"], *token);
    auto packs = service->requests("get.langfile");
    ASSERT_EQ(packs.size(), 1u);
    EXPECT_EQ(packs[0].fields["need_lang"], settings.appLanguage());
    EXPECT_EQ(loads[0].fields["user_token"], secrets.at("user token"));
    if (proxy) {
        EXPECT_EQ(loads[0].peerAddress, proxy->outgoingAddress()) << "the first load went through the proxy";
    }

    // Everything the run left: settings, analytics, stores, logs and what it printed.
    auto found = DataRootScan::secretsFound(env.root(), {{"standard output", readText(env.root() / "app-output.txt")}},
                                            [] {
                                                auto all = secrets;
                                                all["signing key"] = *Bundle::main().infoString("CorvelSignKey");
                                                all["reserve signing key"] = *Bundle::main().infoString("CorvelSignKeyAlt");
                                                return all;
                                            }());
    EXPECT_EQ(found, std::vector<std::string>{});
    EXPECT_EQ(DataRootScan::notPrivate(env.root()), std::vector<std::string>{});
}

// A start that draws nothing never maps the drawing libraries, nor one that
// puts up no firewall table libnftables; the first picture loads the drawing
// ones and is drawn.
TEST_F(FirstStartTest, DrawingLibrariesAreLoadedForTheFirstPictureOnly) {
    UserDefaultsHelper::shared().setPrivacyShowed(true);
    UserDefaultsHelper::shared().setOnboardingFinished(true);
    auto app = startApp();
    ASSERT_TRUE(app->started());
    ControlClient client(ControlServer::defaultSocketPath());
    ASSERT_TRUE(connectWhenListening(client, 20)) << "the app's control socket never answered";
    ASSERT_TRUE(client.waitFor("MainTabBarVC", 15)) << client.lastError();
    EXPECT_FALSE(mapsDrawingLibraries(app->pid()));
    // Nor the firewall's library, which only a tunnel's tables need.
    EXPECT_FALSE(mapsOneOf(app->pid(), {"/libnftables"}));

    const auto picture = env.root() / "tab-bar.png";
    ASSERT_TRUE(client.snapshot(picture)) << client.lastError();
    EXPECT_TRUE(mapsDrawingLibraries(app->pid()));
    std::ifstream file(picture, std::ios::binary);
    char signature[8] = {};
    file.read(signature, sizeof signature);
    EXPECT_EQ(std::string(signature, sizeof signature), std::string("\x89PNG\r\n\x1a\n", 8));

    ASSERT_TRUE(client.quit());
    client.close();
    EXPECT_EQ(app->exitStatus(), 0);
}
