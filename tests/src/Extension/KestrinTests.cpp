#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "brindle/ExtensionProfile.h"
#include "brindle/FilePath.h"
#include "brindle/ProfileManager.h"
#include "brindle/SharedPreferences.h"
#include "foundation/Paths.h"
#include "networkextension/NEProviderChannel.h"
#include "support/TestEnvironment.h"

namespace {

constexpr const char* engineConfiguration =
    R"({"outbounds":[{"type":"vless","server":"de1.example.net","server_port":443}]})";

class KestrinTest : public CorvelTest {
protected:
    void SetUp() override { setenv("CORVEL_KESTRIN", KESTRIN_PATH, 1); }
    void TearDown() override {
        if (profile) {
            profile->stop();
            env.scheduler().waitUntil([&] { return profile->status() == NEVPNStatus::disconnected; });
        }
        unsetenv("CORVEL_KESTRIN");
    }

    // Stores a profile as the app does and selects it.
    std::filesystem::path saveSelectedProfile(const std::string& content) {
        auto path = FilePath::sharedDirectory() / "configs" / "config_1.json";
        std::filesystem::create_directories(path.parent_path());
        Paths::writeFileAtomically(path, content);
        Profile record(std::nullopt, "corvel-vless-1", 0, ProfileType::local, path.string(), std::nullopt, true, 60,
                       Date::now());
        EXPECT_FALSE(ProfileManager::create(record));
        SharedPreferences::setSelectedProfileID(*record.id);
        return path;
    }

    void installAndStart() {
        ExtensionProfile::install("de1.example.net", [](auto error) { EXPECT_FALSE(error); });
        env.runUntilIdle();
        ExtensionProfile::load([this](auto loaded, auto) { profile = loaded; });
        env.runUntilIdle();
        ASSERT_TRUE(profile);
        profile->setUp();
        profile->start("de1.example.net", [](auto error) { EXPECT_FALSE(error); });
        env.runUntilIdle();
    }

    bool waitForStatus(NEVPNStatus status) {
        return env.scheduler().waitUntil([&] { return profile->status() == status; }, 20.0);
    }

    static bool noChildLeft() {
        errno = 0;
        return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
    }

    std::shared_ptr<ExtensionProfile> profile;
};

TEST_F(KestrinTest, RunsTheSelectedProfileInItsOwnProcessUntilStopped) {
    saveSelectedProfile(engineConfiguration);
    installAndStart();
    EXPECT_EQ(profile->status(), NEVPNStatus::connecting);
    ASSERT_TRUE(waitForStatus(NEVPNStatus::connected));
    EXPECT_TRUE(profile->manager()->connection()->connectedDate());
    EXPECT_FALSE(noChildLeft());

    profile->stop();
    env.runUntilIdle();
    EXPECT_EQ(profile->status(), NEVPNStatus::disconnecting);
    ASSERT_TRUE(waitForStatus(NEVPNStatus::disconnected));
    // It left on its own when asked, and the system reaped it.
    EXPECT_FALSE(profile->manager()->connection()->lastDisconnectError());
    EXPECT_TRUE(noChildLeft());
    for (const auto& entry : std::filesystem::directory_iterator(Paths::appGroup()))
        EXPECT_NE(entry.path().extension(), ".sock") << entry.path();
}

TEST_F(KestrinTest, AProfileItCannotReadEndsTheTunnelWithAFatalMessage) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> spoil;
        const char* message;
    };
    const auto path = saveSelectedProfile(engineConfiguration);
    const Case cases[] = {
        {"file gone", [](const auto& file) { std::filesystem::remove(file); }, "read config file"},
        {"not an engine configuration", [](const auto& file) { Paths::writeFileAtomically(file, "{\"log\":{}}"); },
         "invalid config"},
        {"no such profile", [](const auto&) { SharedPreferences::setSelectedProfileID(42); },
         "missing default profile"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.spoil(path);
        if (!profile) {
            installAndStart();
        } else {
            profile->start("de1.example.net", {});
            env.runUntilIdle();
        }
        ASSERT_TRUE(env.scheduler().waitUntil(
            [&] { return profile->manager()->connection()->lastDisconnectError().has_value(); }, 20.0));
        EXPECT_EQ(profile->status(), NEVPNStatus::disconnected);
        EXPECT_NE(profile->manager()->connection()->lastDisconnectError()->localizedDescription.find(c.message),
                  std::string::npos)
            << profile->manager()->connection()->lastDisconnectError()->localizedDescription;
        EXPECT_TRUE(noChildLeft());
    }
}

// Plays the system's side by hand, so the test holds the process id.
TEST_F(KestrinTest, LeavesCleanlyOnSIGTERM) {
    saveSelectedProfile(engineConfiguration);
    const auto socketPath = (Paths::appGroup() / "t.sock").string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socketPath.c_str());
    int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener, 1), 0);

    setenv("CORVEL_TUNNEL_SOCKET", socketPath.c_str(), 1);
    char program[] = KESTRIN_PATH;
    char* argv[] = {program, nullptr};
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, program, nullptr, nullptr, argv, environ), 0);
    unsetenv("CORVEL_TUNNEL_SOCKET");

    pollfd waiting{listener, POLLIN, 0};
    ASSERT_EQ(::poll(&waiting, 1, 20000), 1);
    NEProviderChannel channel(::accept(listener, nullptr, nullptr));
    ::close(listener);
    ASSERT_TRUE(channel.sendLine(R"(start {"protocol":{},"options":{}})"));

    auto nextLine = [&]() -> std::optional<std::string> {
        for (;;) {
            if (auto line = channel.nextLine()) return line;
            pollfd readable{channel.fd(), POLLIN, 0};
            if (::poll(&readable, 1, 20000) != 1 || !channel.fill()) return std::nullopt;
        }
    };
    EXPECT_EQ(nextLine(), "connected");

    ::kill(pid, SIGTERM);
    EXPECT_EQ(nextLine(), std::nullopt);  // it closed its end
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
