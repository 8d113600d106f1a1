#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "foundation/Subprocess.h"
#include "netns/HttpProbe.h"
#include "netns/NamespaceHttpHost.h"
#include "netns/NamespaceProcess.h"
#include "netns/NetworkNamespaces.h"
#include "support/TestEnvironment.h"

namespace {
using Side = NetworkNamespaces::Side;

bool exists(const std::string& name) { return std::filesystem::exists("/run/netns/" + name); }

class NetworkNamespacesTest : public CorvelTest {
protected:
    void SetUp() override {
        std::string why;
        namespaces = NetworkNamespaces::make(&why);
        ASSERT_TRUE(namespaces) << why;
    }
    // A program that says it is ready, then runs until it is ended.
    std::vector<std::string> readyForever() {
        const auto said = env.root() / "said.txt";
        std::ofstream(said) << "ready\n";
        return {"/usr/bin/tail", "-f", said.string()};
    }
    std::unique_ptr<NetworkNamespaces> namespaces;
};

TEST_F(NetworkNamespacesTest, TheClientReachesTheServerOverAVethTheRootNamespaceNeverSees) {
    NamespaceHttpHost host(namespaces->name(Side::server), NetworkNamespaces::serverAddress, 8080, "hello from inside");
    ASSERT_TRUE(host.listening());
    EXPECT_EQ(HttpProbe::get(namespaces->name(Side::client), NetworkNamespaces::serverAddress, 8080),
              std::optional<std::string>("hello from inside"));
    // Another address of the server side, for a second host.
    ASSERT_TRUE(namespaces->addAddress(Side::server, "198.51.100.3/24"));
    NamespaceHttpHost second(namespaces->name(Side::server), "198.51.100.3", 8080, "second");
    EXPECT_EQ(HttpProbe::get(namespaces->name(Side::client), "198.51.100.3", 8080), std::optional<std::string>("second"));

    // A host made and dropped at once (a lab whose test fails early) still ends.
    for (int round = 0; round < 300; ++round)
        NamespaceHttpHost(namespaces->name(Side::server), NetworkNamespaces::serverAddress, 8081, "brief");

    const auto root = Subprocess::run({"ip", "-brief", "address"});
    ASSERT_TRUE(root.succeeded()) << root.output;
    EXPECT_EQ(root.output.find("198.51.100."), std::string::npos) << root.output;
    // From the root namespace the server is out of reach.
    const auto rootRoute = Subprocess::run({"ip", "route", "get", NetworkNamespaces::serverAddress});
    EXPECT_EQ(rootRoute.output.find("veth0"), std::string::npos) << rootRoute.output;
}

TEST_F(NetworkNamespacesTest, AServerIsWaitedOnByItsReadyLineAndItsPidIsItsOwn) {
    NamespaceProcess server(namespaces->name(Side::server), readyForever(), env.root() / "tail.log");
    ASSERT_TRUE(server.started());
    EXPECT_TRUE(server.waitForOutput("ready", 10));
    EXPECT_TRUE(server.running());
    EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(server.pid()) + "/exe"), "/usr/bin/tail");
    EXPECT_EQ(namespaces->processes(Side::server), std::vector<pid_t>{server.pid()});
    server.stop();
    EXPECT_FALSE(server.running());

    // One that ends before it is ready is not waited for.
    NamespaceProcess failing(namespaces->name(Side::server), {"/usr/bin/false"}, env.root() / "false.log");
    ASSERT_TRUE(failing.started());
    EXPECT_FALSE(failing.waitForOutput("ready", 10));
}

TEST_F(NetworkNamespacesTest, DeletingThemEndsWhatRunsInsideAndLeftoversOfACrashedRunGoToo) {
    const auto client = namespaces->name(Side::client);
    const auto server = namespaces->name(Side::server);
    auto inside = std::make_unique<NamespaceProcess>(client, readyForever(), env.root() / "inside.log");
    ASSERT_TRUE(inside->waitForOutput("ready", 10));
    namespaces.reset();
    EXPECT_FALSE(exists(client));
    EXPECT_FALSE(exists(server));
    EXPECT_FALSE(inside->running()) << "a process outlived its namespace";

    // A run that crashed: its namespace bears this process's id with another start time.
    const std::string leftover = std::string(NetworkNamespaces::namePrefix) + std::to_string(::getpid()) + ".1-dead00-c";
    ASSERT_TRUE(Subprocess::run({"ip", "netns", "add", leftover}).succeeded());
    NamespaceProcess stray(leftover, readyForever(), env.root() / "stray.log");
    // Another test process making namespaces now sweeps such a leftover too,
    // and may take it before the stray says so.
    ASSERT_TRUE(stray.waitForOutput("ready", 10) || !exists(leftover));
    auto live = NetworkNamespaces::make();
    ASSERT_TRUE(live);
    EXPECT_FALSE(exists(leftover));
    EXPECT_FALSE(stray.running());
    // A run that goes on keeps its namespaces.
    NetworkNamespaces::removeLeftovers();
    EXPECT_TRUE(exists(live->name(Side::client)));
}

}  // namespace
