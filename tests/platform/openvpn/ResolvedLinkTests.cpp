// ResolvedLink against the real systemd-resolved, unpacked by scripts/setup
// and run in a sandbox of a lab's client namespace (needs root, as CI runs).
// The calls are made from this process, inside the client namespace, on the
// sandbox's system bus.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "netns/NamespaceScope.h"
#include "netns/NetworkNamespaces.h"
#include "netns/ResolvedSandbox.h"
#include "openvpn/ResolvedLink.h"
#include "support/TestEnvironment.h"

namespace {
using OpenVPN::ResolvedLink;
using Settings = OpenVPN::PushedNameServers::Settings;

class ResolvedLinkTest : public CorvelTest {
protected:
    void SetUp() override {
        std::string why;
        namespaces = NetworkNamespaces::make(&why);
        ASSERT_TRUE(namespaces) << why;
        sandbox = ResolvedSandbox::make(*namespaces, env.root().string() + "-resolved", &why);
        ASSERT_TRUE(sandbox) << why;
        useSystemBus(sandbox->busAddress());
    }
    void TearDown() override {
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        sandbox.reset();
        namespaces.reset();
    }
    static void useSystemBus(const std::string& address) { setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1); }

    std::optional<std::string> applyInside(ResolvedLink& link, const std::string& interface, const Settings& settings) {
        std::optional<std::string> result = "not run";
        EXPECT_TRUE(
            namespaces->inside(NetworkNamespaces::Side::client, [&] { result = link.apply(interface, settings); }));
        return result;
    }
    std::string status() { return sandbox->resolvectl({"status", ResolvedSandbox::lanInterface}).output; }

    std::unique_ptr<NetworkNamespaces> namespaces;
    std::unique_ptr<ResolvedSandbox> sandbox;
};

TEST_F(ResolvedLinkTest, GivesTheLinkItsServersForEveryNameAndTakesThemBack) {
    ResolvedLink link;
    EXPECT_EQ(
        applyInside(link, ResolvedSandbox::lanInterface, Settings{{"192.0.2.1", "2001:db8::53"}, {"corp.example"}}),
        std::nullopt);
    const auto applied = status();
    EXPECT_NE(applied.find("DNS Servers: 192.0.2.1 2001:db8::53"), std::string::npos) << applied;
    EXPECT_NE(applied.find("DNS Domain: ~. corp.example"), std::string::npos) << applied;
    EXPECT_NE(applied.find("+DefaultRoute"), std::string::npos) << applied;

    namespaces->inside(NetworkNamespaces::Side::client, [&] { link.revert(); });
    const auto reverted = status();
    EXPECT_EQ(reverted.find("192.0.2.1"), std::string::npos) << reverted;
    EXPECT_EQ(reverted.find("~."), std::string::npos) << reverted;
}

TEST_F(ResolvedLinkTest, SaysWhyWhereItCannotApply) {
    ResolvedLink link;
    // Interface indexes are the namespace's own: a resolved serving another one is left alone.
    const auto elsewhere = link.apply("lo", Settings{{"192.0.2.1"}, {}});
    ASSERT_TRUE(elsewhere);
    EXPECT_NE(elsewhere->find("another network namespace"), std::string::npos) << *elsewhere;

    EXPECT_NE(applyInside(link, "cvt-none", Settings{{"192.0.2.1"}, {}}).value_or("").find("is gone"),
              std::string::npos);

    // The servers taken, then a domain refused: none of it stays.
    const auto partly = applyInside(link, ResolvedSandbox::lanInterface, Settings{{"192.0.2.1"}, {"bad..example"}});
    EXPECT_NE(partly.value_or("").find("refused the tunnel's routing"), std::string::npos) << partly.value_or("");
    const auto left = status();
    EXPECT_EQ(left.find("192.0.2.1"), std::string::npos) << left;

    // A system bus without resolved on it, and no system bus at all.
    const char* session = getenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_TRUE(session) << "run under scripts/with-keyring";
    useSystemBus(session);
    EXPECT_NE(applyInside(link, ResolvedSandbox::lanInterface, Settings{{"192.0.2.1"}, {}})
                  .value_or("")
                  .find("systemd-resolved is not running"),
              std::string::npos);
    useSystemBus("unix:path=" + (env.root() / "no-bus").string());
    const auto noBus = applyInside(link, ResolvedSandbox::lanInterface, Settings{{"192.0.2.1"}, {}});
    EXPECT_NE(noBus.value_or("").find("systemd-resolved is not running (no system bus"), std::string::npos)
        << noBus.value_or("");
}

}  // namespace
