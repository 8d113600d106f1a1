/*
 * Tests of SeversVM, which builds the server table from the reply cached in user defaults and
 * names its rows from the current language pack. The fixture captures standard output, installs a
 * four-image catalog, selects "en" and adds an "en" pack holding section titles and a country/city
 * name table. Each test writes a reply with `cache`, calls `loadSections` and reads the table back
 * through `numberOfSections`, `numberOfRows`, `section` and `server`, usually flattened by
 * `shape`. Search tests then call `search` and check which sections and rows remain, and one test
 * follows the shared `ServerList::current()` across a sequence of changes.
 */
#include <gtest/gtest.h>

#include <tuple>
#include <utility>

#include "API/Models/UserDefaultsCodable.h"
#include "Main/SeversVM.h"
#include "Storage/LangManager.h"
#include "Storage/UserDefaultsHelper.h"
#include "foundation/StandardOutput.h"
#include "support/TestEnvironment.h"

using nlohmann::json;

namespace {
using Shape = std::vector<std::pair<TypeSection, std::vector<std::string>>>;  // section types and row ids

// Builds a location that is in Berlin, Germany with the "de" flag unless told otherwise; the
// parameters take type second, while MainLocation's initializer takes it last.
MainLocation location(std::optional<std::string> id, std::optional<std::string> type,
                      std::optional<std::string> countryCode = "de", std::optional<std::string> cityCode = "ber",
                      std::optional<std::string> icon = "de") {
    return MainLocation{std::move(id), std::move(countryCode), std::move(cityCode), std::move(icon), std::move(type)};
}

// Server comparisons need both the name and this path to agree, so expected images are built here
// too.
UIImage testImage(const std::string& name) { return UIImage(name, "/images/" + name + ".svg"); }

// The cached reply, the "en" language pack and a small image table.
class SeversVMTest : public CorvelTest {
protected:
    void SetUp() override {
        StandardOutput::beginCapture();
        // Only these four names resolve; any other flag, such as "zz" below, comes back as
        // nullopt.
        UIImage::setCatalog([](const std::string& name) -> std::optional<UIImage> {
            for (const char* known : {"flash", "de", "ch", "kr"})
                if (name == known) return testImage(name);
            return std::nullopt;
        });
        UserDefaultsHelper::shared().setAppLanguage("en");
        // Country code to country name and its cities by city code. The forms are mixed on purpose
        // for the search cases: München is a u plus a combining diaeresis, Zürich is precomposed,
        // and İstanbul starts with a capital dotted I.
        const json cities = {
            {"de", {{"name", "Germany"}, {"cities", {{"ber", {{"name", "Berlin"}}}, {"mue", {{"name", "Mu\u0308nchen"}}}}}}},
            {"ch", {{"name", "Switzerland"}, {"cities", {{"zrh", {{"name", "Z\u00fcrich"}}}}}}},
            {"lr", {{"name", "Liberia"}, {"cities", {{"mon", {{"name", "Monrovia"}}}}}}},
            {"tr", {{"name", "T\u00fcrkiye"}, {"cities", {{"ist", {{"name", "\u0130stanbul"}}}}}}},
            {"kr", {{"name", "Korea"}, {"cities", {{"sel", {{"name", "\uc11c\uc6b8"}}}}}}},
            {"ru", {{"name", "\u0420\u043e\u0441\u0441\u0438\u044f"}, {"cities", {{"msk", {{"name", "\u041c\u043e\u0441\u043a\u0432\u0430"}}}}}}},
            {"fr", {{"name", "France"}, {"cities", {{"par", {{"name", "Paris"}}}}}}},
        };
        // Supplies the automatic row's name and the Automatic, Free and Premium section titles
        // checked in the last test.
        const json contents = {{"locations_very_fast_location", "Fastest location"},
                               {"locations_auto_servers", "Automatic"},
                               {"locations_free_servers", "Free"},
                               {"locations_premium_servers", "Premium"}};
        // Version 1 of "en"; a later test adds versions 1 and 2 of "de".
        LangManager::shared().addModel({LangModel("en", 1, contents, {}, {}, cities, {})});
    }
    void TearDown() override {
        UIImage::setCatalog({});
        StandardOutput::endCapture();
    }

    // Stores a reply with only `locations_list` set, under `kUserSettings`; nullopt stores a reply
    // that has no list at all.
    static void cache(std::optional<std::vector<MainLocation>> list) {
        MainItem item;
        item.locations_list = std::move(list);
        auto& helper = UserDefaultsHelper::shared();
        saveCodable(helper.userDefaults(), item, helper.kUserSettings);
    }

    // The current list as the table sees it.
    static Shape shape(SeversVM& model) {
        Shape result;
        // Dereferences `section` and `server` for every index below the counts, so both must
        // answer for all in-range positions.
        for (int s = 0; s < model.numberOfSections(); ++s) {
            auto& [type, ids] = result.emplace_back(model.section(s)->type, std::vector<std::string>{});
            for (int r = 0; r < model.numberOfRows(s); ++r) ids.push_back(model.server({s, r})->id);
        }
        return result;
    }

    SeversVM model;
};

// Short names for the section types; `hightSpeed` keeps the enum's spelling.
constexpr auto automatic = TypeSection::automatic;
constexpr auto normal = TypeSection::normal;
constexpr auto hightSpeed = TypeSection::hightSpeed;

struct SectionsCase {
    const char* name;
    std::vector<MainLocation> list;
    Shape sections;
};
// Only the case name is printed, so failures name the row of the table.
void PrintTo(const SectionsCase& value, std::ostream* os) { *os << value.name; }

class SectionsTable : public SeversVMTest, public ::testing::WithParamInterface<SectionsCase> {};
}  // namespace

// Ids deliberately out of sorted order: the list's order is the only order.
INSTANTIATE_TEST_SUITE_P(
    SeversVM, SectionsTable,
    ::testing::Values(
        SectionsCase{"free_only",
                     {location("9", "free"), location("2", "free")},
                     {{automatic, {"0"}}, {normal, {"9", "2"}}, {hightSpeed, {}}}},
        SectionsCase{"pay_only", {location("5", "pay")}, {{automatic, {"0"}}, {normal, {}}, {hightSpeed, {"5"}}}},
        SectionsCase{"mixed",
                     {location("7", "pay"), location("3", "free"), location("1", "pay"), location("8", "free")},
                     {{automatic, {"0"}}, {normal, {"3", "8"}}, {hightSpeed, {"7", "1"}}}},
        SectionsCase{"unknown_type_listed_nowhere",
                     {location("1", "Free"), location("2", "PAY"), location("3", "premium"), location("4", "free")},
                     {{automatic, {"0"}}, {normal, {"4"}}, {hightSpeed, {}}}},
        SectionsCase{"absent_type_listed_nowhere",
                     {location("6", std::nullopt), location("2", "pay")},
                     {{automatic, {"0"}}, {normal, {}}, {hightSpeed, {"2"}}}},
        SectionsCase{"empty_list", {}, {{automatic, {"0"}}, {normal, {}}, {hightSpeed, {}}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Traced from the cases: the automatic section always holds the single row "0"; exactly "free"
// goes to normal and exactly "pay" to hightSpeed, each in list order; any other spelling, or no
// type, is dropped.
TEST_P(SectionsTable, SectionsFollowTheListOrder) {
    cache(GetParam().list);
    model.loadSections();
    EXPECT_EQ(shape(model), GetParam().sections);
}

TEST_F(SeversVMTest, RowsCarryCrosswiseNamesFlagsAndFallbacks) {
    // The second location's "zz" flag is not in the catalog; the third has no id and no codes.
    cache(std::vector<MainLocation>{location("11", "pay"), location("12", "free", "ch", "zrh", "zz"),
                                    location(std::nullopt, "free", std::nullopt, std::nullopt, std::nullopt)});
    model.loadSections();

    // Field order as the expectations use it: type, country, city, a flag, image, id, country
    // code, city code. The automatic row has id "0", the pack's "Fastest location" and the "flash"
    // image.
    EXPECT_EQ(model.server({0, 0}),
              (Server{automatic, "", "Fastest location", true, testImage("flash"), "0", "", ""}));
    // country holds the city's name, city the country's.
    EXPECT_EQ(model.server({2, 0}), (Server{normal, "Berlin", "Germany", true, testImage("de"), "11", "de", "ber"}));
    // Section 1 is the normal section. The row at {2, 0} above sits in the hightSpeed section, yet
    // its Server type is `normal`.
    EXPECT_EQ(model.server({1, 0}),
              (Server{normal, "Z\u00fcrich", "Switzerland", false, UIImage(), "12", "ch", "zrh"}))
        << "a flag the app lacks gives an empty image";
    // Kept as the service's data has it: an id-less location shares "0" with the automatic entry.
    EXPECT_EQ(model.server({1, 1}), (Server{normal, "", "", false, UIImage(), "0", "", ""}));
}

// Every opening makes a new model; they share one list while nothing it is
// built from changes, and whatever changes reaches the next opening.
TEST_F(SeversVMTest, EveryChangeOfReplyOrNamesReachesTheNextOpening) {
    auto& helper = UserDefaultsHelper::shared();
    struct Opening {
        Shape sections;
        std::string city, country;  // of the first location row, if any
    };
    // A fresh SeversVM for each opening. It reads the first free row if there is one, otherwise
    // the first high-speed row; `server` returns an optional, so an empty table leaves both names
    // empty.
    auto open = [] {
        SeversVM opened;
        opened.loadSections();
        Opening seen{shape(opened), "", ""};
        // `row->country` holds the city's name, so it fills `city`, and `row->city` fills
        // `country`.
        if (auto row = opened.server({opened.numberOfRows(1) ? 1 : 2, 0})) seen = {seen.sections, row->country, row->city};
        return seen;
    };
    // The German pack names only France and Paris, which is why the later steps use the "fr"/"par"
    // location.
    const json german = {{"fr", {{"name", "Frankreich"}, {"cities", {{"par", {{"name", "Paris"}}}}}}}};
    struct Step {
        const char* change;
        std::function<void()> make;
        Shape sections;
        std::string city, country;
    };
    // The steps run in order and each relies on the state the previous ones left behind.
    const Step steps[] = {
        {"a first reply", [] { cache(std::vector<MainLocation>{location("1", "free")}); },
         {{automatic, {"0"}}, {normal, {"1"}}, {hightSpeed, {}}}, "Berlin", "Germany"},
        {"a new reply", [] { cache(std::vector<MainLocation>{location("2", "pay", "ch", "zrh")}); },
         {{automatic, {"0"}}, {normal, {}}, {hightSpeed, {"2"}}}, "Z\u00fcrich", "Switzerland"},
        {"a write by another path",
         [&] {
             // Raw JSON written straight to user defaults, bypassing `saveCodable`; the keys shown
             // are the ones the reply decoder reads.
             const std::string text = R"({"locations_list":[{"id":"3","type_location":"free","country_code":"fr","city_code":"par"}]})";
             helper.userDefaults().set(helper.kUserSettings, Data(text.begin(), text.end()));
         },
         {{automatic, {"0"}}, {normal, {"3"}}, {hightSpeed, {}}}, "Paris", "France"},
        {"a language change", [&] {
             // The "de" pack is added before the language is switched to it.
             LangManager::shared().addModel({LangModel("de", 1, {}, {}, {}, german, {})});
             helper.setAppLanguage("de");
         },
         {{automatic, {"0"}}, {normal, {"3"}}, {hightSpeed, {}}}, "Paris", "Frankreich"},
        {"a new pack of the language", [&] {
             auto renamed = german;
             renamed["fr"]["cities"]["par"]["name"] = "Paris (Stadt)";
             // Version 2 of the same language renames the city, and the next opening must show
             // "Paris (Stadt)".
             LangManager::shared().addModel({LangModel("de", 2, {}, {}, {}, renamed, {})});
         },
         {{automatic, {"0"}}, {normal, {"3"}}, {hightSpeed, {}}}, "Paris (Stadt)", "Frankreich"},
        {"a log out", [&] { helper.logout(); }, {}, "", ""},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.change);
        step.make();
        const auto seen = open();
        EXPECT_EQ(seen.sections, step.sections);
        EXPECT_EQ(seen.city, step.city);
        EXPECT_EQ(seen.country, step.country);
        // After each step, if a current list exists, selecting server "3" must leave
        // `ServerList::current()` unchanged, because the selection is not one of the inputs the
        // list is built from.
        if (auto list = ServerList::current()) {
            helper.setServerId("3");  // a choice is no change of the list
            EXPECT_EQ(ServerList::current(), list) << "built again with nothing changed";
        }
    }
}

// `loadSections` keeps whatever it built last when the reply is missing or has no list; a model
// that never had a list reports zero sections.
TEST_F(SeversVMTest, NoReplyOrNoListKeepsTheSectionsBuiltBefore) {
    model.loadSections();
    EXPECT_EQ(model.numberOfSections(), 0) << "a fresh model without a cached reply has nothing";

    cache(std::vector<MainLocation>{location("1", "free")});
    model.loadSections();
    const Shape built{{automatic, {"0"}}, {normal, {"1"}}, {hightSpeed, {}}};
    ASSERT_EQ(shape(model), built);

    cache(std::nullopt);
    model.loadSections();
    EXPECT_EQ(shape(model), built) << "a reply without a location list";

    // Deletes the cached reply itself, which differs from a reply whose list is null.
    UserDefaultsHelper::shared().userDefaults().removeObject(UserDefaultsHelper::shared().kUserSettings);
    model.loadSections();
    EXPECT_EQ(shape(model), built) << "no cached reply";
}

namespace {
// One of each kind of name the search must handle; names live in the language pack.
std::vector<MainLocation> searchList() {
    // One location per city in the pack: ids 1, 2, 6 and 8 are free, and ids 3, 4, 5 and 7 are
    // pay.
    return {location("1", "free", "de", "ber"),  location("2", "free", "ch", "zrh"), location("3", "pay", "de", "mue"),
            location("4", "pay", "lr", "mon"),   location("5", "pay", "tr", "ist"),  location("6", "free", "kr", "sel"),
            location("7", "pay", "fr", "par"),   location("8", "free", "ru", "msk")};
}

// An empty `sections` means the search leaves no sections at all.
struct SearchCase {
    const char* name;
    const char* text;
    Shape sections;
};
void PrintTo(const SearchCase& value, std::ostream* os) { *os << value.name; }

class SearchTable : public SeversVMTest, public ::testing::WithParamInterface<SearchCase> {};
}  // namespace

// Search results drop empty sections, unlike a full load, and keep automatic "0" only when some
// row matches. For example, "BER" finds Berlin (1, free) by its city and Liberia (4, pay) by its
// country, while "germany" finds Berlin and München (3) by their country.
INSTANTIATE_TEST_SUITE_P(
    SeversVM, SearchTable,
    ::testing::Values(
        // Berlin by its city name, Liberia by its country name.
        SearchCase{"capitals_match_both_names", "BER", {{automatic, {"0"}}, {normal, {"1"}}, {hightSpeed, {"4"}}}},
        SearchCase{"trailing_blank_does_not_match", "ber ", {}},
        SearchCase{"country_name", "germany", {{automatic, {"0"}}, {normal, {"1"}}, {hightSpeed, {"3"}}}},
        SearchCase{"decomposed_text_finds_precomposed_name", "ZU\u0308R", {{automatic, {"0"}}, {normal, {"2"}}}},
        SearchCase{"precomposed_text_finds_decomposed_name", "M\u00dcN", {{automatic, {"0"}}, {hightSpeed, {"3"}}}},
        SearchCase{"accents_kept", "zur", {}},
        SearchCase{"letter_not_split_from_its_mark", "mu", {}},
        SearchCase{"lone_mark_matches_nothing", "\u0308", {}},
        // Full lower-case mapping: capital dotted I becomes i and a combining dot.
        SearchCase{"full_lower_case_mapping", "I\u0307ST", {{automatic, {"0"}}, {hightSpeed, {"5"}}}},
        SearchCase{"dotless_text_misses_dotted_capital", "ist", {}},
        // A syllable whose decomposition is a prefix of another's is not a match.
        SearchCase{"whole_syllable", "\uc11c", {{automatic, {"0"}}, {normal, {"6"}}}},
        SearchCase{"part_of_syllable", "\uc6b0", {}},
        SearchCase{"cyrillic_capitals", "\u041c\u041e\u0421\u041a", {{automatic, {"0"}}, {normal, {"8"}}}},
        SearchCase{"high_speed_hits_only", "par", {{automatic, {"0"}}, {hightSpeed, {"7"}}}},
        SearchCase{"automatic_entry_not_tested", "Fastest", {}},
        SearchCase{"no_hits", "xyz", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(SearchTable, FindsWholeCharactersIgnoringCaseOnly) {
    cache(searchList());
    model.loadSections();

    model.search(GetParam().text);

    EXPECT_EQ(shape(model), GetParam().sections);
    // With nothing left, index 0 must also answer nothing instead of reading past the end.
    if (GetParam().sections.empty()) {
        EXPECT_EQ(model.section(0), nullptr);
        EXPECT_EQ(model.server({0, 0}), std::nullopt);
    }
}

TEST_F(SeversVMTest, EverySearchReloadsAndClearingShowsTheFullList) {
    cache(searchList());
    model.loadSections();
    const auto full = shape(model);
    ASSERT_EQ(full.size(), 3u);
    std::vector<bool> reloads;
    // `reload` emits true once per search; the subscription lives as long as this variable.
    auto subscription = model.reload.subscribe([&](bool value) { reloads.push_back(value); });

    model.search("xyz");
    EXPECT_EQ(model.numberOfSections(), 0);
    model.search("");
    EXPECT_EQ(shape(model), full);
    EXPECT_EQ(model.searchValue(), "");
    EXPECT_EQ(reloads, (std::vector<bool>{true, true}));
}

// After a search, `loadSections` on the new one-location list still shows the earlier "ber" result
// (ids 1 and 4). Only the next `search` filters the rebuilt list and finds id 40.
TEST_F(SeversVMTest, ARebuildLeavesTheSearchInForceUntilTheNextSearch) {
    cache(searchList());
    model.loadSections();
    model.search("ber");

    cache(std::vector<MainLocation>{location("40", "free", "de", "ber")});
    model.loadSections();
    const Shape before{{automatic, {"0"}}, {normal, {"1"}}, {hightSpeed, {"4"}}};
    EXPECT_EQ(shape(model), before);

    model.search("ber");
    EXPECT_EQ(shape(model), (Shape{{automatic, {"0"}}, {normal, {"40"}}}));
}

TEST_F(SeversVMTest, OutOfRangeQuestionsAnswerNothing) {
    cache(std::vector<MainLocation>{location("1", "free")});
    model.loadSections();
    ASSERT_EQ(model.numberOfSections(), 3);

    for (int index : {-1, 3}) {
        EXPECT_EQ(model.section(index), nullptr) << index;
        EXPECT_EQ(model.numberOfRows(index), 0) << index;
    }
    // With a single free location, the hightSpeed section (2) is empty and section 1 has only row
    // 0, so {2, 0} and {1, 1} are out of range.
    for (IndexPath path : {IndexPath{-1, 0}, IndexPath{3, 0}, IndexPath{1, -1}, IndexPath{1, 1}, IndexPath{2, 0}})
        EXPECT_EQ(model.server(path), std::nullopt) << path.section << "," << path.row;
}

// Each type has a raw name, parses back from it and takes its title from the pack; the search
// section has no title. Parsing is case-sensitive: "Auto" parses to nothing.
TEST_F(SeversVMTest, SectionTitlesAndRawValues) {
    const std::vector<std::tuple<TypeSection, std::string, std::string>> table{
        {automatic, "auto", "Automatic"},
        {normal, "normal", "Free"},
        {hightSpeed, "hightSpeed", "Premium"},
        {TypeSection::search, "search", ""},
    };
    for (const auto& [type, raw, text] : table) {
        EXPECT_EQ(rawValue(type), raw);
        EXPECT_EQ(typeSectionFromRawValue(raw), type);
        EXPECT_EQ(title(type), text) << raw;
    }
    EXPECT_EQ(typeSectionFromRawValue("Auto"), std::nullopt);
}
