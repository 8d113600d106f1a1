/*
 * Starts the VPN extension profile through its helper binary, whose path the fixture puts in
 * CORVEL_KESTRIN, and checks that each start that cannot run ends disconnected with a readable
 * reason. Each case first restores a valid saved profile and selection, then spoils one thing
 * before starting: the file, its content, the selection, the engine path or the helper's
 * capability. The first case installs and loads the profile, and later cases restart that same
 * profile. After each case the test waits for the disconnect error, matches its text and checks
 * that no child process and no engine configuration file remain.
 */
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

#include "brindle/BoxService.h"
#include "brindle/ExtensionProfile.h"
#include "brindle/FilePath.h"
#include "brindle/ProfileManager.h"
#include "brindle/SharedPreferences.h"
#include "foundation/Paths.h"
#include "networkextension/NEProviderChannel.h"
#include "support/TestEnvironment.h"

namespace {

// No engine runs on it here: every case below fails before one could carry
// traffic, so nothing of this namespace's firewall is touched.
constexpr const char* engineConfiguration =
    R"({"outbounds":[{"type":"vless","server":"198.51.100.1","server_port":443,"uuid":"6b1f3c9e-2a1d-4c55-9a0e-000000000002"}]})";

class KestrinTest : public CorvelTest {
protected:
    // The helper path comes from the KESTRIN_PATH macro and is set again for each test.
    void SetUp() override { setenv("CORVEL_KESTRIN", KESTRIN_PATH, 1); }
    // The helper variable is removed only after a started profile has stopped and reached
    // disconnected.
    void TearDown() override {
        unsetenv("CORVEL_V2RAY");
        unsetenv("CORVEL_KESTRIN_INNER");
        if (profile) {
            profile->stop();
            env.scheduler().waitUntil([&] { return profile->status() == NEVPNStatus::disconnected; });
        }
        unsetenv("CORVEL_KESTRIN");
    }

    // Stores a profile as the app does and selects it.
    std::filesystem::path saveSelectedProfile(const std::string& content) {
        // The profile file sits in the shared configs directory and is written atomically.
        auto path = FilePath::sharedDirectory() / "configs" / "config_1.json";
        std::filesystem::create_directories(path.parent_path());
        Paths::writeFileAtomically(path, content);
        Profile record(std::nullopt, "corvel-vless-1", 0, ProfileType::local, path.string(), std::nullopt, true, 60,
                       Date::now());
        // create returns an error on failure and fills record.id, which is then used to select the
        // profile.
        EXPECT_FALSE(ProfileManager::create(record));
        SharedPreferences::setSelectedProfileID(*record.id);
        return path;
    }

    void installAndStart() {
        // runUntilIdle after install and after load makes their callbacks run before profile is
        // read.
        ExtensionProfile::install("198.51.100.1", [](auto error) { EXPECT_FALSE(error); });
        env.runUntilIdle();
        ExtensionProfile::load([this](auto loaded, auto) { profile = loaded; });
        env.runUntilIdle();
        ASSERT_TRUE(profile);
        profile->setUp();
        profile->start("198.51.100.1", [](auto error) { EXPECT_FALSE(error); });
        env.runUntilIdle();
    }

    bool waitForStatus(NEVPNStatus status) {
        return env.scheduler().waitUntil([&] { return profile->status() == status; }, 20.0);
    }

    static bool noChildLeft() {
        errno = 0;
        // waitpid(-1, …, WNOHANG) fails with ECHILD only when the process has no children at all,
        // running or unreaped; errno is reset first so a stale ECHILD cannot pass.
        return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
    }

    std::shared_ptr<ExtensionProfile> profile;
};

// Each ends the start with the reason, before any engine carries traffic,
// and leaves no process and no engine configuration behind.
TEST_F(KestrinTest, AStartThatCannotRunEndsTheTunnelWithAFatalMessage) {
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
        {"a profile the engine cannot carry",
         [](const auto& file) {
             Paths::writeFileAtomically(
                 file, R"({"outbounds":[{"type":"vless","server":"198.51.100.1","server_port":443,"uuid":"x"}]})");
         },
         "\"uuid\" is no UUID"},
        {"no engine", [](const auto&) { setenv("CORVEL_V2RAY", "/nonexistent/v2ray", 1); },
         "needs Debian's v2ray (4.34), which is not installed"},
        {"the engine ends at once", [](const auto&) { setenv("CORVEL_V2RAY", "/bin/false", 1); },
         "ended before it listened (exit status 1)"},
        {"no CAP_NET_ADMIN",
         [](const auto&) {
             setenv("CORVEL_KESTRIN", WITHOUT_NET_ADMIN_PATH, 1);
             setenv("CORVEL_KESTRIN_INNER", KESTRIN_PATH, 1);
         },
         "lacks CAP_NET_ADMIN"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case restores a valid file, selection 1 and the default engine, so only its own
        // spoil differs.
        Paths::writeFileAtomically(path, engineConfiguration);
        SharedPreferences::setSelectedProfileID(1);
        unsetenv("CORVEL_V2RAY");
        c.spoil(path);
        // Only the first case installs; later cases restart the loaded profile without a
        // completion.
        if (!profile) {
            installAndStart();
        } else {
            profile->start("198.51.100.1", {});
            env.runUntilIdle();
        }
        ASSERT_TRUE(env.scheduler().waitUntil(
            [&] { return profile->manager()->connection()->lastDisconnectError().has_value(); }, 20.0));
        EXPECT_EQ(profile->status(), NEVPNStatus::disconnected);
        // Only part of the message is matched, and the full text is printed on failure.
        EXPECT_NE(profile->manager()->connection()->lastDisconnectError()->localizedDescription.find(c.message),
                  std::string::npos)
            << profile->manager()->connection()->lastDisconnectError()->localizedDescription;
        EXPECT_TRUE(noChildLeft());
        EXPECT_FALSE(std::filesystem::exists(BoxService::engineConfigurationFile()));
    }
}

}  // namespace
