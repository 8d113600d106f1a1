// What the OpenVPN tunnel host puts on disk (its configuration with the
// client's keys, its pid file, its management socket, the debug log) goes
// into the app group's folder through the data root's walk, against a real
// server in the lab: a folder replaced by a link, or a hard link planted at
// the log, leads no write outside. Needs root, as CI runs.
#include <gtest/gtest.h>

#include "TunnelHostLabTest.h"
#include "foundation/DataFile.h"
#include "openvpn/RunFiles.h"
#include "support/Plants.h"

namespace fs = std::filesystem;

// Named: the build may compile this file together with the host's other tests.
namespace tunnel_host_files {
using namespace OpenVPN;
using Side = NetworkNamespaces::Side;

class TunnelHostFilesTest : public TunnelHostLabTest {
protected:
    void SetUp() override {
        TunnelHostLabTest::SetUp();
        if (HasFatalFailure()) return;
        outside = Plants::outside(env, "tunnel");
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
    Plants::linkedFolder(env.root() / group, outside);
    start();
    ASSERT_TRUE(connectsOrEnds());
    EXPECT_FALSE(recorder.connected);
    ASSERT_TRUE(recorder.stopped);
    EXPECT_NE(recorder.stopped->localizedDescription.find("could not be written"), std::string::npos)
        << recorder.stopped->localizedDescription;
    EXPECT_EQ(lab->namespaces().processes(Side::client), std::vector<pid_t>{}) << "no openvpn was started";
    EXPECT_EQ(Plants::entriesUnder(outside), std::vector<std::string>{});
}

// openvpn's output would be appended to the file the hard link shares.
TEST_F(TunnelHostFilesTest, AHardLinkAtTheDebugLogGetsNothingAppended) {
    writeText(outside / "canary.txt", "canary\n");
    Plants::hardLink(Paths::appGroup(group) / logName, outside / "canary.txt");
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
    RunFiles::removeLeftovers(folder);
    EXPECT_TRUE(fs::exists(folder / "ovpn-4242-aaaaaa.conf"));
    EXPECT_FALSE(fs::exists(folder / "ovpn-4343-bbbbbb.conf"));

    const fs::path linked = env.root() / "linked-group";
    Plants::linkedFolder(linked, outside);
    writeText(outside / "ovpn-4343-cccccc.conf", "theirs\n");
    RunFiles::removeLeftovers(linked);
    DataFile::testing::setSignalProbe({});
    EXPECT_TRUE(fs::exists(outside / "ovpn-4343-cccccc.conf"));
}

}  // namespace tunnel_host_files
