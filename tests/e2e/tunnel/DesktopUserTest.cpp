// The road as a person at a Linux desktop runs it. Not root: an ordinary
// user, known by number alone, runs copies of corvel-vpn and kestrin that
// carry the file capabilities the README gives them, in a desktop session of
// its own (the session bus at $XDG_RUNTIME_DIR/bus, an unlocked Secret
// Service), inside the lab's client namespace where the real systemd-resolved
// answers on the standard system bus and resolv.conf names its stub. Such a
// process runs with AT_SECURE: glibc drops TMPDIR and its like, GLib finds the
// session bus only in the runtime folder, and resolved refuses it what it
// grants root. The lab serves both roads, OpenVPN (location 1) and VLESS
// (location 2), and name servers on the LAN and behind the tunnel that answer
// the same names with different addresses.
#include <cstdlib>
#include <functional>

#include "OpenVPNNamesRoadTest.h"
#include "netns/DesktopSession.h"
#include "netns/VLESSLab.h"
#include "support/CapabilityCopy.h"
#include "support/DataRootScan.h"
#include "support/TextFiles.h"
#include "support/UnprivilegedUser.h"

namespace {
// A name outside any search domain, one under the LAN's own, and one under a
// hotspot's that hands out a whole top-level domain.
struct NameCase {
    const char* name;
    const char* lanDomain;  // the LAN link's search domain while it is looked up
};
constexpr NameCase nameCases[] = {
    {"portal.corvel-lab.example", nullptr},
    {"printer.lan", "lan"},
    {"portal.corvel-lab.com", "com"},
};

std::vector<std::string> names() {
    std::vector<std::string> names;
    for (const auto& c : nameCases) names.push_back(c.name);
    return names;
}

class DesktopUserTest : public OpenVPNNamesRoadTest {
protected:
    DesktopUserTest() : OpenVPNNamesRoadTest(names()) {}
    void SetUp() override {
        OpenVPNNamesRoadTest::SetUp();
        if (HasFatalFailure()) return;
        std::string why;
        vless = VLESSLab::make(lab->namespaces(), labFolder / "vless", &why);
        ASSERT_TRUE(vless) << why;
        service->catalog().setVLESSServer(vless->profile());

        session = DesktopSession::make(*resolved, env.root().string() + "-desktop", &why);
        ASSERT_TRUE(session) << why;
        // The stand-in's CA where the user can read it (the lab's folder is root's).
        trustedCA = session->bus().home() / "service-ca.pem";
        std::filesystem::copy_file(service->caFile(), trustedCA);
        ASSERT_TRUE(UnprivilegedUser::own(trustedCA));
        install("cap_net_admin+ep", "cap_net_admin+eip");
    }
    void TearDown() override {
        client.reset();
        app.reset();
        session.reset();
        vless.reset();
        programs.reset();
        OpenVPNNamesRoadTest::TearDown();
    }

    // The user's copies of the app and Kestrin, side by side with what the
    // app loads from beside itself, carrying the capabilities given ("" none).
    void install(const std::string& appCapabilities, const std::string& kestrinCapabilities) {
        programs.reset();
        programs = std::make_unique<CapabilityCopy>(
            std::filesystem::path(CORVEL_APP_PATH).parent_path(),
            std::map<std::string, std::string>{{"corvel-vpn", appCapabilities}, {"kestrin", kestrinCapabilities}});
        ASSERT_EQ(programs->failure(), "");
    }

    // The user's copy of corvel-vpn, headless, in the session inside the
    // resolver's sandbox, on its own data root and at the stand-in.
    // location: the one to choose first; a later start keeps what the app stored.
    void startAsUser(std::optional<std::string> location = std::nullopt) {
        if (location) UserDefaultsHelper::shared().setServerId(*location);
        ASSERT_TRUE(UnprivilegedUser::own(env.root())) << "the data root could not be handed to the user";
        std::filesystem::permissions(env.root(), std::filesystem::perms::owner_all);
        std::map<std::string, std::string> environment{{"CORVEL_HOME", env.root().string()},
                                                       {"CORVEL_API_HOST", service->host()},
                                                       {"CORVEL_RESERVE_HOST", service->reserveHost()},
                                                       {"CORVEL_TRUSTED_CA", trustedCA.string()}};
        // GLib's allocator as the sanitizer build's tests set it; the
        // sanitizers' own options a program with file capabilities ignores,
        // and carries its own (cmake/SanitizerDefaults.cpp.in).
        if (const char* slice = std::getenv("G_SLICE")) environment["G_SLICE"] = slice;
        auto argv = resolved->enter();
        const auto asUser = session->bus().command({(*programs / "corvel-vpn").string(), "--headless"}, environment);
        argv.insert(argv.end(), asUser.begin(), asUser.end());
        launch(argv);
    }
    bool connectClient() override {
        bool connected = false;
        return UnprivilegedUser::asUser([&] { connected = client->connect(); }) && connected;
    }
    // The app ends when asked, and a sanitizer build found nothing to report
    // in a process run with AT_SECURE.
    void quit() {
        ASSERT_TRUE(client->quit()) << client->lastError();
        client.reset();
        ASSERT_TRUE(waitForProcessEnd(app->pid(), 30)) << "the app did not quit";
        app.reset();  // its output read to the end, into its log
        const auto output = readText(labFolder / "app-output.txt");
        for (const char* mark : {"AddressSanitizer", "LeakSanitizer", "UndefinedBehaviorSanitizer", "runtime error:"})
            EXPECT_EQ(output.find(mark), std::string::npos) << output;
    }

    void setLanDomain(const char* domain) {
        ASSERT_TRUE(resolved->resolvectl({"domain", ResolvedSandbox::lanInterface, domain ? domain : ""}).succeeded());
    }

    // Kestrin and its engine as they run in the client namespace.
    std::vector<std::string> kestrinAndEngine() {
        std::vector<std::string> found;
        for (pid_t pid : lab->namespaces().processes(Side::client)) {
            auto name = readText("/proc/" + std::to_string(pid) + "/comm");
            if (!name.empty() && name.back() == '\n') name.pop_back();
            if (name == "kestrin" || name == "v2ray") found.push_back(name);
        }
        return found;
    }

    std::unique_ptr<VLESSLab> vless;
    std::unique_ptr<DesktopSession> session;
    std::unique_ptr<CapabilityCopy> programs;
    std::filesystem::path trustedCA;
};

// Each road: the host behind the server answers while "Protected" and not
// before or after, and the printer on the LAN is not asked meanwhile, by
// LLMNR or mDNS; openvpn, or Kestrin and its engine, go with the swipe back.
TEST_F(DesktopUserTest, BothRoadsCarryTrafficOnlyWhileProtected) {
    const struct {
        const char* location;
        std::function<std::optional<std::string>(double seconds)> fetchInside;
        const char* answer;
        std::function<bool()> nothingLeft;
        std::function<void()> alsoWhileProtected;
    } roads[] = {
        {"1", [&](double seconds) { return lab->fetch(OpenVPNLab::insideAddress, seconds); }, OpenVPNLab::insideAnswer,
         [&] { return noOpenVPNLeft(); }, [] {}},
        {"2", [&](double seconds) { return vless->fetchInside(seconds); }, VLESSLab::insideAnswer,
         [&] { return env.scheduler().waitUntil([&] { return kestrinAndEngine().empty(); }, 20); },
         // The name of the host behind the server comes from the resolver
         // behind it, through the engine; the LAN's resolver hears nothing of it.
         [&] {
             const int lanQueries = lanServer->queries(VLESSLab::insideName);
             EXPECT_EQ(lookUp(VLESSLab::insideName), VLESSLab::insideAddress);
             EXPECT_EQ(lanServer->queries(VLESSLab::insideName), lanQueries) << "a name left beside the engine";
         }},
    };
    expectThePrinter(true);
    for (const auto& road : roads) {
        SCOPED_TRACE(road.location);
        startAsUser(road.location);
        EXPECT_FALSE(road.fetchInside(1)) << "reached before the swipe";
        connect();
        EXPECT_EQ(road.fetchInside(10), std::optional<std::string>(road.answer)) << app->output();
        road.alsoWhileProtected();
        expectThePrinter(false);
        disconnect();
        EXPECT_TRUE(road.nothingLeft()) << "the tunnel outlived the swipe back";
        EXPECT_FALSE(road.fetchInside(1)) << "reached after the swipe back";
        quit();
    }
}

// With pushed name servers every name goes to them through the tunnel, also
// one under a search domain the LAN hands out, whatever that domain: the
// LAN's resolver, which answers each of them before and after, hears none.
TEST_F(DesktopUserTest, NamesGoThroughTheTunnelWhateverTheLansSearchDomain) {
    startAsUser("1");
    for (const auto& c : nameCases) {
        SCOPED_TRACE(c.name);
        setLanDomain(c.lanDomain);
        EXPECT_EQ(lookUp(c.name), lanAnswer) << "the LAN does not answer it to begin with";
    }
    connect();
    std::map<std::string, int> lanQueries;
    for (const auto& c : nameCases) lanQueries[c.name] = lanServer->queries(c.name);
    for (const auto& c : nameCases) {
        SCOPED_TRACE(c.name);
        setLanDomain(c.lanDomain);
        EXPECT_EQ(lookUp(c.name), tunnelAnswer) << readText(Paths::appGroup() / "logsCorvelPellik.txt");
    }
    for (const auto& c : nameCases)
        EXPECT_EQ(lanServer->queries(c.name), lanQueries[c.name]) << c.name << " reached the LAN's resolver";
    disconnect();
    EXPECT_EQ(lookUp(nameCases[2].name), lanAnswer) << "names did not go back to the LAN";
    quit();
}

// The VPN server by name, the kill switch off: no name leaves beside the
// tunnel while openvpn reconnects to a server that restarted, nor to a pushed
// name server the tunnel does not route (see OpenVPNNamesRoadTest).
TEST_F(DesktopUserTest, NoNameLeavesBesideTheTunnelThroughRestarts) {
    serveTheVPNServerByName();
    startAsUser("1");
    connect();
    expectNoNameInTheClearToAPushedServerBesideTheTunnel();
    expectNoNameBesideTheTunnelThroughARestart();
    disconnect();
    quit();
}

// The kill switch a crash left holds until the next start, which removes it
// also when its marker went meanwhile (the data folder cleared after the crash).
TEST_F(DesktopUserTest, TheNextStartRemovesAKillSwitchACrashLeftWithoutItsMarker) {
    UserDefaultsHelper::shared().setKillSwitchEnabled(true);
    startAsUser("1");
    connect();
    ASSERT_TRUE(killSwitchTable());
    client.reset();
    app->signal(SIGKILL);
    app->stop();
    ASSERT_TRUE(noOpenVPNLeft());
    ASSERT_TRUE(killSwitchTable()) << "the kill switch holds after a crash";
    ASSERT_TRUE(std::filesystem::remove(Paths::library() / "KillSwitch.json"));
    startAsUser();
    EXPECT_FALSE(killSwitchTable()) << "the kill switch outlived the next start";
    quit();
}

// A sign-in with the code the stand-in mails is kept in the user's keyring,
// reached through the bus in the runtime folder: the next start is signed in.
TEST_F(DesktopUserTest, ACodeSignInSurvivesARestart) {
    service->catalog().setVerificationCode("4821");
    startAsUser("1");
    auto settle = [&] {
        const auto reply = client->request({{"cmd", "settle"}, {"timeout", 10}}, 20);
        ASSERT_TRUE(reply && reply->value("ok", false)) << client->lastError();
    };
    ASSERT_TRUE(client->tapTab(1)) << client->lastError();
    ASSERT_TRUE(client->waitFor("settingsSignInButton", 15)) << client->lastError();
    settle();
    ASSERT_TRUE(client->tap("settingsSignInButton")) << client->lastError();
    ASSERT_TRUE(client->waitFor("authEmailField", 15)) << client->lastError();
    settle();
    ASSERT_TRUE(client->type("authEmailField", "reader@corvel.test")) << client->lastError();
    ASSERT_TRUE(client->tap("authSendCodeButton")) << client->lastError();
    ASSERT_TRUE(client->waitFor("codeInputViewField1", 15)) << client->lastError();
    settle();
    ASSERT_TRUE(client->type("codeInputViewField1", "4821")) << client->lastError();
    ASSERT_TRUE(client->tap("codeCheckButton")) << client->lastError();
    // Signed in, the settings (on view again once the sign-in's screens
    // went) offer the account and no sign-in.
    auto expectSignedIn = [&] {
        EXPECT_TRUE(client->waitFor("[SettingsVC title=\"Settings\" state=appeared]", 15))
            << client->lastError() << client->dump().value_or("");
        settle();
        const auto screen = client->dump().value_or("");
        EXPECT_NE(screen.find("text=\"Account\""), std::string::npos) << screen << app->output();
        EXPECT_EQ(screen.find("id=enterCodeView"), std::string::npos) << screen << app->output();
        EXPECT_EQ(screen.find("settingsSignInButton"), std::string::npos) << screen << app->output();
    };
    expectSignedIn();
    quit();

    startAsUser();
    ASSERT_TRUE(client->tapTab(1)) << client->lastError();
    expectSignedIn();
    quit();
    EXPECT_EQ(DataRootScan::notPrivate(env.root()), std::vector<std::string>{});
}

// Plain copies, as before the README's setcap: each road's connect fails at
// once and says why, and nothing of the tunnel runs.
TEST_F(DesktopUserTest, WithoutTheCapabilityAConnectFailsSayingWhy) {
    install("", "");
    const struct {
        const char* location;
        const char* reason;
    } roads[] = {{"1", "A VPN tunnel needs the CAP_NET_ADMIN capability"}, {"2", "Kestrin lacks CAP_NET_ADMIN"}};
    for (const auto& road : roads) {
        SCOPED_TRACE(road.location);
        startAsUser(road.location);
        swipe(150);
        EXPECT_TRUE(app->waitForOutput(road.reason, 30)) << app->output();
        expectOff();
        EXPECT_EQ(openVPNProcesses(), std::vector<pid_t>{});
        EXPECT_EQ(kestrinAndEngine(), std::vector<std::string>{});
        quit();
    }
}

}  // namespace
