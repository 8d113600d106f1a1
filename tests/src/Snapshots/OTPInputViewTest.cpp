/*
 * Drives the one-time code row the way a person does, with hit-tested taps, typed keys, the delete
 * key, a paste and an autofill. Each test checks the digits shown, which field has the focus and
 * what the delegate heard. build puts a fresh row with the given number of digits in a window and
 * wires the HeardCodes listener to it. The table test rebuilds the row and clears what was heard
 * for every case, and drops the focus after each one. Other tests cover the fields' keyboard and
 * content types, building the fields a second time, a one-digit row and the border reset when
 * editing begins.
 */
#include <gtest/gtest.h>

#include "App/AppThemeManager.h"
#include "Auth/OTPInputView.h"
#include "ShellScreenTest.h"
#include "appcontrol/AppControlTarget.h"
#include "foundation/StandardOutput.h"
#include "uikit/UIPasteboard.h"

namespace {
// What the code entry screen would hear.
struct HeardCodes : OTPViewDelegate {
    // Every callback in order, with "incomplete" standing for otpIncomplete, so a table can
    // compare a single list.
    std::vector<std::string> heard;
    int editingBegan = 0;
    void otpEntered(const std::string& code) override { heard.push_back(code); }
    void otpIncomplete() override { heard.push_back("incomplete"); }
    void otpEditingBegan() override { ++editingBegan; }
};
}  // namespace

// The code row in a window, driven as a person does: taps on a field,
// keys typed into whichever field has the focus, the delete key, a paste.
class OTPInputViewTest : public ShellScreenTest {
protected:
    void SetUp() override {
        StandardOutput::beginCapture();
        use(light);
        build(4);
    }
    void TearDown() override {
        // The focus is released so that no field stays first responder after the test.
        if (auto focused = UIResponder::currentFirstResponder()) focused->resignFirstResponder();
        StandardOutput::endCapture();
    }

    void build(int digits) {
        auto screen = std::make_shared<UIViewController>();
        row = std::make_shared<OTPInputView>(CGRect(20, 200, 300, 60));
        row->accessibilityIdentifier = "code";
        row->maximumDigits = digits;
        screen->view()->addSubview(row);
        // Called by hand, after maximumDigits is set, because the row is built in code.
        row->awakeFromNib();
        row->setDelegateOTP(listener);
        show(screen);
    }

    struct Step {
        // tag picks the field: field n has the identifier "codeField" followed by n, counting from
        // 1.
        enum Kind { tap, type, deleteKey, paste, autofill } kind;
        int tag = 0;
        std::string text = "";
    };
    void run(const Step& step) {
        const std::string field = "codeField" + std::to_string(step.tag);
        switch (step.kind) {
            case Step::tap: ASSERT_EQ(finger.tap(field), std::nullopt) << field; break;
            case Step::type: ASSERT_TRUE(finger.type(field, step.text)) << field; break;
            // The delete key acts on whichever field has the focus and ignores tag.
            case Step::deleteKey: focused()->deleteBackward(); break;
            case Step::paste:
                UIPasteboard::general().string = step.text;
                // The tap gives the named field the focus, and the paste then runs on that field.
                ASSERT_EQ(finger.tap(field), std::nullopt);
                // The row applies the change itself and refuses the field's own.
                focused()->paste();
                break;
            case Step::autofill: {
                // The keyboard's suggestion lands in the first field as one text.
                auto first = row->fields().front();
                first->setText(step.text);
                // Setting the text alone sends nothing, so the editing-changed action is sent by
                // hand for the row to react as it would to typing.
                first->sendActions(UIControlEventEditingChanged);
                break;
            }
        }
    }
    // Fails the test and returns null when the first responder is not a text field.
    static std::shared_ptr<UITextField> focused() {
        auto field = std::dynamic_pointer_cast<UITextField>(UIResponder::currentFirstResponder());
        EXPECT_TRUE(field) << "no field has the focus";
        return field;
    }
    // The fields' characters, "." for an empty one.
    std::string shown() const {
        std::string text;
        for (const auto& field : row->fields()) text += field->text().empty() ? "." : field->text();
        return text;
    }
    int focusedTag() const {
        for (const auto& field : row->fields())
            if (field->isFirstResponder()) return field->tag();
        // 0 means no field has the focus, which is the focus value a case uses for a lowered
        // keyboard.
        return 0;
    }

    std::shared_ptr<HeardCodes> listener = std::make_shared<HeardCodes>();
    std::shared_ptr<OTPInputView> row;
    AppControlTarget finger{[] {}};
};

TEST_F(OTPInputViewTest, TypingDeletingPastingAndAutofill) {
    using S = Step;
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::string fields;
        int focus;  // 0: the keyboard is down
        std::vector<std::string> heard;
    };
    // For example, typing "48", tapping field 4 and typing "1" shows "48.1" and reports incomplete
    // because one field is still empty. A paste of "9051" into field 3 fills the row from field 1.
    const Case cases[] = {
        {"four digits typed move the focus on, then report the code", {{S::type, 1, "4821"}}, "4821", 0, {"4821"}},
        {"a fifth key finds the keyboard down", {{S::type, 1, "48215"}}, "4821", 0, {"4821"}},
        {"the last field typed while one is empty", {{S::type, 1, "48"}, {S::tap, 4}, {S::type, 4, "1"}}, "48.1", 0, {"incomplete"}},
        {"a changed middle digit reports nothing",
         {{S::type, 1, "4821"}, {S::tap, 2}, {S::type, 2, "7"}},
         "4721",
         3,
         {"4821"}},
        {"delete clears a digit and keeps the focus", {{S::type, 1, "48"}, {S::tap, 2}, {S::deleteKey}}, "4...", 2, {}},
        {"delete in an empty field moves back without clearing", {{S::type, 1, "48"}, {S::deleteKey}}, "48..", 2, {}},
        {"delete in the empty first field does nothing", {{S::tap, 1}, {S::deleteKey}}, "....", 1, {}},
        {"a whole code pasted in any field spreads from the first", {{S::paste, 3, "9051"}}, "9051", 0, {"9051"}},
        {"a short paste enters nothing", {{S::paste, 2, "90"}}, "....", 0, {}},
        {"a long paste enters nothing", {{S::paste, 2, "90517"}}, "....", 0, {}},
        {"an auto-filled code spreads and reports nothing", {{S::tap, 1}, {S::autofill, 1, "3344"}}, "3344", 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        listener->heard.clear();
        build(4);
        for (const auto& step : c.steps) run(step);
        EXPECT_EQ(shown(), c.fields);
        EXPECT_EQ(focusedTag(), c.focus);
        EXPECT_EQ(listener->heard, c.heard);
        if (auto focus = UIResponder::currentFirstResponder()) focus->resignFirstResponder();
    }
}

TEST_F(OTPInputViewTest, FieldsKeyboardsAndContentTypes) {
    const auto& fields = row->fields();
    ASSERT_EQ(fields.size(), 4u);
    for (const auto& field : fields) {
        SCOPED_TRACE(field->tag());
        // Only the first field offers the one-time-code suggestion.
        EXPECT_EQ(field->textContentType, field->tag() == 1 ? UITextContentType::oneTimeCode : UITextContentType::creditCardNumber);
        EXPECT_EQ(field->keyboardType, UIKeyboardType::numberPad);
        EXPECT_TRUE(field->inputAccessoryView);
        EXPECT_EQ(field->placeholder, "0");
    }
    // From the first collection on, the fields offer the decimal pad.
    finger.type("codeField1", "4821");
    for (const auto& field : fields) EXPECT_EQ(field->keyboardType, UIKeyboardType::decimalPad);

    // Built again (a layout that loads it twice): one row, not two.
    row->setupFields();
    EXPECT_EQ(row->subviews().size(), 1u);
    EXPECT_EQ(row->fields().size(), 4u);
}

TEST_F(OTPInputViewTest, OneDigitTakesTheSingleCharacterPath) {
    build(1);
    ASSERT_EQ(row->fields().size(), 1u);
    finger.type("codeField1", "7");
    // With one digit, typing "7" reports the code at once and takes the focus away.
    EXPECT_EQ(listener->heard, std::vector<std::string>{"7"});
    EXPECT_EQ(focusedTag(), 0);
}

// Beginning to edit tells the delegate and gives every field the frame of the
// interface style in force, which clears a red error frame.
TEST_F(OTPInputViewTest, EditingBeginsWithTheNormalFrame) {
    // Every field gets the red border first, so that the reset to the normal colour can be seen.
    const auto red = UIColor::named("RedProject")->cgColor();
    for (const auto& field : row->fields()) field->layer().borderColor = red;
    ASSERT_EQ(finger.tap("codeField2"), std::nullopt);
    EXPECT_EQ(listener->editingBegan, 1);
    const auto normal = UIColor::named("borderLight")->cgColor();
    for (const auto& field : row->fields()) {
        EXPECT_EQ(field->layer().borderColor, normal);
        EXPECT_DOUBLE_EQ(field->layer().cornerRadius, 8);
    }
}
