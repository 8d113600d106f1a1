// What a user (or anything running as them) plants in the app group: a link
// for a folder, a FIFO, a link or another user's file under a second name for
// a file. Kestrin runs
// as root, so none of it may steer a write, a folder or a read outside the
// data root, nor hold a start.
#include <gtest/gtest.h>
#include <unistd.h>


#include "brindle/BoxService.h"
#include "brindle/FilePath.h"
#include "brindle/ProfileManager.h"
#include "foundation/Paths.h"
#include "foundation/StandardOutput.h"
#include "support/FifoRescue.h"
#include "support/Plants.h"
#include "support/TestEnvironment.h"
#include "support/TextFiles.h"

namespace fs = std::filesystem;

namespace {
constexpr const char* plantedConfiguration = R"({"outbounds":[{"type":"vless","server":"198.51.100.1"}]})";
constexpr const char* outsideStore = R"({"lastID":7,"profiles":[{"id":7,"name":"outside","path":"/etc/passwd"}]})";

class HostileSharedFolderTest : public CorvelTest {
protected:
    void SetUp() override {
        outside = Plants::outside(env, "shared");
        fs::create_directories(outside);
        StandardOutput::beginCapture();
    }
    void TearDown() override {
        StandardOutput::endCapture();
        std::error_code ignored;
        fs::remove_all(outside, ignored);
    }

    // Calls what may block on a FIFO with a rescue standing by, so a blocked
    // call fails the case (its FIFO then opened once for writing to let it go)
    // rather than hanging it.
    template <typename Call>
    auto withinBound(const fs::path& fifo, Call call) {
        FifoRescue rescue(fifo);
        auto result = call();
        if (rescue.dismiss()) ADD_FAILURE() << "blocked on the FIFO at " << fifo;
        return result;
    }

    fs::path outside;
};
}  // namespace

// The app group, or the shared folder in it, replaced by a link to a folder
// outside: the profile's file, the store, the engine's configuration and
// their folders all fail, and nothing appears where the link points.
TEST_F(HostileSharedFolderTest, ALinkedSharedFolderGetsNothingMadeOrWrittenWhereItPoints) {
    const auto group = Paths::appGroup();
    for (const auto& linked : {group, group / "Brindle"}) {
        SCOPED_TRACE(linked.string());
        fs::remove_all(group);
        Plants::linkedFolder(linked, outside);

        const auto shared = FilePath::sharedDirectory();
        Profile profile(std::nullopt, "corvel-vless-1", 0, ProfileType::local, (shared / "configs" / "config_1.json").string(),
                        std::nullopt, true, 60, Date::now());
        EXPECT_TRUE(profile.write(plantedConfiguration));
        EXPECT_TRUE(ProfileManager::create(profile));
        EXPECT_FALSE(Paths::writeFileAtomically(BoxService::engineConfigurationFile(), "{}"));
        EXPECT_EQ(Plants::entriesUnder(outside), std::vector<std::string>{});
        fs::remove(linked);
    }
}

// A FIFO, a link or another user's outside file under a second name at profiles.json: the
// store is neither blocked on nor read through. It is set aside as
// profiles.json.corrupt-1, as a damaged store is, and starts empty; the
// outside file stays as it was.
TEST_F(HostileSharedFolderTest, APlantedStoreIsSetAsideUnreadAndTheStoreStartsEmpty) {
    const auto store = FilePath::sharedDirectory() / "profiles.json";
    const auto target = outside / "profiles.json";
    for (const auto& plant : Plants::atAFile) {
        SCOPED_TRACE(plant.name);
        writeText(target, outsideStore);
        plant.make(store, target);
        const auto next = withinBound(store, [] { return ProfileManager::nextID(); });
        ASSERT_TRUE(std::holds_alternative<std::int64_t>(next));
        EXPECT_EQ(std::get<std::int64_t>(next), 1) << "read through the plant";
        const auto aside = store.string() + ".corrupt-1";
        EXPECT_TRUE(fs::exists(fs::symlink_status(aside)));
        EXPECT_FALSE(fs::exists(fs::symlink_status(store)));
        EXPECT_EQ(readText(target), outsideStore);
        fs::remove(aside);
    }
}

// The profile's own file planted the same way: read as none, at once, so
// Kestrin's start fails saying it cannot read the file.
TEST_F(HostileSharedFolderTest, APlantedProfileFileReadsAsNone) {
    const auto file = FilePath::sharedDirectory() / "configs" / "config_1.json";
    fs::create_directories(file.parent_path());
    const auto target = outside / "config.json";
    writeText(target, plantedConfiguration);
    const Profile profile(1, "corvel-vless-1", 0, ProfileType::local, file.string(), std::nullopt, true, 60, Date::now());
    for (const auto& plant : Plants::atAFile) {
        SCOPED_TRACE(plant.name);
        plant.make(file, target);
        EXPECT_EQ(withinBound(file, [&] { return profile.read(); }), std::nullopt);
        fs::remove(file);
    }
    const Profile elsewhere(1, "corvel-vless-1", 0, ProfileType::local, target.string(), std::nullopt, true, 60, Date::now());
    EXPECT_EQ(elsewhere.read(), std::nullopt) << "a path outside the data root";
}
