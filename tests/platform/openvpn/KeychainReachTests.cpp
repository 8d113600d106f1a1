// The tunnel's password kept in the desktop's keyring when the keyring's
// session bus is nowhere to be found: the failure says so, for the tunnel's
// log that a support ticket attaches.
#include <gtest/gtest.h>

#include <filesystem>

#include "keychain/Keychain.h"
#include "keychain/SecretServiceKeychain.h"
#include "openvpn/Keychain.h"
#include "platform/foundation/ScopedEnv.h"
#include "support/TestEnvironment.h"

namespace {
class OpenVPNKeychainReachTest : public CorvelTest {
protected:
    static constexpr const char* group = "group.com.zuraruvov.team";
    static constexpr const char* context = "qalm.zuraruvov.team.Corvel-VPN-TunnelOpenVPN";

    void SetUp() override { ::Keychain::install(std::make_shared<SecretServiceKeychain>()); }
    void TearDown() override { ::Keychain::install(nullptr); }
};

TEST_F(OpenVPNKeychainReachTest, WithoutASessionBusTheFailureSaysTheKeyringCannotBeReached) {
    // Neither named nor where systemd's user session puts it.
    const auto runtime = env.root() / "runtime";
    std::filesystem::create_directories(runtime);
    const ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    const ScopedEnv folder("XDG_RUNTIME_DIR", runtime.string());

    const auto stored = OpenVPN::Keychain(group).set("s3cret", "user-1", context);
    ASSERT_TRUE(std::holds_alternative<OpenVPN::KeychainError>(stored));
    const auto& failure = std::get<OpenVPN::KeychainError>(stored);
    EXPECT_EQ(failure.status, errSecNotAvailable);
    EXPECT_NE(failure.localizedDescription.find("the keyring (the desktop's Secret Service) cannot be reached"),
              std::string::npos)
        << failure.localizedDescription;
}
}  // namespace
