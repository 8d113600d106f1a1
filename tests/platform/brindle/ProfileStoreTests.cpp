/*
 * Tests the profile store in the app group's shared folder. The helper writes a configuration file
 * and builds a Profile with no id. ProfileManager::create and Profile::write return an error
 * value, so a false result means success. The tests cover how ids are assigned, the refusal of
 * contents that are not engine configurations, and the selected profile's id.
 */
#include <gtest/gtest.h>

#include "brindle/FilePath.h"
#include "brindle/ProfileManager.h"
#include "brindle/SharedPreferences.h"
#include "foundation/Paths.h"
#include "support/TestEnvironment.h"

namespace {

constexpr const char* engineConfiguration = R"({"outbounds":[{"type":"vless","server":"de1.example.net"}]})";

class ProfileStoreTest : public CorvelTest {
protected:
    // The Profile has no id, so create is the one that assigns it.
    Profile profileWithFile(const std::string& fileName, const std::string& content) {
        auto path = FilePath::sharedDirectory() / "configs" / fileName;
        std::filesystem::create_directories(path.parent_path());
        Paths::writeFileAtomically(path, content);
        return Profile(std::nullopt, "corvel-vless", 0, ProfileType::local, path.string(), std::nullopt, true, 60,
                       Date::now());
    }
    // Unwraps the id with std::get, which throws if nextID returned an error.
    static std::int64_t next() { return std::get<std::int64_t>(ProfileManager::nextID()); }
};

TEST_F(ProfileStoreTest, TheSharedDirectoryLiesInTheAppGroup) {
    EXPECT_EQ(FilePath::sharedDirectory().parent_path(), Paths::appGroup());
}

TEST_F(ProfileStoreTest, CreateGivesTheIdThatNextIdAnnouncedAndIdsNeverCollide) {
    EXPECT_EQ(next(), 1);
    auto first = profileWithFile("config_1.json", engineConfiguration);
    ASSERT_FALSE(ProfileManager::create(first));
    // create fills in the id it assigned, the 1 that nextID announced.
    EXPECT_EQ(first.id, 1);
    EXPECT_EQ(next(), 2);

    auto taken = profileWithFile("other.json", engineConfiguration);
    taken.id = 1;
    // A duplicate id is refused.
    EXPECT_TRUE(ProfileManager::create(taken));

    auto far = profileWithFile("far.json", engineConfiguration);
    far.id = 10;
    ASSERT_FALSE(ProfileManager::create(far));
    // An explicit id is kept, and the next id follows the highest one stored: 10 + 1 = 11.
    EXPECT_EQ(next(), 11);

    auto stored = std::get<std::optional<Profile>>(ProfileManager::get(1));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->name, "corvel-vless");
    EXPECT_EQ(stored->autoUpdateInterval, 60);
    EXPECT_TRUE(stored->autoUpdate);
    // Date::now gives the same value at both calls here, so the stored time must match the one
    // given at creation.
    EXPECT_EQ(stored->lastUpdated, Date::now());
    EXPECT_EQ(stored->read(), engineConfiguration);
    EXPECT_FALSE(std::get<std::optional<Profile>>(ProfileManager::get(5)));
}

TEST_F(ProfileStoreTest, OnlyEngineConfigurationsAreWrittenOrCreated) {
    // Each of these lacks an "outbounds" array: empty text, not an object, an object in its place,
    // no such key, or broken JSON.
    const char* notEngineConfigurations[] = {"", "[]", "{\"outbounds\":{}}", "{\"inbounds\":[]}", "{broken"};
    auto profile = profileWithFile("config_1.json", engineConfiguration);
    ASSERT_FALSE(ProfileManager::create(profile));
    for (const char* content : notEngineConfigurations) {
        EXPECT_TRUE(profile.write(content)) << content;
        auto other = profileWithFile("bad.json", content);
        EXPECT_TRUE(ProfileManager::create(other)) << content;
    }
    // Every refused write left the file unchanged.
    EXPECT_EQ(profile.read(), engineConfiguration);  // left as it was
    const std::string replacement = R"({"outbounds":[]})";
    ASSERT_FALSE(profile.write(replacement));
    EXPECT_EQ(profile.read(), replacement);
}

TEST_F(ProfileStoreTest, TheSelectedProfileIsSharedThroughTheAppGroup) {
    // -1 stands for no profile selected.
    EXPECT_EQ(SharedPreferences::selectedProfileID(), -1);
    ASSERT_TRUE(SharedPreferences::setSelectedProfileID(4));
    EXPECT_EQ(SharedPreferences::selectedProfileID(), 4);
}

}  // namespace
