// The VPN preferences and the kill switch's marker with something planted in
// their place: a start is never held by a FIFO (a reader blocked there holds
// the store's lock and the main thread behind it), nothing outside the data
// root is read through a link, and what is refused is set aside as damage is.
// The extension's socket is never bound behind a linked app group.
#include <sched.h>

#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "foundation/DataFile.h"
#include "foundation/Paths.h"
#include "foundation/StandardOutput.h"
#include "networkextension/ExtensionProcessHost.h"
#include "networkextension/KillSwitch.h"
#include "networkextension/NEPreferencesStore.h"
#include "support/FifoRescue.h"
#include "support/Plants.h"
#include "support/TestEnvironment.h"
#include "support/TextFiles.h"

namespace fs = std::filesystem;

namespace {
class HostileFilesTest : public CorvelTest {
protected:
    void SetUp() override { StandardOutput::beginCapture(); }
    void TearDown() override {
        StandardOutput::endCapture();
        fs::remove_all(outside());
    }
    fs::path outside() const { return Plants::outside(env, "store"); }
};

TEST_F(HostileFilesTest, APlantedStoreIsSetAsideUnreadAndTheStoreStartsEmpty) {
    struct Store {
        const char* name;
        fs::path file;
        std::string theirs;  // what a link would lead to
        std::function<bool()> readsEmpty;
    };
    const Store stores[] = {
        {"VPN preferences", NEPreferencesStore::file(), R"({"configurations":[{"identifier":"outside"}]})",
         [] {
             const auto records = NEPreferencesStore::loadAll();
             return records && records->empty();
         }},
        {"kill switch marker", Paths::library() / "KillSwitch.json",
         R"({"table":")" + KillSwitch::tableName() + R"(","netns":1})",
         [] {
             // In a network namespace of its own: the deletion of the table that
             // follows any marker goes nowhere the machine sees.
             std::thread([] {
                 if (::unshare(CLONE_NEWNET) == 0) KillSwitch::shared().removeLeftover();
             }).join();
             return !KillSwitch::shared().engaged();
         }},
    };
    for (const auto& store : stores) {
        for (const auto& plant : Plants::atAFile) {
            SCOPED_TRACE(std::string(store.name) + ", " + plant.name);
            fs::remove_all(store.file.parent_path());
            fs::create_directories(store.file.parent_path());
            writeText(outside(), store.theirs);
            plant.make(store.file, outside());
            FifoRescue rescue(store.file);
            EXPECT_TRUE(store.readsEmpty());
            EXPECT_FALSE(rescue.dismiss()) << "the read blocked";
            const fs::path aside = store.file.string() + ".corrupt-1";
            EXPECT_TRUE(fs::exists(fs::symlink_status(aside))) << "set aside";
            EXPECT_FALSE(fs::exists(fs::symlink_status(store.file)));
            EXPECT_EQ(readText(outside()), store.theirs);
        }
    }
}

// A read that fails for a reason other than the file (the disk) fails that
// read only: the configurations stay where they are, unread and not written
// over, and are there once reads work again.
TEST_F(HostileFilesTest, PreferencesThatCouldNotBeReadStayAndAreNotWrittenOver) {
    NEPreferencesStore::Record kept;
    kept.identifier = "kept";
    ASSERT_TRUE(NEPreferencesStore::save(kept));
    const std::string stored = readText(NEPreferencesStore::file());
    NEPreferencesStore::Record other;
    other.identifier = "other";
    DataFile::testing::setBeforeOpen([](int, const std::string&) { return EIO; });
    EXPECT_EQ(NEPreferencesStore::loadAll(), std::nullopt);
    EXPECT_FALSE(NEPreferencesStore::save(other));
    DataFile::testing::setBeforeOpen({});
    EXPECT_EQ(readText(NEPreferencesStore::file()), stored);
    EXPECT_FALSE(fs::exists(NEPreferencesStore::file().string() + ".corrupt-1"));
    ASSERT_TRUE(NEPreferencesStore::save(other));
    const auto records = NEPreferencesStore::loadAll();
    ASSERT_TRUE(records);
    EXPECT_EQ(records->size(), 2u);
}

TEST_F(HostileFilesTest, AnAppGroupLinkedOutsideGetsNoExtensionSocket) {
    Plants::linkedFolder(Paths::appGroup(), outside());
    auto host = std::make_shared<ExtensionProcessHost>("/bin/true");
    std::optional<NEVPNError> stopped;
    NETunnelProviderHost::Events events{[] {}, [&](std::optional<NEVPNError> error) { stopped = error; }, nullptr, nullptr};
    host->start(NETunnelProviderProtocol{}, {}, events);
    ASSERT_TRUE(stopped) << "refused at once";
    EXPECT_EQ(stopped->localizedDescription, "The tunnel provider's socket could not be opened.");
    EXPECT_EQ(Plants::entriesUnder(outside()), std::vector<std::string>{});
}
}  // namespace
