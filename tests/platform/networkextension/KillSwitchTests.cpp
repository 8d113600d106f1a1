// The kill switch's table in network namespaces of each case's own (needs
// root, as CI runs): what a start does with the table and marker an earlier
// run left.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/icmp6.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <tuple>

#include "foundation/Paths.h"
#include "foundation/Subprocess.h"
#include "netns/NamespaceProcess.h"
#include "netns/NetworkNamespaces.h"
#include "networkextension/KillSwitch.h"
#include "support/LoweredCapabilities.h"
#include "support/Plants.h"
#include "support/TestEnvironment.h"
#include "support/TextFiles.h"

namespace fs = std::filesystem;

namespace {
using Side = NetworkNamespaces::Side;

class KillSwitchTest : public CorvelTest {
protected:
    void SetUp() override {
        std::string why;
        namespaces = NetworkNamespaces::make(&why);
        ASSERT_TRUE(namespaces) << why;
    }
    void TearDown() override { KillSwitch::shared().release(); }

    bool nft(Side side, const std::string& script) { return namespaces->run(side, {"nft", "-f", "-"}, script).succeeded(); }
    bool tableInClient() {
        return namespaces->run(Side::client, {"nft", "list", "tables"}).output.find(KillSwitch::tableName()) !=
               std::string::npos;
    }
    void ip(Side side, std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "ip");
        const auto done = namespaces->run(side, arguments);
        ASSERT_TRUE(done.succeeded()) << arguments[1] << " " << arguments[2] << ": " << done.output;
    }

    std::unique_ptr<NetworkNamespaces> namespaces;
};

// A start after a crash, with the table of this data root's name in its
// namespace and the marker in each state it may find it: the table goes
// whatever the marker says; a marker that was read goes, one refused or not
// JSON is set aside, one that could not be read for another reason stays.
TEST_F(KillSwitchTest, AStartDeletesALeftoverTableWhateverItsMarkerSays) {
    enum class Marker { removed, setAside, kept };
    const auto marker = Paths::library() / "KillSwitch.json";
    const auto plantTable = [&] {
        ASSERT_TRUE(nft(Side::client, "table inet " + KillSwitch::tableName() +
                                          " {\n\tchain output { type filter hook output priority 0; policy drop; }\n}\n"));
    };
    const auto writeMarker = [&](const std::string& text) {
        plantTable();
        writeText(marker, text);
    };
    struct Case {
        const char* name;
        std::function<void()> arrange;
        Marker after;
        std::function<void()> start = [] { KillSwitch::shared().removeLeftover(); };
    };
    const Case cases[] = {
        {"as engage writes it", [&] { writeMarker(R"({"table":")" + KillSwitch::tableName() + R"("})"); }, Marker::removed},
        {"an older run's, made in another namespace",
         [&] { writeMarker(R"({"table":")" + KillSwitch::tableName() + R"(","netns":1})"); }, Marker::removed},
        {"naming another table", [&] { writeMarker(R"({"table":"corvel_00000000"})"); }, Marker::removed},
        {"cut short", [&] { writeMarker(R"({"table":")"); }, Marker::setAside},
        {"of another shape", [&] { writeMarker(R"(["corvel"])"); }, Marker::setAside},
        {"a FIFO, refused",
         [&] {
             plantTable();
             Plants::fifo(marker);
         },
         Marker::setAside},
        // Root without the capabilities that pass over file modes.
        {"unreadable to this process", [&] { writeMarker("{}"); ::chmod(marker.c_str(), 0); }, Marker::kept,
         [] {
             LoweredCapabilities lowered{CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH};
             KillSwitch::shared().removeLeftover();
         }},
        // The app's own release, where the table could not be deleted (here
        // its namespace could not be entered): the marker stays to say so.
        {"left by a release that failed",
         [&] {
             namespaces->inside(Side::client, [] { ASSERT_TRUE(KillSwitch::shared().engage({"cvtdead0", {}})); });
             {
                 LoweredCapabilities lowered{CAP_SYS_ADMIN};
                 KillSwitch::shared().release();
             }
             ASSERT_FALSE(KillSwitch::shared().engaged());
             ASSERT_TRUE(tableInClient());
         },
         Marker::removed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(marker.parent_path());
        fs::create_directories(marker.parent_path());
        c.arrange();
        ASSERT_TRUE(fs::exists(fs::symlink_status(marker)));
        const auto before = fs::status(marker).type() == fs::file_type::regular ? readText(marker) : std::string();
        namespaces->inside(Side::client, c.start);
        EXPECT_FALSE(tableInClient()) << "the table outlived the start";
        const fs::path aside = marker.string() + ".corrupt-1";
        EXPECT_EQ(fs::exists(fs::symlink_status(aside)), c.after == Marker::setAside);
        EXPECT_EQ(fs::exists(fs::symlink_status(marker)), c.after == Marker::kept);
        if (c.after == Marker::kept) {
            EXPECT_EQ(readText(marker), before);
        }
    }
}

}  // namespace
