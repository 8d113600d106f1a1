/*
 * Exercises the controls under the test fixture: target-action delivery, button titles by state,
 * and text input through field and text-view delegates. It also covers length limits and the
 * pasteboard, switches, table views built from data sources, alerts, and which URLs the
 * application passes to its opener. Text lengths and edit ranges are counted in Unicode scalars,
 * and deletion goes by grapheme clusters. Helper delegates and data sources are small structs in
 * an anonymous namespace, handed to the control through shared_ptrs the test holds. Tests that set
 * the general pasteboard reset its string when done, so the next test does not see it.
 */
#include <gtest/gtest.h>

#include "UIKitTestFixture.h"
#include "uikit/UIAlertController.h"
#include "uikit/UIButton.h"
#include "uikit/UILabel.h"
#include "uikit/UIPasteboard.h"
#include "uikit/UISwitch.h"
#include "uikit/UITableView.h"
#include "uikit/UITextField.h"
#include "uikit/UITextView.h"
#include "uikit/URL.h"

class ControlsTest : public UIKitTest {};

namespace {
// Registers a "tapped:" action that counts its calls; the button test targets that selector.
struct Target : NSObject {
    int taps = 0;
    void declareConnections(Connections& c) override {
        c.action("tapped:", [this](const NSObjectPtr&) { ++taps; });
    }
};
}  // namespace

TEST_F(ControlsTest, TapsReachTargetsOnlyWhenTheControlTakesTouches) {
    auto button = std::make_shared<UIButton>(CGRect(0, 0, 50, 30));
    auto target = std::make_shared<Target>();
    button->addTarget(target, "tapped:", UIControlEventTouchUpInside);
    // Only this first tap reaches the target: the disabled tap and the tap under a hidden parent
    // do not, which leaves taps at 1.
    EXPECT_TRUE(button->tap());
    button->setEnabled(false);
    EXPECT_FALSE(button->tap());
    button->setEnabled(true);
    auto parent = std::make_shared<UIView>();
    parent->addSubview(button);
    parent->setHidden(true);
    EXPECT_FALSE(button->tap());
    EXPECT_EQ(target->taps, 1);
    std::weak_ptr<Target> weak = target;
    target.reset();
    EXPECT_TRUE(weak.expired());  // the control holds its target weakly
}

TEST_F(ControlsTest, ButtonTitlesFallBackToTheNormalState) {
    UIButton button;
    // A title not set for a state comes from the normal state. The label shows the title for the
    // current state, so disabling switches it to "Off".
    button.setTitle("Normal");
    button.setTitle("Off", UIControlStateDisabled);
    EXPECT_EQ(button.title(UIControlStateSelected), "Normal");
    button.setEnabled(false);
    EXPECT_EQ(button.currentTitle(), "Off");
    EXPECT_EQ(button.titleLabel().text(), "Off");
}

namespace {
struct DigitsOnly : UITextFieldDelegate {
    std::vector<std::string> events;
    bool shouldChangeCharacters(UITextField&, NSRange, const std::string& text) override {
        // An empty replacement, as a delete sends, contains no non-digit, so it is allowed.
        return text.find_first_not_of("0123456789") == std::string::npos;
    }
    void textFieldDidBeginEditing(UITextField&) override { events.push_back("begin"); }
    void textFieldDidEndEditing(UITextField&) override { events.push_back("end"); }
    bool textFieldShouldReturn(UITextField& field) override {
        field.resignFirstResponder();
        return true;
    }
};
}  // namespace

TEST_F(ControlsTest, TypingGoesThroughTheDelegateAndSendsEditingEvents) {
    auto field = std::make_shared<UITextField>(CGRect(0, 0, 200, 40));
    auto delegate = std::make_shared<DigitsOnly>();
    field->delegate = delegate;
    int changes = 0;
    field->addAction([&](UIControl&) { ++changes; }, UIControlEventEditingChanged);
    // The delegate refuses 'a', so two characters land and two editing-changed events fire. Typing
    // also makes the field first responder, which logs begin.
    field->typeText("1a2");
    EXPECT_EQ(field->text(), "12");
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_TRUE(field->deleteBackward());
    EXPECT_EQ(field->text(), "1");
    // Return asks the delegate, which resigns; ending editing logs end.
    field->pressReturn();
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"begin", "end"}));
}

namespace {
// A row of one-character fields: a typed character moves the focus on, the
// last one closes the keyboard; delete in an empty field steps back.
struct CharacterBox : UITextField {
    std::shared_ptr<CharacterBox> next, previous;
    bool deleteBackward() override {
        // An empty box moves the focus to the previous box. The result says whether that worked,
        // and it is false when there is no previous box.
        if (text().empty()) return previous && previous->becomeFirstResponder();
        return UITextField::deleteBackward();
    }
};
struct MovesOn : UITextFieldDelegate {
    bool shouldChangeCharacters(UITextField& field, NSRange, const std::string& text) override {
        // Empty text is a delete, so it is left to the field.
        if (text.empty()) return true;
        auto& box = static_cast<CharacterBox&>(field);
        // The box sets its own text and the method returns false, so the typed character is not
        // inserted a second time; each box keeps the last character typed into it.
        box.setText(text);
        if (box.next)
            box.next->becomeFirstResponder();
        else
            box.resignFirstResponder();
        return false;
    }
};
}  // namespace

// Keys go to whichever field holds the focus, as a keyboard's do; the delete
// key reaches an override.
TEST_F(ControlsTest, TypingFollowsTheFocusAndDeleteBackwardCanBeOverridden) {
    auto delegate = std::make_shared<MovesOn>();
    auto first = std::make_shared<CharacterBox>(), second = std::make_shared<CharacterBox>();
    first->next = second;
    second->previous = first;
    first->delegate = second->delegate = delegate;
    // '1' fills first and moves the focus to second. '2' fills second, which has no next box and
    // so resigns. '3' then has no first responder to go to.
    first->typeText("123");
    EXPECT_EQ(first->text(), "1");
    EXPECT_EQ(second->text(), "2");  // the third key found the keyboard down
    EXPECT_EQ(UIResponder::currentFirstResponder(), nullptr);

    second->becomeFirstResponder();
    UITextField& key = *second;
    EXPECT_TRUE(key.deleteBackward());
    EXPECT_EQ(second->text(), "");
    // The second delete, on the now empty box, reaches the override, which focuses first without
    // changing its text.
    EXPECT_TRUE(key.deleteBackward());
    EXPECT_TRUE(first->isFirstResponder());
    EXPECT_EQ(first->text(), "1");
    // first and second point at each other through shared_ptrs; clearing these links breaks that
    // cycle so both can be freed.
    first->previous = nullptr;
    first->next = nullptr;
}

// Edits are counted in Unicode scalars wherever they fall, the end (where
// typing and deleting go) included.
TEST_F(ControlsTest, EditsPlaceTheirRangeByScalarsFromEitherEnd) {
    struct Case {
        std::string before;
        NSRange range;
        std::string replacement, after;
    };
    // "aé漢😀" counts 4 scalars here, so location 4 is the end, and {3,2} reaches past it, which
    // leaves the text unchanged.
    const std::vector<Case> cases{
        {"", {0, 0}, "é", "é"},
        {"aé漢😀", {4, 0}, "b", "aé漢😀b"},
        {"aé漢😀", {3, 1}, "", "aé漢"},
        {"aé漢😀", {2, 2}, "x", "aéx"},
        {"aé漢😀", {1, 1}, "ee", "aee漢😀"},
        {"aé漢😀", {0, 4}, "", ""},
        {"aé漢😀", {3, 2}, "x", "aé漢😀"},  // past the end: refused
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before + " " + std::to_string(c.range.location) + "," + std::to_string(c.range.length));
        auto field = std::make_shared<UITextField>();
        field->setText(c.before);
        field->replace(c.range, c.replacement);
        EXPECT_EQ(field->text(), c.after);
        // length() is checked against scalarLength so that the field's own count stays in scalars
        // after each edit.
        EXPECT_EQ(field->length(), scalarLength(c.after));
    }
    auto field = std::make_shared<UITextField>();
    // The right-to-left mark is one scalar of its own, so the length is four and two deletes
    // remove 'a' and then the mark.
    field->typeText("ش😀\u200Fa");
    EXPECT_EQ(field->length(), 4u);
    EXPECT_TRUE(field->deleteBackward());
    EXPECT_TRUE(field->deleteBackward());
    EXPECT_EQ(field->text(), "ش😀");
}

// The delete key takes one character as a person sees it (an extended
// grapheme cluster), whatever code points make it, in a one-line field and
// a text view alike, in either text direction; the delegate is asked about
// the whole of it, counted in scalars.
TEST_F(ControlsTest, DeleteTakesOneCharacterAsAPersonSeesIt) {
    struct Case {
        const char* name;
        std::string before, after;
        size_t scalars;  // the range the delegate is asked about
    };
    // scalars is the length of the range reported to the delegate. For example, the flag case
    // removes the last two regional-indicator scalars, one flag, and leaves the first.
    const std::vector<Case> cases{
        {"a letter", "ab", "a", 1},
        {"a heart with its emoji selector", "a\u2764\uFE0F", "a", 2},
        {"a woman at a computer, joined", "a\U0001F469\u200D\U0001F4BB", "a", 3},
        {"a flag's two letters", "\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", "\U0001F1E9\U0001F1EA", 2},
        {"a thumb with its skin tone", "ok\U0001F44D\U0001F3FD", "ok", 2},
        {"a Persian letter with its kasra", "\u0633\u0644\u0627\u0645 \u0628\u0650", "\u0633\u0644\u0627\u0645 ", 2},
        {"a letter with a combining accent", "cafe\u0301", "caf", 2},
        {"Hangul written as its jamo", "\u1112\u1161\u11AB", "", 3},
        {"a line ended by CR LF", "a\r\n", "a", 2},
        {"a right-to-left mark stands alone", "\u0634\u200F", "\u0634", 1},
    };
    struct Asked : UITextFieldDelegate, UITextViewDelegate {
        NSRange range{};
        bool shouldChangeCharacters(UITextField&, NSRange r, const std::string&) override {
            range = r;
            return true;
        }
        bool shouldChangeText(UITextView&, NSRange r, const std::string&) override {
            range = r;
            return true;
        }
    };
    for (const auto& c : cases)
        for (bool rtl : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (rtl ? ", right to left" : ""));
            const auto direction = rtl ? UISemanticContentAttribute::forceRightToLeft : UISemanticContentAttribute::unspecified;
            auto asked = std::make_shared<Asked>();
            // Runs the same check on a UITextField and a UITextView; the generic lambda accepts
            // either pointer type.
            const auto deleteOnce = [&](auto input) {
                input->setSemanticContentAttribute(direction);
                input->delegate = asked;
                input->setText(c.before);
                EXPECT_TRUE(input->deleteBackward());
                EXPECT_EQ(input->text(), c.after);
                EXPECT_EQ(input->length(), scalarLength(c.after));
                EXPECT_EQ(asked->range.length, c.scalars);
                // The asked range ends at the text's end: its location plus its length equals the
                // scalar length before the delete.
                EXPECT_EQ(asked->range.location + c.scalars, scalarLength(c.before));
            };
            deleteOnce(std::make_shared<UITextField>());
            deleteOnce(std::make_shared<UITextView>());
        }
    auto box = std::make_shared<UITextView>();
    EXPECT_FALSE(box->deleteBackward()) << "nothing to delete";
}

// A field with a limit takes what fits: typing past it does nothing, a paste
// keeps its start, and what is already there can still be replaced or deleted.
TEST_F(ControlsTest, AFieldWithALimitTakesNoMoreThanIt) {
    auto field = std::make_shared<UITextField>();
    field->maximumLength = 5;
    int changes = 0;
    field->addAction([&](UIControl&) { ++changes; }, UIControlEventEditingChanged);
    // Eight characters are typed and five accepted, with one editing-changed event for each one
    // accepted.
    field->typeText("12345678");
    EXPECT_EQ(field->text(), "12345");
    EXPECT_EQ(changes, 5);
    EXPECT_FALSE(field->insertText("9"));
    // Replacing two scalars leaves room for two, so "abcdef" is cut to "ab", giving "1ab45", and
    // the call still returns true.
    EXPECT_TRUE(field->replace(NSRange{1, 2}, "abcdef"));
    EXPECT_EQ(field->text(), "1ab45");
    EXPECT_TRUE(field->deleteBackward());
    UIPasteboard::general().string = "漢字😀😀😀";
    // After the delete the text is "1ab4", one scalar under the limit, so the paste keeps only its
    // first scalar.
    EXPECT_TRUE(field->paste());
    EXPECT_EQ(field->text(), "1ab4漢");
    UIPasteboard::general().string.reset();
    // Code may set a longer text; typing then only shortens it.
    field->setText("123456");
    // At six scalars against a limit of five the insert is refused, while the delete brings the
    // text back to five.
    EXPECT_FALSE(field->insertText("7"));
    EXPECT_TRUE(field->deleteBackward());
    EXPECT_EQ(field->text(), "12345");
}

TEST_F(ControlsTest, PasteNeedsTextOnThePasteboard) {
    auto field = std::make_shared<UITextField>();
    UIPasteboard::general().string.reset();
    // paste is offered only while the general pasteboard holds a string.
    EXPECT_FALSE(field->canPerformAction(UIAction::paste, nullptr));
    UIPasteboard::general().string = "abc";
    EXPECT_TRUE(field->canPerformAction(UIAction::paste, nullptr));
    EXPECT_TRUE(field->paste());
    EXPECT_EQ(field->text(), "abc");
    EXPECT_TRUE(field->canPerformAction(UIAction::copy, nullptr));
    field->isSecureTextEntry = true;
    // Secure entry withdraws copy, though copy was offered before.
    EXPECT_FALSE(field->canPerformAction(UIAction::copy, nullptr));
    UIPasteboard::general().string.reset();
}

TEST_F(ControlsTest, SwitchFlipsAndReportsValueChanged) {
    auto toggle = std::make_shared<UISwitch>();
    std::vector<bool> values;
    // The handler reads the switch's state after each tap, so the first tap reports on and the
    // second off.
    toggle->addAction([&](UIControl& sender) { values.push_back(static_cast<UISwitch&>(sender).isOn()); }, UIControlEventValueChanged);
    toggle->tap();
    toggle->tap();
    EXPECT_EQ(values, (std::vector<bool>{true, false}));
}

namespace {
// Two sections, holding "a" and "b", then "c". heightForRow returns -1 for section 0 and 60 for
// section 1, and selected rows are recorded in order.
struct Rows : UITableViewDataSource, UITableViewDelegate {
    std::vector<std::vector<std::string>> sections{{"a", "b"}, {"c"}};
    std::vector<IndexPath> selected;
    int numberOfSections(UITableView&) override { return int(sections.size()); }
    int numberOfRows(UITableView&, int s) override { return int(sections[size_t(s)].size()); }
    std::shared_ptr<UITableViewCell> cellForRow(UITableView& table, const IndexPath& p) override {
        auto cell = table.dequeueReusableCell("Cell", p);
        cell->textLabel()->setText(sections[size_t(p.section)][size_t(p.row)]);
        return cell;
    }
    double heightForRow(UITableView&, const IndexPath& p) override { return p.section == 1 ? 60 : -1; }
    void didSelectRow(UITableView&, const IndexPath& p) override { selected.push_back(p); }
};

// A table of this width, 480 points tall, with cells of identifier and rows
// as its data source and delegate, loaded.
template <class Source>
std::shared_ptr<UITableView> loadedTable(double width, const std::shared_ptr<Source>& rows, const char* identifier) {
    auto table = std::make_shared<UITableView>(CGRect(0, 0, width, 480));
    // Registers the plain cell class under the identifier the data source dequeues with;
    // reloadData then builds the rows from it.
    table->registerClass<UITableViewCell>(identifier);
    table->dataSource = rows;
    table->setDelegate(rows);
    table->reloadData();
    return table;
}
}  // namespace

TEST_F(ControlsTest, TableBuildsRowsFromItsDataSourceAndReusesCells) {
    auto rows = std::make_shared<Rows>();
    auto table = loadedTable(320, rows, "Cell");
    ASSERT_EQ(table->numberOfSections(), 2);
    EXPECT_EQ(table->cellForRow({1, 0})->textLabel()->text(), "c");
    // Section 0's two rows take 44 points each despite the -1, so the section-1 row starts at 88
    // and is 60 tall; the content height is 88 + 60 = 148.
    EXPECT_EQ(table->rectForRow({1, 0}), CGRect(0, 88, 320, 60));
    EXPECT_EQ(table->contentSize.height, 148);
    auto first = table->cellForRow({0, 0});
    table->reloadData();
    // After the reload, the old first cell is reused for one of the three rows.
    EXPECT_TRUE(first == table->cellForRow({0, 0}) || first == table->cellForRow({0, 1}) || first == table->cellForRow({1, 0}));
    auto window = showInWindow(std::make_shared<UIViewController>());
    window->addSubview(table);
    // y 64 lies inside section 0's second row, which spans 44 to 88, so the tap selects {0, 1}.
    EXPECT_TRUE(window->tap(CGPoint{100, 44 + 20}));
    EXPECT_EQ(rows->selected, std::vector<IndexPath>{(IndexPath{0, 1})});
    EXPECT_TRUE(table->cellForRow({0, 1})->isSelected());
    EXPECT_EQ(table->dequeueReusableCell("Unknown"), nullptr);
}

namespace {
// Rows whose cells size themselves: a view pinned 10 points inside the top and
// bottom of the content view, as tall as the row asks.
struct SizedRows : UITableViewDataSource, UITableViewDelegate {
    std::vector<double> heights{30, 50, 20};
    int numberOfRows(UITableView&, int) override { return int(heights.size()); }
    std::shared_ptr<UITableViewCell> cellForRow(UITableView& table, const IndexPath& p) override {
        auto cell = table.dequeueReusableCell("Sized", p);
        // A reused cell already holds its box; only a fresh cell gets a new box and its
        // constraints.
        auto box = cell->contentView()->subviews().empty() ? nullptr : cell->contentView()->subviews().front();
        if (!box) {
            box = std::make_shared<UIView>();
            cell->contentView()->addSubview(box);
            box->constrain(NSLayoutAttribute::top, 10, LayoutAnchor::superview());
            box->constrain(NSLayoutAttribute::bottom, 10, LayoutAnchor::superview());
            box->constrain(NSLayoutAttribute::leading, 0, LayoutAnchor::superview());
            box->constrain(NSLayoutAttribute::width, 40);
        }
        // The list is copied before the loop because removing constraints changes it; the old
        // height goes, so only this row's height applies.
        const auto rules = box->constraints();
        for (const auto& rule : rules)
            if (rule->firstAttribute() == NSLayoutAttribute::height) box->removeConstraint(rule);
        box->constrain(NSLayoutAttribute::height, heights[size_t(p.row)]);
        return cell;
    }
    // Row 2 asks for a fixed 5 points, while the other rows are sized from their content: the box
    // plus 10 above and 10 below.
    double heightForRow(UITableView&, const IndexPath& p) override { return p.row == 2 ? 5 : UITableView::automaticDimension; }
};
}  // namespace

TEST_F(ControlsTest, TableRowsTakeTheirContentsHeightAndReloadOneByOne) {
    auto rows = std::make_shared<SizedRows>();
    auto table = loadedTable(320, rows, "Sized");
    // 30 + 20 = 50 and 50 + 20 = 70, stacked from y 0.
    EXPECT_EQ(table->rectForRow({0, 0}), CGRect(0, 0, 320, 50));
    EXPECT_EQ(table->rectForRow({0, 1}), CGRect(0, 50, 320, 70));
    EXPECT_EQ(table->rectForRow({0, 2}), CGRect(0, 120, 320, 5)) << "a fixed height stays";

    auto second = table->cellForRow({0, 1});
    auto third = table->cellForRow({0, 2});
    rows->heights[0] = 80;
    // {0, 9} lies beyond the three rows. Row 0 reloads and is now 80 + 20 = 100 tall.
    table->reloadRows({{0, 0}, {0, 9}}, UITableViewRowAnimation::automatic);
    EXPECT_EQ(table->rectForRow({0, 0}).size.height, 100);
    EXPECT_EQ(table->rectForRow({0, 1}), CGRect(0, 100, 320, 70)) << "rows below move";
    EXPECT_EQ(table->cellForRow({0, 1}), second) << "other rows keep their cells";
    // 100 + 70 + 5 = 175.
    EXPECT_EQ(table->contentSize.height, 175);
    // The third row's cell moves from 120 to 100 + 70 = 170, animated over 0.3 seconds.
    EXPECT_EQ(third->presentationFrame().origin.y, 120) << "moving over the animation";
    env.advance(0.3);
    EXPECT_EQ(third->presentationFrame().origin.y, 170);
}

TEST_F(ControlsTest, AlertTapRunsTheHandlerAndDismisses) {
    auto root = std::make_shared<UIViewController>();
    auto window = showInWindow(root);
    auto alert = std::make_shared<UIAlertController>("T", "M", UIAlertControllerStyle::actionSheet);
    std::vector<std::string> tapped;
    alert->addAction(std::make_shared<UIAlertAction>("One", UIAlertActionStyle::defaultStyle, [&](UIAlertAction& a) { tapped.push_back(*a.title); }));
    auto next = std::make_shared<UIViewController>();
    alert->addAction(std::make_shared<UIAlertAction>("Two", UIAlertActionStyle::cancel, [&](UIAlertAction& a) {
        tapped.push_back(*a.title);
        root->present(next, true);
    }));
    root->present(alert, true);
    env.advance(0.3);
    // Tapping Two starts the dismissal, and any tap after that is refused.
    EXPECT_TRUE(alert->tapAction("Two"));
    EXPECT_FALSE(alert->tapAction("One"));  // the sheet is already going
    // The handler waits for the sheet to go, so it may present the next screen.
    EXPECT_TRUE(tapped.empty());
    // Once the 0.3-second dismissal ends, the handler runs, and its present succeeds because the
    // alert is no longer presented.
    env.advance(0.3);
    EXPECT_EQ(tapped, std::vector<std::string>{"Two"});
    EXPECT_EQ(root->presentedViewController(), next);
}

namespace {
// One row whose label wraps: pinned inside the content view's edges, so the
// row is as tall as the text's lines at the table's width.
struct WrappingRow : UITableViewDataSource, UITableViewDelegate {
    int numberOfRows(UITableView&, int) override { return 2; }
    std::shared_ptr<UITableViewCell> cellForRow(UITableView& table, const IndexPath& p) override {
        auto cell = table.dequeueReusableCell("Wrapping", p);
        if (cell->contentView()->subviews().empty()) {
            auto label = std::make_shared<UILabel>();
            label->numberOfLines = 0;
            cell->contentView()->addSubview(label);
            // The label is pinned 8 points inside all four edges and has unlimited lines, so its
            // wrapped height sets the row's height.
            for (auto edge : {NSLayoutAttribute::top, NSLayoutAttribute::bottom, NSLayoutAttribute::leading, NSLayoutAttribute::trailing})
                label->constrain(edge, 8, LayoutAnchor::superview());
        }
        auto label = std::dynamic_pointer_cast<UILabel>(cell->contentView()->subviews().front());
        // Row 0's long text wraps into more lines as the table narrows; row 1's short text gives a
        // row to check below it.
        label->setText(p.row == 0 ? "Send the app's requests through a proxy of your own" : "Proxy");
        return cell;
    }
    double heightForRow(UITableView&, const IndexPath&) override { return UITableView::automaticDimension; }
};
}  // namespace

// A table made at one width and shown at another (a window made narrower)
// asks its rows again: the text that wraps into more lines gets a taller row.
TEST_F(ControlsTest, TableRowsSizedByTheirContentFollowTheTablesWidth) {
    auto rows = std::make_shared<WrappingRow>();
    auto table = loadedTable(600, rows, "Wrapping");
    // Laying out at width 600 first records the wide height to compare against.
    table->layoutIfNeeded();
    const double wide = table->rectForRow({0, 0}).height();
    table->setFrame(CGRect(0, 0, 200, 480));
    table->layoutIfNeeded();
    const CGRect narrow = table->rectForRow({0, 0});
    EXPECT_GT(narrow.height(), wide) << "the text wraps into more lines";
    auto label = table->cellForRow({0, 0})->contentView()->subviews().front();
    EXPECT_LE(label->frame().maxY(), narrow.height()) << "the text stays inside its row";
    EXPECT_EQ(table->rectForRow({0, 1}).minY(), narrow.maxY()) << "rows below move down";
    // The content height is the sum of both rows' heights.
    EXPECT_EQ(table->contentSize.height, narrow.height() + table->rectForRow({0, 1}).height());
}

// As on the phone, the keyboard is up with the alert: typing goes to its
// first field at once, and nowhere once the alert has gone.
TEST_F(ControlsTest, AnAlertsFirstFieldTakesTypingWhileItShows) {
    auto root = std::make_shared<UIViewController>();
    auto window = showInWindow(root);
    auto alert = std::make_shared<UIAlertController>("Server", "", UIAlertControllerStyle::alert);
    // The first field starts with text; the second is added empty.
    alert->addTextField([](UITextField& field) { field.setText("10.0.0."); });
    alert->addTextField();
    alert->addAction(std::make_shared<UIAlertAction>("Save", UIAlertActionStyle::defaultStyle));
    root->present(alert, true);
    auto typing = [] { return std::dynamic_pointer_cast<UITextField>(UIResponder::currentFirstResponder()); };
    // Presenting the alert makes its first field first responder at once, before the 0.3-second
    // animation ends.
    ASSERT_EQ(typing(), alert->textFields()[0]) << "from the first frame of the alert";
    typing()->insertText("9");
    env.advance(0.3);
    EXPECT_EQ(alert->textFields()[0]->text(), "10.0.0.9");
    EXPECT_NE(alert->textFields()[0]->borderStyle, UITextBorderStyle::none) << "an empty field shows where to type";

    // Tapping Save takes first responder from the field at once, before the dismissal finishes.
    EXPECT_TRUE(alert->tapAction("Save"));
    EXPECT_EQ(typing(), nullptr) << "a field going away takes no more typing";
    env.advance(0.3);
    EXPECT_FALSE(root->presentedViewController());
}

TEST_F(ControlsTest, OnlyWebAndStoreLinksLeaveTheApp) {
    auto recorder = std::make_shared<RecordingURLOpener>();
    // The recorder takes the application's opener, so calls to open are only recorded here.
    UIApplication::shared().setURLOpener(recorder);
    struct Case {
        std::string text;
        bool valid;
        std::string opened;
    };
    // valid is whether URL::fromString parses the text. Only the http, https and itms-apps links
    // are expected among the opened URLs, and itms-apps is rewritten to https.
    std::vector<Case> cases{
        {"https://example.com/a?b=1", true, "https://example.com/a?b=1"},
        {"http://example.com", true, "http://example.com"},
        {"itms-apps://apps.example.com/app/id1", true, "https://apps.example.com/app/id1"},
        {"file:///etc/passwd", true, ""},
        {"javascript:alert(1)", true, ""},
        {"0", true, ""},
        {"not a url", false, ""},
        {"https://bad%zz", false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        auto url = URL::fromString(c.text);
        EXPECT_EQ(url.has_value(), c.valid) << c.text;
        // Every URL that parses is offered to open, so the recorder's list shows which ones the
        // application passed on.
        if (url) UIApplication::shared().open(*url);
    }
    std::vector<std::string> opened;
    for (auto& u : recorder->opened()) opened.push_back(u.absoluteString());
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.com/a?b=1", "http://example.com", "https://apps.example.com/app/id1"}));
}
