/*
 * Checks the shared analytics client against the test environment's data root. It keeps events in
 * a recorder, where each event carries the user id in force when it was logged, and it appends one
 * JSON object per line to a file under that root. The key passed to initialize never reaches that
 * file. A new data root starts with no records. If the events file also has a second name, whether
 * planted before the first event or linked after it, that name keeps its bytes and later events go
 * to a file of the events' own.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "analytics/AnalyticsClient.h"
#include "support/Plants.h"
#include "support/TextFiles.h"
#include "support/TestEnvironment.h"

using nlohmann::json;

namespace {
// Parses each line as a separate JSON document; a malformed line makes json::parse throw, and a
// missing or empty file gives an empty vector.
std::vector<json> fileLines(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::vector<json> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
    return lines;
}

// Supplies `env`, whose root and clock the checks below compare against.
class AnalyticsClientTest : public CorvelTest {};
}  // namespace

TEST_F(AnalyticsClientTest, RecordsEventsWithTheUserInForce) {
    auto& client = AnalyticsClient::shared();
    client.initialize("test-analytics-key");
    client.logEvent("start");
    // The "start" event above was logged before this call, so it must carry no user id, while the
    // later event carries "u1".
    client.setUserId("u1");
    client.setUserProperties({{"theme_id", "dark"}});
    client.setUserProperties({{"language_id", "en"}});
    client.logEvent("main.vpn.btn.enable", {{"location", "de"}});

    EXPECT_TRUE(client.isInitialized());
    // The second call adds its key to the first instead of replacing the properties.
    EXPECT_EQ(client.userProperties(), (json{{"theme_id", "dark"}, {"language_id", "en"}}));
    auto events = client.recorder().events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].eventType, "start");
    EXPECT_FALSE(events[0].userId);
    EXPECT_EQ(events[1].properties, (json{{"location", "de"}}));
    EXPECT_EQ(events[1].userId, "u1");
    ASSERT_TRUE(client.recorder().lastEvent("start"));
    // lastEvent finds nothing for an event type that was never logged.
    EXPECT_FALSE(client.recorder().lastEvent("stop"));
}

TEST_F(AnalyticsClientTest, AppendsJsonLinesUnderTheDataRootWithoutTheKey) {
    auto& client = AnalyticsClient::shared();
    client.initialize("test-analytics-key");
    client.logEvent("protocols", {{"vless", true}});

    // rfind with position 0 is a starts-with test: the file's path must begin with the data root.
    EXPECT_EQ(client.file().string().rfind(env.root().string(), 0), 0u);
    auto lines = fileLines(client.file());
    // Only one event is logged here, yet the file holds two lines; the logged event is the second.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1]["event_type"], "protocols");
    EXPECT_EQ(lines[1]["event_properties"], (json{{"vless", true}}));
    // The time comes from the test clock, so an exact value can be compared.
    EXPECT_EQ(lines[1]["time"], 1714558830.0) << "on the run loop's clock";
    std::ifstream in(client.file());
    // Reads the whole file so the key can be searched for anywhere in it, not only in parsed
    // fields.
    std::string all((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(all.find("test-analytics-key"), std::string::npos);
}

TEST_F(AnalyticsClientTest, EachDataRootStartsEmpty) {
    AnalyticsClient::shared().logEvent("first");
    // Constructing another environment gives a fresh data root, after which the shared client must
    // hold no records.
    TestEnvironment other;
    EXPECT_TRUE(AnalyticsClient::shared().recorder().records().empty());
}

// A second name for the events file (a snapshot's, outside the data root)
// keeps its bytes: the events go on in a file of the events' own.
TEST_F(AnalyticsClientTest, AnEventsFileWithASecondNameGetsAFileOfItsOwn) {
    // The outside file is planted with known bytes, and the events file is then made a second name
    // for it before the client starts.
    const auto outside = Plants::outside(env, "events");
    { std::ofstream(outside) << "canary\n"; }
    std::filesystem::create_directories(AnalyticsClient::defaultFile().parent_path());
    Plants::hardLink(AnalyticsClient::defaultFile(), outside);
    auto& client = AnalyticsClient::shared();
    client.initialize("test-analytics-key");
    client.logEvent("start");
    EXPECT_EQ(readText(outside), "canary\n");
    const auto events = readText(AnalyticsClient::defaultFile());
    // The events file begins with the canary bytes and then the new event, so the old content was
    // carried over into the separate file.
    EXPECT_EQ(events.rfind("canary\n", 0), 0u) << events;
    EXPECT_NE(events.find(R"("event_type":"start")"), std::string::npos) << events;
    EXPECT_EQ(client.recorder().events().size(), 1u);
    std::filesystem::remove(outside);
}

// A snapshot taken while the app runs (`cp -al`) names the file the client
// already appends to: it keeps the bytes it was taken with, and the next
// events go on in a file of the events' own.
TEST_F(AnalyticsClientTest, ASnapshotTakenAfterTheFirstEventKeepsItsBytes) {
    auto& client = AnalyticsClient::shared();
    client.logEvent("before");
    const auto snapshot = Plants::outside(env, "events");
    // The link is made after "before" is written, so the snapshot shares the file the client is
    // already appending to.
    Plants::hardLink(snapshot, AnalyticsClient::defaultFile());
    const auto taken = readText(snapshot);
    client.logEvent("after");
    // Logging "after" must leave the snapshot's bytes exactly as they were taken.
    EXPECT_EQ(readText(snapshot), taken);
    const auto events = fileLines(AnalyticsClient::defaultFile());
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["event_type"], "before");
    EXPECT_EQ(events[1]["event_type"], "after");
    std::filesystem::remove(snapshot);
}
