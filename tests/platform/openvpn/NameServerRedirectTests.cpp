// The name server redirect as a person at a desktop runs it: a copy of a
// probe program given the README's file capability, run as an unprivileged
// uid, in a client namespace of the test's own (needs root to set that up, as
// CI runs).
#include <gtest/gtest.h>

#include <filesystem>

#include "netns/NamespaceProcess.h"
#include "netns/NetworkNamespaces.h"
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

}  // namespace
