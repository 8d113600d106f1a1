// The name server redirect as a person at a desktop runs it: the program
// given CAP_NET_ADMIN as a file capability (the README's setcap road) and run
// as an unprivileged uid, in a client namespace of the test's own (needs root
// to set that up, as CI runs).
#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/Subprocess.h"
#include "netns/NamespaceProcess.h"
#include "netns/NetworkNamespaces.h"
#include "support/TestEnvironment.h"
#include "support/TextFiles.h"

namespace {
using Side = NetworkNamespaces::Side;
constexpr const char* uid = "64123";  // no account of the machine's

class NameServerRedirectTest : public CorvelTest {
protected:
    void SetUp() override {
        std::string why;
        namespaces = NetworkNamespaces::make(&why);
        ASSERT_TRUE(namespaces) << why;
        // Beside the data root, which that uid cannot enter.
        folder = env.root().string() + "-probe";
        std::filesystem::create_directories(folder);
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all | std::filesystem::perms::group_exec |
                                                 std::filesystem::perms::others_exec);
    }
    void TearDown() override {
        namespaces.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    // A copy of the probe with capabilities (setcap's text, "" for none), run as uid.
    std::unique_ptr<NamespaceProcess> runProbe(const std::string& capabilities, const std::string& copy) {
        const auto program = folder / copy;
        std::filesystem::copy_file(NAME_REDIRECT_PROBE_PATH, program);
        if (!capabilities.empty()) {
            const auto set = Subprocess::run({"setcap", capabilities, program.string()});
            EXPECT_TRUE(set.succeeded()) << set.output;
        }
        return std::make_unique<NamespaceProcess>(
            namespaces->name(Side::client),
            std::vector<std::string>{Subprocess::systemProgram("setpriv"), std::string("--reuid=") + uid,
                                     std::string("--regid=") + uid, "--clear-groups", program.string(), "cvttest0",
                                     "198.51.100.1", "2001:db8::53", "192.0.2.1", "192.0.2.2"},
            folder / (copy + ".log"));
    }
    Subprocess::Result table(const std::string& name) {
        return namespaces->run(Side::client, {"nft", "list", "table", "inet", name});
    }

    std::unique_ptr<NetworkNamespaces> namespaces;
    std::filesystem::path folder;
};

TEST_F(NameServerRedirectTest, AUserWithTheFileCapabilityPutsItUpAndItGoesWithTheProcess) {
    auto probe = runProbe("cap_net_admin+ep", "with-capability");
    ASSERT_TRUE(probe->waitForOutput("up ", 10)) << probe->output();
    EXPECT_NE(readText("/proc/" + std::to_string(probe->pid()) + "/status").find(std::string("Uid:\t") + uid),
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

    auto without = runProbe("", "without-capability");
    EXPECT_TRUE(without->waitForOutput("Operation not permitted)", 10))
        << without->output();
}

}  // namespace
