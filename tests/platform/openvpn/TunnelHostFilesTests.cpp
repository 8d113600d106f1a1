// What the OpenVPN tunnel host puts on disk (its configuration with the
// client's keys, its pid file, its management socket, the debug log) goes
// into the app group's folder through the data root's walk, against a real
// server in the lab: a folder replaced by a link, or a hard link planted at
// the log, leads no write outside. Needs root, as CI runs.
#include <gtest/gtest.h>

#include "TunnelHostLabTest.h"
#include "foundation/DataFile.h"

namespace fs = std::filesystem;

// Named: the build may compile this file together with the host's other tests.
namespace tunnel_host_files {
using namespace OpenVPN;
using Side = NetworkNamespaces::Side;

std::vector<std::string> contents(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) names.push_back(entry.path().lexically_relative(folder));
    return names;
}

class TunnelHostFilesTest : public TunnelHostLabTest {
protected:
    void SetUp() override {
        TunnelHostLabTest::SetUp();
        if (HasFatalFailure()) return;
        outside = env.root().parent_path() / (env.root().filename().string() + "-outside");
        fs::create_directories(outside);
    }
    void TearDown() override {
        TunnelHostLabTest::TearDown();
        fs::remove_all(outside);
    }
    bool connectsOrEnds() { return recorder.waitFor([&] { return recorder.connected || recorder.ended; }); }

    fs::path outside;
};

// The keys would be written where the link leads; the connect fails instead.
TEST_F(TunnelHostFilesTest, AnAppGroupLinkedOutsideFailsTheConnectAndGetsNothing) {
    const fs::path folder = env.root() / group;
    fs::remove_all(folder);
    fs::create_directory_symlink(outside, folder);
    start();
    ASSERT_TRUE(connectsOrEnds());
    EXPECT_FALSE(recorder.connected);
    ASSERT_TRUE(recorder.stopped);
    EXPECT_NE(recorder.stopped->localizedDescription.find("could not be written"), std::string::npos)
        << recorder.stopped->localizedDescription;
    EXPECT_EQ(lab->namespaces().processes(Side::client), std::vector<pid_t>{}) << "no openvpn was started";
    EXPECT_EQ(contents(outside), std::vector<std::string>{});
}

// openvpn's output would be appended to the file the hard link shares.
TEST_F(TunnelHostFilesTest, AHardLinkAtTheDebugLogGetsNothingAppended) {
    writeText(outside / "canary.txt", "canary\n");
    fs::create_hard_link(outside / "canary.txt", Paths::appGroup(group) / logName);
    start();
    ASSERT_TRUE(connectsOrEnds());
    EXPECT_TRUE(recorder.connected) << (recorder.stopped ? recorder.stopped->localizedDescription : "");
    host->stop();
    ASSERT_TRUE(recorder.waitFor([&] { return recorder.ended; }));
    EXPECT_EQ(readText(outside / "canary.txt"), "canary\n");
}

// A run's files are its process's: one that may still run keeps them, even
// when it cannot be signalled (another user's, EPERM); only a folder reached
// by the walk is cleaned.
TEST_F(TunnelHostFilesTest, LeftoversOfAProcessThatMayRunAreKeptAndNoLinkIsFollowed) {
    constexpr pid_t otherUsers = 4242;  // 4343 has ended
    DataFile::testing::setSignalProbe([](pid_t pid) { return pid == otherUsers ? EPERM : ESRCH; });
    const fs::path folder = Paths::appGroup(group);
    writeText(folder / "ovpn-4242-aaaaaa.conf", "client\n");
    writeText(folder / "ovpn-4343-bbbbbb.conf", "client\n");
    TunnelHost::removeLeftovers(folder);
    EXPECT_TRUE(fs::exists(folder / "ovpn-4242-aaaaaa.conf"));
    EXPECT_FALSE(fs::exists(folder / "ovpn-4343-bbbbbb.conf"));

    const fs::path linked = env.root() / "linked-group";
    fs::create_directory_symlink(outside, linked);
    writeText(outside / "ovpn-4343-cccccc.conf", "theirs\n");
    TunnelHost::removeLeftovers(linked);
    DataFile::testing::setSignalProbe({});
    EXPECT_TRUE(fs::exists(outside / "ovpn-4343-cccccc.conf"));
}

}  // namespace tunnel_host_files
