/*
 * Tests LangManager, which keeps language packs in an SQL-backed ObjectDatabase and answers
 * lookups for the app language set in UserDefaultsHelper. Each pack is a LangModel record keyed by
 * language code, with a version and JSON sections for texts, banners, ticket topics, locations and
 * errors. pack builds a model whose fixed sections include malformed entries, so lookups can be
 * checked against wrong types. Tests either use the shared manager through store, which wraps
 * addModel in a committed write, or open their own manager on a file to test reopening, a schema
 * mismatch and a damaged file.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "Storage/LangManager.h"
#include "Storage/UserDefaultsHelper.h"
#include "StorageFixture.h"
#include "objectdb/Statement.h"

using nlohmann::json;

namespace {
// Only the code, version and texts vary between packs. no_name, flat, nn, at's vie and grz, ch's
// cities, bad and E102 all have a missing name or a value of the wrong type on purpose.
LangModel pack(const std::string& code, double version, const json& contents = json::object()) {
    return LangModel(code, version, contents,
                     {{"promo", {{"title", "Go premium"}}}},
                     {{"billing", {{"name", "Billing"}}}, {"no_name", {{"title", "x"}}}, {"flat", "Flat"}},
                     {{"de", {{"name", "Germany"}, {"cities", {{"fra", {{"name", "Frankfurt"}}}}}}},
                      {"nn", {{"cities", {{"c", {{"name", "Nameless country's city"}}}}}}},
                      {"at", {{"name", "Austria"}, {"cities", {{"vie", {{"name", 5}}}, {"grz", "Graz"}}}}},
                      {"ch", {{"name", "Switzerland"}, {"cities", "Zurich"}}},
                      {"bad", "not a dictionary"}},
                     {{"E101", "Code expired"}, {"E102", 5}});
}

class LangManagerTest : public StorageTest {
protected:
    // Every lookup reads only the pack whose code equals the app language, so each test starts
    // with en.
    void SetUp() override {
        StorageTest::SetUp();
        UserDefaultsHelper::shared().setAppLanguage("en");
    }
    LangManager& manager() { return LangManager::shared(); }
    // Returning true from the write closure commits. The tests that return false check rollback
    // instead.
    void store(const std::vector<LangModel>& models) {
        manager().database()->write([&] {
            manager().addModel(models);
            return true;
        });
    }
    // Counts rows with a raw query while holding the database lock. The statement is returned by
    // reference, so it is reset before stepping and again afterwards, and the next user doesn't
    // find it mid-query.
    std::int64_t countRows(const std::string& table) {
        auto* database = manager().database();
        auto guard = database->lock();
        auto& query = database->statement("SELECT count(*) FROM " + table);
        query.reset();
        query.step();
        auto count = query.integer(0);
        query.reset();
        return count;
    }
};
}  // namespace

// With no pack stored, every lookup is empty and needsUpdate says yes, even for version 0.
TEST_F(LangManagerTest, EmptyStoreGivesEmptyAnswers) {
    EXPECT_EQ(manager().localized("main_vpn_status_on"), "");
    EXPECT_EQ(manager().errorText("E101"), "");
    EXPECT_TRUE(manager().bannerTexts().empty());
    EXPECT_TRUE(manager().ticketTopics().empty());
    EXPECT_TRUE(manager().locationNames("fra", "de").empty());
    EXPECT_TRUE(manager().needsUpdate(0));
    EXPECT_TRUE(manager().needsUpdate(1));
}

// Only string values count: a number, a null or a missing key reads as empty. A dotted key is one
// plain key, not a path.
TEST_F(LangManagerTest, LooksUpTextsOfTheAppLanguageOnly) {
    store({pack("en", 1, {{"hello", "Hello"}, {"protocols.vless.title", "VLESS"}, {"count", 3}, {"nil", nullptr}}),
           pack("ru", 1, {{"hello", "Привет"}})});
    EXPECT_EQ(manager().localized("hello"), "Hello");
    EXPECT_EQ(manager().localized("protocols.vless.title"), "VLESS");
    EXPECT_EQ(manager().localized("count"), "") << "a number is not a text";
    EXPECT_EQ(manager().localized("nil"), "");
    EXPECT_EQ(manager().localized("missing"), "");

    // Changing the language changes the pack looked up on the very next call. Codes compare
    // exactly, and no other language stands in.
    UserDefaultsHelper::shared().setAppLanguage("ru");
    EXPECT_EQ(manager().localized("hello"), "Привет");
    UserDefaultsHelper::shared().setAppLanguage("fa");
    EXPECT_EQ(manager().localized("hello"), "") << "no fallback language";
    UserDefaultsHelper::shared().setAppLanguage("EN");
    EXPECT_EQ(manager().localized("hello"), "") << "codes compare exactly";
}

// E102 holds a number and reads as empty. Among the topics only billing has a text name, so
// no_name (no name) and flat (not a dictionary) are left out.
TEST_F(LangManagerTest, SectionLookups) {
    store({pack("en", 1)});
    EXPECT_EQ(manager().errorText("E101"), "Code expired");
    EXPECT_EQ(manager().errorText("E102"), "");
    EXPECT_EQ(manager().bannerTexts().dump(), R"({"promo":{"title":"Go premium"}})");
    EXPECT_EQ(manager().ticketTopics(), (std::vector<LangManager::Topic>{{"billing", "Billing"}}));
}

// The form lists topics, and the main screen picks its banner, in the order the
// service wrote them; that order has to survive the store and a restart.
TEST_F(LangManagerTest, TopicsAndBannersKeepThePacksOrder) {
    // ordered_json keeps insertion order, so 3, 10, 1 is neither numeric nor string order. Getting
    // that order back shows nothing sorts the topics.
    const nlohmann::ordered_json topics = {
        {"3", {{"name", "Connection"}}}, {"10", {{"name", "Billing"}}}, {"1", {{"name", "Other"}}}};
    const nlohmann::ordered_json banners = {{"zeta", {{"title", "Z"}}}, {"alpha", {{"title", "A"}}}};
    auto file = env.root() / "packs.sqlite";
    // The temporary manager writes and is destroyed at the end of this statement, so the reopened
    // manager reads from the file.
    LangManager(file).addModel({LangModel("en", 1, {}, banners, topics, {}, {})});

    LangManager reopened(file);
    EXPECT_EQ(reopened.ticketTopics(),
              (std::vector<LangManager::Topic>{{"3", "Connection"}, {"10", "Billing"}, {"1", "Other"}}));
    // The first key is zeta, not alpha, so the banners were not sorted either.
    EXPECT_EQ(reopened.bannerTexts().begin().key(), "zeta");
    EXPECT_EQ(reopened.bannerTexts().dump(), banners.dump());
}

// Packs stored before the order was kept hold the same kind of bytes (a CBOR
// map, keys sorted); they read as they are.
TEST_F(LangManagerTest, PackStoredWithSortedKeysStillReads) {
    // The topic bytes are overwritten directly, under the lock, with CBOR from a plain json whose
    // keys are sorted.
    store({pack("en", 1)});
    {
        auto* database = manager().database();
        auto guard = database->lock();
        auto& update = database->statement("UPDATE LangModel SET ticket_topicData = ? WHERE key = 'en'");
        update.reset();
        update.bind(1, std::optional<Data>(json::to_cbor(json{{"b", {{"name", "B"}}}, {"a", {{"name", "A"}}}})));
        ASSERT_TRUE(update.run());
        update.reset();
    }
    // Sorted bytes read back in their stored order: a before b.
    EXPECT_EQ(manager().ticketTopics(), (std::vector<LangManager::Topic>{{"a", "A"}, {"b", "B"}}));
}

struct LocationCase {
    const char* name;
    const char* city;
    const char* country;
    std::pair<std::string, std::string> expected;
};
inline void PrintTo(const LocationCase& value, std::ostream* os) { *os << value.name; }


class LocationNameLookup : public LangManagerTest, public ::testing::WithParamInterface<LocationCase> {};

// Each case expects a one-entry map from country name to city name. A name that is missing, not a
// text, or under an entry that isn't a dictionary becomes an empty string.
TEST_P(LocationNameLookup, GiveExactlyOneEntry) {
    store({pack("en", 1)});
    auto names = manager().locationNames(GetParam().city, GetParam().country);
    EXPECT_EQ(names, (std::map<std::string, std::string>{GetParam().expected}));
}

// Traced cases: ber isn't a city under de, so Germany comes with an empty city. fr isn't stored,
// so both names are empty. nn has no name, so even its known city c gives an empty pair.
INSTANTIATE_TEST_SUITE_P(Cases, LocationNameLookup,
                         ::testing::Values(LocationCase{"Both", "fra", "de", {"Germany", "Frankfurt"}},
                                           LocationCase{"UnknownCity", "ber", "de", {"Germany", ""}},
                                           LocationCase{"UnknownCountry", "fra", "fr", {"", ""}},
                                           LocationCase{"CountryWithoutName", "c", "nn", {"", ""}},
                                           LocationCase{"CountryNotADictionary", "x", "bad", {"", ""}},
                                           LocationCase{"CityNameNotAText", "vie", "at", {"Austria", ""}},
                                           LocationCase{"CityNotADictionary", "grz", "at", {"Austria", ""}},
                                           LocationCase{"CitiesNotADictionary", "zrh", "ch", {"Switzerland", ""}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Location names are kept between lookups; every committed write of a pack
// must show at once, and an import that is rolled back must not.
TEST_F(LangManagerTest, LocationNamesFollowEveryWrite) {
    // Builds an en pack whose only location is de/fra, with the given city name.
    auto named = [](const char* city) {
        return LangModel("en", 1, {}, {}, {}, {{"de", {{"name", "Germany"}, {"cities", {{"fra", {{"name", city}}}}}}}}, {});
    };
    using Names = std::map<std::string, std::string>;
    LangManager languages(env.root() / "packs.sqlite");
    languages.addModel({named("Frankfurt")});
    EXPECT_EQ(languages.locationNames("fra", "de"), (Names{{"Germany", "Frankfurt"}}));
    // Readers keep what they built from the names while they get the same object.
    const auto kept = languages.locations();
    // Equal while no write has happened.
    EXPECT_EQ(languages.locations(), kept);

    // A committed write replaces the kept names. The next lookup sees the new city, and
    // locations() gives a different object.
    languages.addModel({named("Frankfurt am Main")});
    EXPECT_EQ(languages.locationNames("fra", "de"), (Names{{"Germany", "Frankfurt am Main"}}));
    EXPECT_NE(languages.locations(), kept);

    // Inside the open write the uncommitted pack is already visible. Returning false rolls it
    // back, and the lookup after that must show the committed name again.
    languages.database()->write([&] {
        languages.addModel({named("Uncommitted")});
        EXPECT_EQ(languages.locationNames("fra", "de"), (Names{{"Germany", "Uncommitted"}}));
        return false;
    });
    EXPECT_EQ(languages.locationNames("fra", "de"), (Names{{"Germany", "Frankfurt am Main"}})) << "rolled back";

    // Changing the language alone also replaces the locations object. There is no ru pack, so the
    // lookup is empty.
    const auto english = languages.locations();
    UserDefaultsHelper::shared().setAppLanguage("ru");
    EXPECT_TRUE(languages.locationNames("fra", "de").empty()) << "no pack for the new language";
    EXPECT_NE(languages.locations(), english);
}

struct VersionCase {
    double stored;
    std::int64_t offered;
    bool needsUpdate;
};
inline void PrintTo(const VersionCase& value, std::ostream* os) { *os << value.stored << " vs " << value.offered; }


class NeedsUpdate : public LangManagerTest, public ::testing::WithParamInterface<VersionCase> {};

// The stored version is truncated toward zero and compared with the offered one. An update is
// needed only when the offered version is greater, or when there is no pack for the language.
TEST_P(NeedsUpdate, ComparesTheTruncatedVersion) {
    store({pack("en", GetParam().stored)});
    EXPECT_EQ(manager().needsUpdate(GetParam().offered), GetParam().needsUpdate);
}

// Traced: 2.9 truncates to 2, which is below 3, so an update is needed. 3.7 truncates to 3, so
// none is. -0.5 truncates to 0, not -1, so offering 0 needs nothing. A NaN version always needs an
// update.
INSTANTIATE_TEST_SUITE_P(Versions, NeedsUpdate,
                         ::testing::Values(VersionCase{3.0, 3, false}, VersionCase{3.0, 4, true},
                                           VersionCase{2.9, 3, true}, VersionCase{3.7, 3, false},
                                           VersionCase{0, 0, false}, VersionCase{-0.5, 0, false},
                                           VersionCase{std::nan(""), 1, true}));

// A ru pack, however new, doesn't count for the en app language.
TEST_F(LangManagerTest, PackOfAnotherLanguageDoesNotCount) {
    store({pack("ru", 9)});
    EXPECT_TRUE(manager().needsUpdate(1));
}

// Storing the same code again replaces the whole record, leaving one row. Keys found only in the
// old pack, like gone, are dropped, not merged.
TEST_F(LangManagerTest, ImportingAStoredCodeReplacesTheRecord) {
    store({pack("en", 1, {{"hello", "Hello"}, {"gone", "Old"}})});
    store({pack("en", 2, {{"hello", "Hi"}})});
    EXPECT_EQ(countRows("LangModel"), 1);
    EXPECT_FALSE(manager().needsUpdate(2));
    EXPECT_EQ(manager().localized("hello"), "Hi");
    EXPECT_EQ(manager().localized("gone"), "");
}

// addModel commits on its own when no write encloses it.
TEST_F(LangManagerTest, AddModelOutsideATransactionStillCommits) {
    manager().addModel({pack("en", 1, {{"hello", "Hello"}})});
    EXPECT_EQ(manager().localized("hello"), "Hello");
}

// Rolling back restores both the text and the version, so version 5 is still needed.
TEST_F(LangManagerTest, RolledBackImportLeavesTheStoreAsItWas) {
    store({pack("en", 1, {{"hello", "Hello"}})});
    manager().database()->write([&] {
        manager().addModel({pack("en", 5, {{"hello", "Changed"}})});
        return false;
    });
    EXPECT_EQ(manager().localized("hello"), "Hello");
    EXPECT_TRUE(manager().needsUpdate(5));
}

// The first manager closes at the end of its scope, before the second opens the same file.
TEST_F(LangManagerTest, PacksSurviveReopening) {
    auto file = env.root() / "packs.sqlite";
    {
        LangManager first(file);
        first.addModel({pack("en", 4, {{"hello", "Hello"}})});
    }
    LangManager second(file);
    EXPECT_EQ(second.localized("hello"), "Hello");
    EXPECT_FALSE(second.needsUpdate(4));
}

// A database made with an extra table counts as another schema. Opening it through LangManager
// drops the stored en version 7 and starts empty, after which packs store and read as usual.
TEST_F(LangManagerTest, StoreOfAnotherSchemaIsStartedEmpty) {
    auto file = env.root() / "packs.sqlite";
    {
        auto configuration = LangManager::configuration(file);
        configuration.schema.push_back("CREATE TABLE Extra (id INTEGER)");
        auto other = ObjectDatabase::open(configuration);
        ASSERT_TRUE(other);
        other->execute("INSERT INTO LangModel (key, version) VALUES ('en', 7)");
    }
    LangManager manager(file);
    EXPECT_TRUE(manager.needsUpdate(1));
    manager.addModel({pack("en", 1, {{"hello", "Hello"}})});
    EXPECT_EQ(manager.localized("hello"), "Hello");
}

// The file is 4096 bytes of x, not a database. The manager moves it to the .corrupt-1 name and
// opens a new file in its place, so a pack added then survives a reopen.
TEST_F(LangManagerTest, DamagedStoreIsMovedAsideAndANewOneKeepsThePacks) {
    auto file = env.root() / "packs.sqlite";
    std::ofstream(file) << std::string(4096, 'x');
    {
        LangManager manager(file);
        ASSERT_NE(manager.database(), nullptr);
        EXPECT_TRUE(manager.needsUpdate(1));
        manager.addModel({pack("en", 1, {{"hello", "Hello"}})});
    }
    EXPECT_EQ(std::filesystem::file_size(file.string() + ".corrupt-1"), 4096u) << "the damaged file is kept aside";
    LangManager reopened(file);
    EXPECT_EQ(reopened.localized("hello"), "Hello") << "the pack was stored in a new file, not in memory";
    EXPECT_FALSE(reopened.needsUpdate(1));
}

// An empty model and undecodable bytes both decode to an empty object. Setting a value that isn't
// an object clears the stored bytes, and nested values round-trip.
TEST_F(LangManagerTest, SectionsDecodeDefensively) {
    LangModel model;
    EXPECT_EQ(model.contents(), json::object());
    model.contentsData = Data{0xff, 0x00, 0x13};
    EXPECT_EQ(model.contents(), json::object());
    model.setContents(json::array({1, 2}));
    EXPECT_FALSE(model.contentsData) << "only dictionaries are stored";
    model.setErrors({{"E1", "x"}, {"nested", {{"list", {1, "two"}}}}});
    EXPECT_EQ(model.errors(), json({{"E1", "x"}, {"nested", {{"list", {1, "two"}}}}}));
}

// The shared manager's file is ObjectDatabase::defaultFile(), so it follows the fixture's data
// root.
TEST_F(LangManagerTest, SharedManagerFollowsTheDataRoot) {
    store({pack("en", 1, {{"hello", "Hello"}})});
    EXPECT_TRUE(std::filesystem::exists(ObjectDatabase::defaultFile()));
    EXPECT_EQ(manager().database()->configuration().file, ObjectDatabase::defaultFile());
}
