// The app as a person at a Linux desktop runs it: a copy given the README's
// capability, run as an unprivileged uid with a session bus and a keyring of
// its own. Such a process runs with AT_SECURE, and GLib then looks for the
// session bus only at $XDG_RUNTIME_DIR/bus: a bus named only by
// DBUS_SESSION_BUS_ADDRESS leaves the keyring out of reach, which the code
// entry says as such, never as a wrong code.
#include "AppEndToEnd.h"
#include "support/CapabilityCopy.h"
#include "support/UserSessionBus.h"

namespace fs = std::filesystem;

namespace {
constexpr const char* mailedCode = "4821";

class DesktopUserKeyringTest : public AppEndToEnd {
protected:
    void SetUp() override {
        AppEndToEnd::SetUp();
        // Beside the data root, where the uid can reach it.
        scratch = env.root().string() + "-desktop";
        ASSERT_TRUE(fs::create_directory(scratch));
        fs::permissions(scratch, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        programs = std::make_unique<CapabilityCopy>(fs::path(CORVEL_APP_PATH).parent_path(),
                                                    std::map<std::string, std::string>{{"corvel-vpn", "cap_net_admin+ep"}});
        ASSERT_EQ(programs->failure(), "");
        fs::copy_file(service->caFile(), scratch / "ca.pem");
        fs::permissions(scratch / "ca.pem", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        service->catalog().setVerificationCode(mailedCode);
    }
    void TearDown() override {
        programs.reset();
        AppEndToEnd::TearDown();
    }

    // What the app and corvel-ctl get beside the session's environment: the
    // app's data root in the user's home, and the stand-in.
    std::map<std::string, std::string> appEnvironment(const UserSessionBus& bus) const {
        return {{"CORVEL_HOME", (bus.home() / "app").string()},
                {"CORVEL_API_HOST", service->host()},
                {"CORVEL_RESERVE_HOST", service->reserveHost()},
                {"CORVEL_TRUSTED_CA", (scratch / "ca.pem").string()}};
    }

    // corvel-ctl as the same uid (the control socket answers its own user
    // only): its exit status (-1: not started, by a signal or killed at the
    // deadline) and what it printed.
    std::pair<int, std::string> runCtl(const UserSessionBus& bus, const fs::path& output,
                                       const std::vector<std::string>& command) const {
        std::vector<std::string> argv{CORVEL_CTL_PATH};
        argv.insert(argv.end(), command.begin(), command.end());
        ChildProcess child(bus.command(argv, appEnvironment(bus)), output);
        const int status = child.exitStatus(60).value_or(-1);
        return {status, readText(output)};
    }
    void ctl(const UserSessionBus& bus, const fs::path& output, const std::vector<std::string>& command) const {
        const auto [status, said] = runCtl(bus, output, command);
        ASSERT_EQ(status, 0) << testing::PrintToString(command) << ": " << said;
    }

    // From a first start through the e-mail sign-in to the code, typed and sent.
    void signInWithTheCode(const UserSessionBus& bus, const fs::path& output) const {
        const std::vector<std::vector<std::string>> steps{
            {"wait", "privacyOkButton", "30"}, {"tap", "privacyOkButton"},
            {"wait", "onboardingPageControl pages=3", "30"}, {"tap", "onboardingSkipButton"},
            {"wait", "MainTabBarVC", "30"}, {"settle"}, {"tab", "1"},
            {"wait", "settingsSignInButton", "15"}, {"settle"}, {"tap", "settingsSignInButton"},
            {"wait", "authEmailField", "15"}, {"settle"}, {"type", "authEmailField", "reader@corvel.test"},
            {"tap", "authSendCodeButton"}, {"wait", "codeInputViewField1", "15"}, {"settle"},
            {"type", "codeInputViewField1", mailedCode}, {"tap", "codeCheckButton"}};
        for (const auto& step : steps) {
            ASSERT_NO_FATAL_FAILURE(ctl(bus, output, step));
        }
    }

    fs::path scratch;
    std::unique_ptr<CapabilityCopy> programs;
};

TEST_F(DesktopUserKeyringTest, AKeyringOutOfReachIsSaidOnTheCodeEntryAndOneAtTheRuntimeFolderKeepsTheSignIn) {
    struct Case {
        const char* name;
        std::string busFolder;  // under scratch; the runtime folder is "runtime"
        bool signsIn;
    };
    const Case cases[] = {
        {"the bus only in DBUS_SESSION_BUS_ADDRESS", "session", false},
        {"the bus at $XDG_RUNTIME_DIR/bus", "runtime", true},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto folder = scratch / ("run-" + std::to_string(++run));
        const auto runtime = folder / "runtime";
        UserSessionBus bus(folder, runtime, folder / c.busFolder / "bus");
        ASSERT_TRUE(bus.ready()) << bus.output();
        const auto dataRoot = bus.home() / "app";
        const auto output = folder / "app-output.txt";
        ChildProcess app(bus.command({(*programs / "corvel-vpn").string(), "--headless"}, appEnvironment(bus)), output);
        ASSERT_TRUE(app.started());
        ASSERT_TRUE(retryOnChanges(bus.home(), 30, [&] { return fs::exists(dataRoot / "control.sock"); }))
            << readText(output);
        ASSERT_NO_FATAL_FAILURE(signInWithTheCode(bus, folder / "ctl.txt"));

        if (c.signsIn) {
            ASSERT_NO_FATAL_FAILURE(ctl(bus, folder / "ctl.txt", {"wait", "MainTabBarVC state=appeared", "20"}));
            EXPECT_NE(readText(dataRoot / "UserDefaults.json").find("\"userId\""), std::string::npos);
        } else {
            ASSERT_NO_FATAL_FAILURE(ctl(bus, folder / "ctl.txt", {"wait", "The keyring cannot be reached", "20"}));
            const auto screen = runCtl(bus, folder / "ctl.txt", {"dump"}).second;
            EXPECT_NE(screen.find("id=codeErrorLabel text=\"The keyring cannot be reached"), std::string::npos) << screen;
            EXPECT_EQ(screen.find("not correct"), std::string::npos) << screen;
            EXPECT_TRUE(service->requests("auth.code").empty()) << "a check that cannot succeed is not sent";
            EXPECT_EQ(readText(dataRoot / "UserDefaults.json").find("\"userId\""), std::string::npos);
        }
        ASSERT_NO_FATAL_FAILURE(ctl(bus, folder / "ctl.txt", {"quit"}));
        EXPECT_EQ(app.exitStatus(60), 0) << readText(output);
    }
}
}  // namespace
