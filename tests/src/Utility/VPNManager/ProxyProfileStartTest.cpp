/*
 * Tests saveProxyProfile and ProxyProfileStore. A proxy configuration is checked, written as a
 * profile file under the shared configs folder and selected. It is then installed and started on
 * the fake kestrin provider, with the first outbound's server as the server address. The helpers
 * read a profile by id (nullopt on error or absence), count the files in the configs folder, and
 * read the serverAddress option the provider was started with. The cases cover first and later
 * starts, server extraction, refused text, store failures, concurrent saves and a linked app
 * group.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "Utility/VPNManager/ProxyProfileStore.h"
#include "VPNManagerFixture.h"
#include "brindle/FilePath.h"
#include "brindle/ProfileManager.h"
#include "brindle/SharedPreferences.h"
#include "foundation/Paths.h"
#include "support/Plants.h"

namespace {

class ProxyProfileStartTest : public VPNManagerTest {
protected:
    static std::string fileText(const std::filesystem::path& path) {
        std::ifstream in(path);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    static std::optional<Profile> profile(std::int64_t id) {
        auto found = ProfileManager::get(id);
        // ProfileManager::get yields either an error or an optional profile; an error reads as no
        // profile.
        return std::holds_alternative<BrindleError>(found) ? std::nullopt : std::get<std::optional<Profile>>(found);
    }
    static std::size_t configFiles() {
        std::error_code error;
        std::size_t count = 0;
        // A missing folder sets error, so the loop never runs and the count is zero.
        for (auto it = std::filesystem::directory_iterator(FilePath::sharedDirectory() / "configs", error);
             !error && it != std::filesystem::directory_iterator(); ++it)
            ++count;
        return count;
    }
    // The server address Kestrin was started with.
    std::string startedServer() const {
        // A marker text, so a failed comparison shows that the provider never started, as distinct
        // from an empty option.
        if (!kestrin.last) return "(not started)";
        auto found = kestrin.last->startOptions.find("serverAddress");
        return found == kestrin.last->startOptions.end() ? "" : found->second.asString().value_or("");
    }
};

TEST_F(ProxyProfileStartTest, FirstStartCreatesSelectsAndStartsTheProfile) {
    const auto config = vlessConfig("198.51.100.4").dump();
    manager->saveProxyProfile(config);
    env.runUntilIdle();

    const auto id = SharedPreferences::selectedProfileID();
    ASSERT_GT(id, 0);
    auto stored = profile(id);
    ASSERT_TRUE(stored);
    // Profile files are named config_<id>.json under the shared configs folder.
    const auto file = FilePath::sharedDirectory() / "configs" / ("config_" + std::to_string(id) + ".json");
    EXPECT_EQ(stored->name, "corvel-vless-" + std::to_string(id));
    EXPECT_EQ(stored->path, file.string());
    EXPECT_EQ(stored->order, 0u);
    EXPECT_EQ(stored->type, ProfileType::local);
    EXPECT_FALSE(stored->remoteURL);
    EXPECT_TRUE(stored->autoUpdate);
    EXPECT_EQ(stored->autoUpdateInterval, 60);
    EXPECT_TRUE(stored->lastUpdated);
    EXPECT_EQ(fileText(file), config);

    auto installed = configuration(kestrinBundle);
    ASSERT_TRUE(installed);
    EXPECT_EQ(installed->protocolConfiguration()->serverAddress, "198.51.100.4");
    EXPECT_EQ(startedServer(), "198.51.100.4");
    // The controller keeps the installed configuration as its extension profile.
    EXPECT_EQ(manager->extensionProfile()->manager()->identifier(), installed->identifier());
    EXPECT_TRUE(failures.empty());
}

TEST_F(ProxyProfileStartTest, LaterStartRewritesTheSelectedProfile) {
    manager->saveProxyProfile(vlessConfig("198.51.100.4").dump());
    env.runUntilIdle();
    const auto id = SharedPreferences::selectedProfileID();
    const auto kept = manager->extensionProfile();
    // Drives the fake provider through connected, disconnect and stopped, so the next save starts
    // from a stopped tunnel.
    kestrin.last->reportConnected();
    manager->disconnect();
    env.runUntilIdle();
    kestrin.last->reportStopped();
    env.runUntilIdle();

    const auto second = vlessConfig("198.51.100.9").dump();
    manager->saveProxyProfile(second);
    env.runUntilIdle();
    // The second save reuses the selected id and rewrites its file rather than adding a profile.
    EXPECT_EQ(SharedPreferences::selectedProfileID(), id);
    EXPECT_EQ(fileText(profile(id)->path), second);
    EXPECT_EQ(configFiles(), 1u);
    EXPECT_FALSE(profile(id + 1));
    EXPECT_EQ(startedServer(), "198.51.100.9");
    // The kept profile is still installed, so the second start goes through it and keeps it.
    EXPECT_EQ(configurations().size(), 1u);
    EXPECT_EQ(manager->extensionProfile(), kept);
}

TEST_F(ProxyProfileStartTest, ANewControllerKeepsItsOwnExtensionProfile) {
    manager->saveProxyProfile(vlessConfig().dump());
    env.runUntilIdle();
    // A second controller starts with no extension profile; after its own save it points at the
    // same installed configuration.
    auto other = std::make_shared<OpenVPNManager>(script.engine());
    EXPECT_FALSE(other->extensionProfile());
    other->saveProxyProfile(vlessConfig().dump());
    env.runUntilIdle();
    ASSERT_TRUE(other->extensionProfile());
    EXPECT_EQ(other->extensionProfile()->manager()->identifier(),
              manager->extensionProfile()->manager()->identifier());
}

TEST_F(ProxyProfileStartTest, ServerIsTheFirstOutboundThatNamesOne) {
    using nlohmann::json;
    struct Case {
        const char* name;
        json outbounds;
        std::optional<std::string> server;
    };
    // Only the first outbound that has a server key counts. A non-string server there gives
    // nothing rather than moving on, and a non-object first entry gives nothing too.
    const std::vector<Case> cases{
        {"second outbound has it", json::array({{{"type", "direct"}}, {{"server", "b.example"}}}), "b.example"},
        {"first has a number", json::array({{{"server", 5}}, {{"server", "c.example"}}}), std::nullopt},
        {"none has it", json::array({{{"type", "direct"}}}), std::nullopt},
        {"empty list", json::array(), std::nullopt},
        {"not only objects", json::array({"x", {{"server", "d.example"}}}), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProxyProfileStore::serverAddress(json{{"outbounds", c.outbounds}}.dump()), c.server);
    }
    // Text that does not parse, and outbounds given as an object rather than an array, both give
    // no server.
    EXPECT_FALSE(ProxyProfileStore::serverAddress("not json"));
    EXPECT_FALSE(ProxyProfileStore::serverAddress(R"({"outbounds": {"server": "x"}})"));
}

TEST_F(ProxyProfileStartTest, SavedProfileWithoutServerFailsTheStart) {
    // The profile is still saved and selected, but with no server nothing is installed or started,
    // and failConnected emits true.
    const auto config = nlohmann::json{{"outbounds", nlohmann::json::array({{{"server", 7}}})}}.dump();
    manager->saveProxyProfile(config);
    env.runUntilIdle();
    EXPECT_GT(SharedPreferences::selectedProfileID(), 0);
    EXPECT_FALSE(configuration(kestrinBundle));
    EXPECT_EQ(kestrin.last, nullptr);
    EXPECT_EQ(failures, std::vector<bool>{true});
}

TEST_F(ProxyProfileStartTest, TextThatIsNoEngineConfigurationIsNeverWritten) {
    // Text that is not an object with an outbounds array is refused before anything is written:
    // the selected id stays -1, no file is made and no start happens.
    for (const std::string config : {"not json", "[1]", R"({"inbounds": []})", R"({"outbounds": {}})"}) {
        SCOPED_TRACE(config);
        failures.clear();
        manager->saveProxyProfile(config);
        env.runUntilIdle();
        EXPECT_EQ(failures, std::vector<bool>{true});
        EXPECT_EQ(SharedPreferences::selectedProfileID(), -1);
        EXPECT_EQ(configFiles(), 0u);
        EXPECT_EQ(kestrin.last, nullptr);
    }
}

TEST_F(ProxyProfileStartTest, ProfileStoreFailureFailsTheStart) {
    // The store cannot be written: a file stands where its folder belongs.
    const auto folder = FilePath::sharedDirectory();
    std::filesystem::remove_all(folder);
    // A file standing where the shared folder belongs makes the profile store fail to write.
    ASSERT_TRUE(Paths::writeFileAtomically(folder, "in the way"));
    manager->saveProxyProfile(vlessConfig().dump());
    env.runUntilIdle();
    EXPECT_EQ(failures, std::vector<bool>{true});
    EXPECT_EQ(kestrin.last, nullptr);
}

TEST_F(ProxyProfileStartTest, OverlappingSavesNeverShareAnId) {
    std::vector<std::thread> threads;
    std::atomic<int> saved{0};
    // Eight saves race on separate threads, and each must report success.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] { saved += ProxyProfileStore::save(vlessConfig("10.0.0." + std::to_string(i)).dump()); });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(saved.load(), 8);
    const auto id = SharedPreferences::selectedProfileID();
    ASSERT_TRUE(profile(id));
    // Afterwards one profile and one file exist: the racing saves all ended on a single selected
    // id.
    EXPECT_FALSE(profile(id + 1));
    EXPECT_EQ(configFiles(), 1u);
}

// The app group replaced by a link to a folder outside the data root: the
// save fails and makes no folder there (the shared folder nor its configs).
TEST_F(ProxyProfileStartTest, ALinkedAppGroupGetsNoFolderMadeWhereItPoints) {
    // Makes a folder outside the data root and replaces the app group with a link to it.
    const auto outside = Plants::outside(env, "group");
    Plants::linkedFolder(Paths::appGroup(), outside);
    EXPECT_FALSE(ProxyProfileStore::save(vlessConfig().dump()));
    // The link target must still be empty after the failed save.
    EXPECT_TRUE(std::filesystem::is_empty(outside));
    std::filesystem::remove_all(outside);
}

}  // namespace
