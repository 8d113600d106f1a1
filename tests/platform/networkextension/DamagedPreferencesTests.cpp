// Tunnel configurations saved by an earlier run, read back when they were
// damaged or hand-edited: never an abort, never a value nobody wrote.
#include <gtest/gtest.h>

#include "foundation/Paths.h"
#include "foundation/StandardOutput.h"
#include "networkextension/NEPreferencesStore.h"
#include "support/TestEnvironment.h"
#include "support/TextFiles.h"

namespace {
// Standard output is captured for each case, so a test can count the lines the store logs.
class DamagedPreferencesTest : public CorvelTest {
protected:
    void SetUp() override { StandardOutput::beginCapture(); }
    void TearDown() override { StandardOutput::endCapture(); }

    // Writes the text as-is, with no validation, in the store's file, creating its folder first.
    static void store(const std::string& text) {
        std::filesystem::create_directories(NEPreferencesStore::file().parent_path());
        writeText(NEPreferencesStore::file(), text);
    }
    // Reads nothing for both an empty list and a failed load, so either way the result is an empty
    // vector.
    static std::vector<std::string> identifiers() {
        std::vector<std::string> out;
        const auto records = NEPreferencesStore::loadAll();
        if (records)
            for (const auto& record : *records) out.push_back(record.identifier);
        return out;
    }
};
}  // namespace

TEST_F(DamagedPreferencesTest, ARecordWithAFieldOfAnotherTypeIsSkippedAndLogged) {
    // Each record has a field of the wrong JSON type, lacks a string identifier, or is not an
    // object at all.
    const char* bad[] = {
        R"({"identifier":"bad","enabled":"yes"})",
        R"({"identifier":7})",
        R"({"enabled":true})",
        R"({"identifier":"bad","onDemandEnabled":1})",
        R"({"identifier":"bad","localizedDescription":["x"]})",
        R"({"identifier":"bad","protocolConfiguration":{"includeAllNetworks":"no"}})",
        R"({"identifier":"bad","protocolConfiguration":{"providerBundleIdentifier":5}})",
        R"({"identifier":"bad","protocolConfiguration":{"passwordReference":"not data"}})",
        R"({"identifier":"bad","protocolConfiguration":{"providerConfiguration":[]}})",
        R"("text")",
    };
    const std::string good = R"({"identifier":"good","enabled":true,"protocolConfiguration":{"serverAddress":"s"}})";
    for (const char* record : bad) {
        // The bad record comes first, so a skip must not stop the good record after it from
        // loading.
        store(std::string(R"({"configurations":[)") + record + "," + good + "]}");
        // A capture nested inside the fixture's, to count exactly one logged line for the one
        // skipped record.
        StandardOutput::beginCapture();
        EXPECT_EQ(identifiers(), std::vector<std::string>{"good"}) << record;
        EXPECT_EQ(StandardOutput::endCapture().size(), 1u) << record;
    }
    // The file now holds the last combination, "text" followed by the good record, and the good
    // record still has its values.
    auto kept = NEPreferencesStore::find("good");
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->enabled);
    EXPECT_EQ(kept->protocolConfiguration->serverAddress, "s");
}

TEST_F(DamagedPreferencesTest, AFileThatIsNoConfigurationListIsMovedAsideAndTheStoreGoesOn) {
    // Four hundred thousand brackets nested 200000 deep. Like the others, this must be moved
    // aside, not abort the process.
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    // Cases: an empty file, a cut-off object, a list of the wrong type, and a top-level array
    // instead of an object.
    const std::string bad[] = {"", "{\"configurations\":", R"({"configurations":3})", "[]", deep};
    for (const auto& text : bad) {
        store(text);
        EXPECT_TRUE(identifiers().empty()) << text.substr(0, 40);
        const auto aside = NEPreferencesStore::file().string() + ".corrupt-1";
        ASSERT_TRUE(std::filesystem::exists(aside)) << text.substr(0, 40);
        EXPECT_EQ(readText(aside), text);
        // Removing the set-aside copy lets the next round's copy again take the suffix "-1".
        std::filesystem::remove(aside);

        // After setting a file aside, the store still saves and loads a new list.
        NEPreferencesStore::Record record;
        record.identifier = "fresh";
        EXPECT_TRUE(NEPreferencesStore::save(record));
        EXPECT_EQ(identifiers(), std::vector<std::string>{"fresh"});
    }
}
