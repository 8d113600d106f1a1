// The profile store read back when it was damaged or hand-edited: Kestrin's
// start and the app's both look profiles up here, so nothing may abort.
#include <gtest/gtest.h>

#include "brindle/FilePath.h"
#include "brindle/ProfileManager.h"
#include "foundation/StandardOutput.h"
#include "support/TestEnvironment.h"
#include "support/TextFiles.h"

namespace {
class DamagedProfileStoreTest : public CorvelTest {
protected:
    // The test bodies open captures of their own inside this one to count messages case by case.
    void SetUp() override { StandardOutput::beginCapture(); }
    void TearDown() override { StandardOutput::endCapture(); }

    static std::filesystem::path file() { return FilePath::sharedDirectory() / "profiles.json"; }
    // ProfileManager answers with a variant; std::get throws if it holds the other alternative,
    // which fails the test.
    static std::optional<Profile> get(std::int64_t id) { return std::get<std::optional<Profile>>(ProfileManager::get(id)); }
    static std::int64_t next() { return std::get<std::int64_t>(ProfileManager::nextID()); }
};
}  // namespace

TEST_F(DamagedProfileStoreTest, AProfileWithAFieldOfAnotherTypeIsSkippedAndItsIdStaysTaken) {
    // Each entry has id 1 and one field of the wrong type or out of range, such as a negative
    // order or an interval of two to the 32nd.
    const char* bad[] = {
        R"({"id":1,"name":7})",
        R"({"id":1,"name":"n","order":-1})",
        R"({"id":1,"name":"n","type":"elsewhere"})",
        R"({"id":1,"name":"n","path":false})",
        R"({"id":1,"name":"n","autoUpdate":"yes"})",
        R"({"id":1,"name":"n","autoUpdateInterval":4294967296})",
        R"({"id":1,"name":"n","remoteURL":1})",
        R"({"id":1,"name":"n","lastUpdated":"today"})",
    };
    const std::string good = R"({"id":2,"name":"corvel-vless-2","path":"/p","autoUpdate":true})";
    for (const char* profile : bad) {
        // lastID is not a number here, and the expected next id 3 follows the ids 1 and 2 in the
        // list.
        writeText(file(), std::string(R"({"lastID":"x","profiles":[)") + profile + "," + good + "]}");
        StandardOutput::beginCapture();
        EXPECT_FALSE(get(1)) << profile;
        // Exactly one message must be logged for the skipped profile.
        EXPECT_EQ(StandardOutput::endCapture().size(), 1u) << profile;
        auto kept = get(2);
        ASSERT_TRUE(kept) << profile;
        EXPECT_EQ(kept->name, "corvel-vless-2");
        EXPECT_TRUE(kept->autoUpdate);
        EXPECT_EQ(next(), 3) << profile;
    }
    // An id given as a string or a fraction takes nothing, so the next id is 1.
    writeText(file(), R"({"profiles":[{"id":"1","name":"n"},{"id":2.5}]})");
    EXPECT_FALSE(get(1));
    EXPECT_EQ(next(), 1);
}

TEST_F(DamagedProfileStoreTest, AFileThatIsNoProfileListIsMovedAsideAndTheStoreGoesOn) {
    // Two hundred thousand nested arrays, so reading a very deep document must fail without
    // aborting.
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    const std::string bad[] = {"", R"({"profiles":{}})", "[]", deep};
    for (const auto& text : bad) {
        writeText(file(), text);
        EXPECT_EQ(next(), 1) << text.substr(0, 40);
        // The unreadable file is moved to profiles.json.corrupt-1 with its text unchanged;
        // removing it lets the next case expect the same name.
        const auto aside = file().string() + ".corrupt-1";
        ASSERT_TRUE(std::filesystem::exists(aside)) << text.substr(0, 40);
        EXPECT_EQ(readText(aside), text);
        std::filesystem::remove(aside);
    }
}
