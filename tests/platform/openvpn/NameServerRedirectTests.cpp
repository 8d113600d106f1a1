// The name server redirect in a client namespace of the test's own (needs
// root to set that up, as CI runs): as a person at a desktop runs it, a copy
// of a probe program given the README's file capability, run as an
// unprivileged uid; and what it lets cross the LAN.
#include <gtest/gtest.h>

#include <filesystem>

#include "netns/NameQuery.h"
#include "netns/NamespaceProcess.h"
#include "netns/NetworkNamespaces.h"
#include "openvpn/NameServerRedirect.h"
#include "support/CapabilityCopy.h"
#include "support/TestEnvironment.h"
#include "support/TextFiles.h"
#include "support/UnprivilegedUser.h"

namespace {
using Side = NetworkNamespaces::Side;

class NameServerRedirectTest : public CorvelTest {
protected:
    void SetUp() override {
        std::string why;
        namespaces = NetworkNamespaces::make(&why);
        ASSERT_TRUE(namespaces) << why;
    }
    void TearDown() override { namespaces.reset(); }
    // A copy of the probe holding capabilities, run as the user.
    std::unique_ptr<NamespaceProcess> runProbe(const std::string& capabilities, const std::string& name) {
        const std::string probe = std::filesystem::path(NAME_REDIRECT_PROBE_PATH).filename();
        const auto& copy = copies.emplace_back(
            std::make_unique<CapabilityCopy>(NAME_REDIRECT_PROBE_PATH, std::map<std::string, std::string>{{probe, capabilities}}));
        EXPECT_EQ(copy->failure(), "");
        if (!copy->failure().empty()) return nullptr;
        return std::make_unique<NamespaceProcess>(
            namespaces->name(Side::client),
            UnprivilegedUser::command(
                {(*copy / probe).string(), "cvttest0", "198.51.100.1", "2001:db8::53", "192.0.2.1", "192.0.2.2"}),
            env.root().string() + "-" + name + ".log");
    }
    Subprocess::Result table(const std::string& name) {
        return namespaces->run(Side::client, {"nft", "list", "table", "inet", name});
    }

    std::unique_ptr<NetworkNamespaces> namespaces;
    std::vector<std::unique_ptr<CapabilityCopy>> copies;
};

TEST_F(NameServerRedirectTest, AUserWithTheFileCapabilityPutsItUpAndItGoesWithTheProcess) {
    auto probe = runProbe("cap_net_admin+ep", "with-capability");
    ASSERT_TRUE(probe);
    ASSERT_TRUE(probe->waitForOutput("up ", 10)) << probe->output();
    EXPECT_NE(readText("/proc/" + std::to_string(probe->pid()) + "/status")
                  .find("Uid:\t" + std::to_string(UnprivilegedUser::uid)),
              std::string::npos);
    const auto output = probe->output();
    const auto name = output.substr(3, output.find('\n') - 3);
    const auto listed = table(name);
    ASSERT_TRUE(listed.succeeded()) << name << ": " << listed.output;
    EXPECT_NE(listed.output.find("flags owner"), std::string::npos) << listed.output;
    // The first of each family.
    EXPECT_NE(listed.output.find("dnat ip to 192.0.2.1\n"), std::string::npos) << listed.output;
    EXPECT_NE(listed.output.find("dnat ip6 to 2001:db8::53\n"), std::string::npos) << listed.output;
    probe->stop();
    EXPECT_FALSE(table(name).succeeded()) << "the table outlived its process";

    // Another capability is not enough.
    auto without = runProbe("cap_net_bind_service+ep", "without-capability");
    ASSERT_TRUE(without);
    EXPECT_TRUE(without->waitForOutput("Operation not permitted)", 10)) << without->output();
}

// A redirected query leaves only through the tunnel, also when it was sent
// to the VPN server's own address (a server that pushes itself, a route that
// changed): the exemption for the server's traffic does not carry it across
// the LAN, while the server's own traffic still goes there.
TEST_F(NameServerRedirectTest, ARedirectedQueryNeverCrossesTheLanEvenToTheVPNServer) {
    ASSERT_TRUE(
        namespaces
            ->run(Side::server, {"nft", "-f", "-"},
                  "table inet corvel_test_lan {\n\tchain prerouting {\n\t\ttype filter hook prerouting priority -300;\n"
                  "\t\tiifname \"veth0\" udp dport 53 counter\n\t}\n}\n")
            .succeeded());
    const auto crossed = [&] { return namespaces->countedPackets(Side::server, {"table", "inet", "corvel_test_lan"}); };
    OpenVPN::NameServerRedirect redirect;
    ASSERT_TRUE(namespaces->inside(Side::client, [&] {
        EXPECT_EQ(redirect.install("cvttest0", {NetworkNamespaces::serverAddress}, {NetworkNamespaces::serverAddress}),
                  std::nullopt);
    }));
    // The LAN's resolver, redirected to the VPN server's address beside the tunnel.
    NameQuery::address(namespaces->name(Side::client), "198.51.100.3", "portal.corvel-lab.example",
                       NameQuery::Transport::udp, 1);
    EXPECT_EQ(crossed(), 0) << "a redirected query crossed the LAN";
    NameQuery::address(namespaces->name(Side::client), NetworkNamespaces::serverAddress, "portal.corvel-lab.example",
                       NameQuery::Transport::udp, 1);
    EXPECT_EQ(crossed(), 1) << "the VPN server's own traffic keeps its way";
    namespaces->inside(Side::client, [&] { redirect.remove(); });
}

}  // namespace
