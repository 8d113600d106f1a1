/*
 * Drives the location list screen end to end over five stored locations. Each test pushes the
 * screen onto the main tab through the shared fixture, reads back what the table shows and acts on
 * it through the control target by view identifier. The helpers turn the table into nested lists
 * of row ids, so a whole layout compares in one assertion, and they read the analytics recorder
 * for the events a step logged. The stored choice, the location list and the events live in shared
 * singletons, so each test sets the stored id or list it needs around open().
 */
#include <gtest/gtest.h>

#include <vector>

#include "API/Models/UserDefaultsCodable.h"
#include "Main/SearchFieldView.h"
#include "Main/ServeCell.h"
#include "ShellScreenTest.h"
#include "Storage/UserDefaultsHelper.h"
#include "analytics/AnalyticsClient.h"
#include "appcontrol/AppControlTarget.h"
#include "uikit/UINavigationController.h"

// The location list as a person meets it: pushed on the main tab, rows
// tapped and the search field typed into through hit-testing.
namespace {
// Fixture whose helpers read the pushed screen's table and search header, tap rows and type text
// the way the control socket does, and collect recorded analytics events by type.
class ServersScreenTest : public ShellScreenTest {
protected:
    // The light look comes first, then the five locations, so every screen opened in a test starts
    // from the same list unless the test saves its own.
    void SetUp() override {
        use(light);
        cacheLocations();
    }

    // Records a failure when the push yields no screen; the result is returned either way.
    std::shared_ptr<ServersVC> open() {
        auto screen = pushServers();
        EXPECT_TRUE(screen);
        return screen;
    }
    static std::shared_ptr<UITableView> table(ServersVC& screen) { return screen.tableView.lock(); }
    // Null when the cell there is not a ServeCell, which includes the case where cellForRow gives
    // none.
    static std::shared_ptr<ServeCell> cell(ServersVC& screen, int section, int row) {
        return std::dynamic_pointer_cast<ServeCell>(table(screen)->cellForRow({section, row}));
    }

    // Section by section, the ids of the rows the table shows.
    static std::vector<std::vector<std::string>> rows(ServersVC& screen) {
        std::vector<std::vector<std::string>> result;
        auto list = table(screen);
        for (int s = 0; s < list->numberOfSections(); ++s) {
            auto& ids = result.emplace_back();
            for (int r = 0; r < list->numberOfRows(s); ++r) {
                auto row = cell(screen, s, r);
                // A row whose cell is missing or has no item shows as "?", so it surfaces in the
                // comparison. A section with no rows still adds an empty list, as in {{"0"},
                // {"11", "12"}, {}}.
                ids.push_back(row && row->item ? row->item->id : "?");
            }
        }
        return result;
    }

    // Null when the table's header is not a SearchFieldView or its field is gone.
    static std::shared_ptr<UITextField> searchField(ServersVC& screen) {
        auto header = std::dynamic_pointer_cast<SearchFieldView>(table(screen)->tableHeaderView);
        return header ? header->searchField.lock() : nullptr;
    }

    // Taps row (section, row) as the control socket does, then lets the main loop run.
    std::optional<std::string> tapRow(int section, int row) {
        // Starts as a non-empty failure, so a callback that has not run by the end of the advanced
        // step still reads as a failed tap. On success the callback overwrites it with nullopt.
        std::optional<std::string> failure = "not done";
        finger.selectRow("serversTable", section, row, [&](const std::optional<std::string>& error) { failure = error; });
        env.advance(1);
        return failure;
    }

    void type(const std::string& text) {
        // The field is focused by a tap before typing. A failure in either step ends this helper
        // and marks the test failed.
        ASSERT_EQ(finger.tap("serverSearchField"), std::nullopt);
        ASSERT_TRUE(finger.type("serverSearchField", text));
    }

    // Each match gives its properties as a JSON dump, in recorded order, so an event with no
    // properties reads "{}". Nothing clears the recorder between open() calls within a test, so
    // repeated opens add up.
    static std::vector<std::string> events(const std::string& type) {
        std::vector<std::string> found;
        for (const auto& event : AnalyticsClient::shared().recorder().events())
            if (event.eventType == type) found.push_back(event.properties.dump());
        return found;
    }

    // Control target built with an empty callback. Its tap, type and selectRow find views by
    // identifiers such as "serversTable".
    AppControlTarget finger{[] {}};
};

using Ids = std::vector<std::vector<std::string>>;
}  // namespace

// Only the chosen row is highlighted; it and the row above it lose their rule.
TEST_F(ServersScreenTest, TheStoredChoiceIsHighlightedWithoutRulesAroundIt) {
    // Each case holds the stored id, the one row to be highlighted and the rows whose rule is
    // hidden: the chosen row and, unless it is first in its section, the row above it. For
    // example, "12" at 1.1 hides the rules at 1.0 and 1.1, while "11" at 1.0 hides only 1.0.
    struct Case {
        std::optional<std::string> stored;
        IndexPath highlighted;
        std::vector<IndexPath> withoutRule;
    };
    const std::vector<Case> cases{
        {std::nullopt, {0, 0}, {{0, 0}}},
        {"12", {1, 1}, {{1, 0}, {1, 1}}},
        {"11", {1, 0}, {{1, 0}}},
        {"22", {2, 1}, {{2, 0}, {2, 1}}},
    };
    const auto selectedColour = UIColor::named("serverSelected");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.value_or("nothing stored"));
        // With no stored id the "kServer" key is removed, and the automatic row 0.0 is expected to
        // be highlighted.
        if (c.stored) UserDefaultsHelper::shared().setServerId(*c.stored);
        else UserDefaultsHelper::shared().userDefaults().removeObject("kServer");
        auto screen = open();
        // A search and its undoing hand the rows out again from reused cells.
        type("e");
        searchField(*screen)->deleteBackward();
        // Typing "e" and then deleting it leaves an empty query, so the full three-section list
        // has to come back.
        ASSERT_EQ(rows(*screen), (Ids{{"0"}, {"11", "12", "13"}, {"21", "22"}}));
        for (int s = 0; s < 3; ++s)
            for (int r = 0; r < table(*screen)->numberOfRows(s); ++r) {
                IndexPath path{s, r};
                SCOPED_TRACE(testing::Message() << "row " << s << "." << r);
                auto row = cell(*screen, s, r);
                const bool highlighted = path == c.highlighted;
                EXPECT_EQ(row->contentView()->backgroundColor() == selectedColour, highlighted);
                const bool ruleHidden = std::find(c.withoutRule.begin(), c.withoutRule.end(), path) != c.withoutRule.end();
                EXPECT_EQ(row->serapatorLine.lock()->isHidden(), ruleHidden);
            }
    }
}

// The choice is stored before the creator hears of it, and the screen leaves after.
TEST_F(ServersScreenTest, ATappedRowIsStoredReportedOnceAndTheScreenCloses) {
    struct Case {
        IndexPath row;
        const char* id;
        const char* cityCode;
    };
    // Row 0.0 is the automatic entry, with id "0" and an empty code. Rows 1.2 and 2.0 are "13" and
    // "21". The stored id is reset to "12" each time so the change is visible.
    for (const auto& c : {Case{{0, 0}, "0", ""}, Case{{1, 2}, "13", "ams"}, Case{{2, 0}, "21", "hel"}}) {
        SCOPED_TRACE(c.id);
        UserDefaultsHelper::shared().setServerId("12");
        auto screen = open();
        auto navigation = screen->navigationController();
        std::vector<bool> calls;
        // This runs inside the tap, so its checks prove the new id is already stored and the
        // screen has not yet left when the callback fires.
        screen->selected = [&](bool value) {
            calls.push_back(value);
            EXPECT_EQ(UserDefaultsHelper::shared().serverId(), c.id);
            EXPECT_EQ(navigation->topViewController(), screen) << "still on view when told";
        };
        ASSERT_EQ(tapRow(c.row.section, c.row.row), std::nullopt);
        EXPECT_EQ(calls, std::vector<bool>{true});
        EXPECT_EQ(UserDefaultsHelper::shared().serverId(), c.id);
        EXPECT_NE(navigation->topViewController(), screen);
        auto event = AnalyticsClient::shared().recorder().lastEvent("choose_server.btn.choose_country");
        ASSERT_TRUE(event);
        // The expected country_id is the location's city value, "ams" for "13", and it is empty
        // for the automatic entry.
        EXPECT_EQ(event->properties, (nlohmann::json{{"location_id", c.id}, {"country_id", c.cityCode}}));
    }
}

// The list changed under the table: its last row no longer exists.
TEST_F(ServersScreenTest, ATapOnARowTheModelNoLongerHasDoesNothing) {
    UserDefaultsHelper::shared().setServerId("12");
    auto screen = open();
    MainItem item;
    // Only "11" is saved and the view model reloads its sections, so the table's row 1.2 no longer
    // has an entry behind it.
    item.locations_list = std::vector<MainLocation>{{"11", "de", "fra", "de", "free"}};
    saveCodable(UserDefaultsHelper::shared().userDefaults(), item, UserDefaultsHelper::shared().kUserSettings);
    screen->viewModel->loadSections();
    bool called = false;
    screen->selected = [&](bool) { called = true; };

    // The tap itself succeeds. What must not follow is a callback, a change to the stored id, a
    // pop or a choose_country event.
    ASSERT_EQ(tapRow(1, 2), std::nullopt);
    EXPECT_FALSE(called);
    EXPECT_EQ(UserDefaultsHelper::shared().serverId(), "12");
    EXPECT_EQ(screen->navigationController()->topViewController(), screen);
    EXPECT_TRUE(events("choose_server.btn.choose_country").empty());
}

TEST_F(ServersScreenTest, RowsAre72PointsAndOnlySectionsWithRowsHaveHeaders) {
    MainItem item;
    item.locations_list = std::vector<MainLocation>{{"11", "de", "fra", "de", "free"}, {"12", "de", "ber", "de", "free"}};
    saveCodable(UserDefaultsHelper::shared().userDefaults(), item, UserDefaultsHelper::shared().kUserSettings);
    auto screen = open();
    auto list = table(*screen);
    // Saving before open() replaces the list from SetUp. Two free rows remain, and the paid
    // section stays as an empty third section.
    ASSERT_EQ(rows(*screen), (Ids{{"0"}, {"11", "12"}, {}}));
    for (int s = 0; s < 3; ++s)
        for (int r = 0; r < list->numberOfRows(s); ++r) EXPECT_EQ(list->rectForRow({s, r}).size.height, 72);
    for (int s = 0; s < 2; ++s) {
        auto header = list->headerView(s);
        ASSERT_TRUE(header) << s;
        EXPECT_EQ(header->frame().size.height, 35);
    }
    EXPECT_FALSE(list->headerView(2));
    auto title = std::dynamic_pointer_cast<UILabel>(list->headerView(1)->subviews().front());
    EXPECT_EQ(title->text(), "FREE LOCATIONS");
    // The header height of the empty section is 0.1 rather than zero.
    EXPECT_DOUBLE_EQ(screen->heightForHeader(*list, 2), 0.1);
    // The search header sits above the first header.
    EXPECT_EQ(list->headerView(0)->frame().origin.y, 60);
}

TEST_F(ServersScreenTest, TypingFiltersTheListAndDeletingTheTextBringsItBack) {
    auto screen = open();
    type("BER");
    // "BER" matches the city "ber" regardless of case. Only the automatic entry and "12" remain,
    // and each section keeps a header.
    EXPECT_EQ(rows(*screen), (Ids{{"0"}, {"12"}}));
    EXPECT_TRUE(table(*screen)->headerView(0));
    EXPECT_TRUE(table(*screen)->headerView(1));

    type("x");
    // Nothing matches, so even the automatic entry's section goes and no sections are left.
    EXPECT_EQ(rows(*screen), Ids{});

    auto field = searchField(*screen);
    while (!field->text().empty()) field->deleteBackward();
    EXPECT_EQ(rows(*screen), (Ids{{"0"}, {"11", "12", "13"}, {"21", "22"}}));

    // Only paid hits: the automatic entry and the paid section.
    type("hel");
    // With no free hits, the paid section moves up to index 1, so its header is read there.
    EXPECT_EQ(rows(*screen), (Ids{{"0"}, {"21"}}));
    auto title = std::dynamic_pointer_cast<UILabel>(table(*screen)->headerView(1)->subviews().front());
    EXPECT_EQ(title->text(), "PREMIUM LOCATIONS");
}

// Focus is logged, keystrokes are not; each appearance is.
TEST_F(ServersScreenTest, OpeningAndFocusingAreLoggedOnce) {
    open();
    EXPECT_EQ(events("choose_server.open"), std::vector<std::string>{"{}"});
    type("fr");
    // The second tap lands on a field that already has focus. Across both taps and all three
    // letters, exactly one type_country event is expected.
    type("a");
    EXPECT_EQ(events("choose_server.event.type_country"), std::vector<std::string>{"{}"});
    open();
    // The second open() pushes another screen and logs a second open event.
    EXPECT_EQ(events("choose_server.open").size(), 2u);
}
