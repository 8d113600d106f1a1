/*
 * Checks the one-time-code row model without any view. A table of cases feeds type, backspace,
 * auto-fill and begin steps into OTPInputModel. Each case then compares the focus effect of every
 * step, all field texts joined with "|", and what a recording delegate heard. The model reports a
 * complete code through otpEntered, a gap through otpIncomplete and the start of editing through
 * otpEditingBegan. shown and fields turn its state into short strings, so each case fits in one
 * table row.
 */
#include <gtest/gtest.h>

#include "Auth/OTPInputModel.h"

namespace {

// Records each delegate call as a string, in call order.
class Listener final : public OTPViewDelegate {
public:
    void otpEntered(const std::string& code) override { heard.push_back("entered " + code); }
    void otpIncomplete() override { heard.push_back("incomplete"); }
    void otpEditingBegan() override { heard.push_back("began"); }
    std::vector<std::string> heard;
};

// tag is the 1-based field; auto-fill always aims at field 1, and begin ignores both tag and text.
struct Step {
    enum Kind { type, backspace, autofill, begin } kind;
    int tag = 0;
    std::string text;
};

// What a step did to the focus: "->N" moves it, "end" closes the keyboard,
// "-" leaves it.
std::string shown(const OTPInputModel::Effect& effect) {
    if (effect.focus) return "->" + std::to_string(*effect.focus);
    return effect.endEditing ? "end" : "-";
}

std::string fields(const OTPInputModel& model) {
    std::string out;
    // Empty fields leave empty slots between the bars, so "1|||4" means fields 2 and 3 are empty.
    for (int tag = 1; tag <= model.maximumDigits(); ++tag) out += (tag > 1 ? "|" : "") + model.text(tag);
    return out;
}

Step type(int tag, std::string text) { return {Step::type, tag, std::move(text)}; }
Step backspace(int tag) { return {Step::backspace, tag, ""}; }
Step autofill(std::string text) { return {Step::autofill, 1, std::move(text)}; }

TEST(OTPInputModelTest, Behaviour) {
    struct Case {
        const char* name;
        int digits;
        std::vector<Step> steps;
        std::vector<std::string> effects;  // one per type or backspace step
        std::string fields;
        std::vector<std::string> heard;
    };
    // Typing "" into a field is how a backspace arrives through change. A paste of exactly the
    // row's length fills every field from the first; any other length closes the keyboard and
    // leaves all fields empty. Trace for "a changed middle digit": after 1234 is entered, typing 9
    // in field 2 moves focus to 3, and the listener still holds only the first report.
    const Case cases[] = {
        {"typing moves forward and the last digit reports the code", 4,
         {type(1, "1"), type(2, "2"), type(3, "3"), type(4, "4")}, {"->2", "->3", "->4", "end"}, "1|2|3|4", {"entered 1234"}},
        {"the last field typed while one is empty reports it incomplete", 4, {type(1, "1"), type(4, "4")}, {"->2", "end"},
         "1|||4", {"incomplete"}},
        {"a changed middle digit reports nothing", 4,
         {type(1, "1"), type(2, "2"), type(3, "3"), type(4, "4"), type(2, "9")}, {"->2", "->3", "->4", "end", "->3"},
         "1|9|3|4", {"entered 1234"}},
        {"a whole code pasted into any field spreads from the first", 4, {type(3, "5678")}, {"end"}, "5|6|7|8",
         {"entered 5678"}},
        {"a short paste enters nothing", 4, {type(1, "12")}, {"end"}, "|||", {}},
        {"a long paste enters nothing", 4, {type(2, "12345")}, {"end"}, "|||", {}},
        {"backspace on a digit clears it and keeps the focus", 4, {type(1, "1"), type(2, "2"), type(2, "")},
         {"->2", "->3", "-"}, "1|||", {}},
        {"backspace on an empty field moves back without clearing", 4, {type(1, "1"), type(2, "")}, {"->2", "->1"}, "1|||",
         {}},
        {"the key's own backspace on an empty field moves back", 4, {backspace(3)}, {"->2"}, "|||", {}},
        {"backspace in the empty first field does nothing", 4, {backspace(1)}, {"-"}, "|||", {}},
        {"an auto-filled code spreads without a report", 4, {autofill("4321")}, {}, "4|3|2|1", {}},
        {"an auto-fill of another length is left alone", 4, {autofill("43")}, {}, "|||", {}},
        {"a single-field row reports its one digit", 1, {type(1, "7")}, {"end"}, "7", {"entered 7"}},
        {"a character is a code point, not a byte", 4, {type(1, "\xd9\xa3"), type(2, "\xd9\xa1\xd9\xa2\xd9\xa3\xd9\xa4")},
         {"->2", "end"}, "\xd9\xa1|\xd9\xa2|\xd9\xa3|\xd9\xa4", {"entered \xd9\xa1\xd9\xa2\xd9\xa3\xd9\xa4"}},
        {"a character is what a person sees, however many code points make it", 4,
         {type(1, "\U0001F44D\U0001F3FD"), type(2, "\u0628\u0650"), type(2, "")}, {"->2", "->3", "-"}, "\U0001F44D\U0001F3FD|||", {}},
        {"a pasted code of such characters spreads one to a field", 4, {type(3, "1\u2764\uFE0F3\U0001F1E9\U0001F1EA")}, {"end"},
         "1|\u2764\uFE0F|3|\U0001F1E9\U0001F1EA", {"entered 1\u2764\uFE0F3\U0001F1E9\U0001F1EA"}},
        {"editing reports its start", 4, {{Step::begin, 0, ""}}, {}, "|||", {"began"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OTPInputModel model(c.digits);
        // The test owns the listener, so it outlives the model for the whole case.
        auto listener = std::make_shared<Listener>();
        model.delegate = listener;
        std::vector<std::string> effects;
        for (const auto& step : c.steps) {
            switch (step.kind) {
                // change and deleteBackward return an Effect; firstFieldChanged and editingBegan
                // return none, so only type and backspace steps add effects.
                case Step::type: effects.push_back(shown(model.change(step.tag, step.text))); break;
                case Step::backspace: effects.push_back(shown(model.deleteBackward(step.tag))); break;
                case Step::autofill: model.firstFieldChanged(step.text); break;
                case Step::begin: model.editingBegan(); break;
            }
        }
        EXPECT_EQ(effects, c.effects);
        EXPECT_EQ(fields(model), c.fields);
        EXPECT_EQ(listener->heard, c.heard);
    }
}

// With no delegate set, one digit leaves the normal pad, while a four-character paste into field 2
// fills the default four fields, returns no focus with endEditing, and switches to the decimal
// pad. A digit count of 0 is raised to 1.
TEST(OTPInputModelTest, CollectingSwitchesToTheDecimalPadEvenWithoutADelegate) {
    OTPInputModel model;
    model.change(1, "1");
    EXPECT_FALSE(model.usesDecimalPad());
    EXPECT_EQ(model.change(2, "2345"), (OTPInputModel::Effect{std::nullopt, true}));
    EXPECT_TRUE(model.usesDecimalPad());
    EXPECT_EQ(fields(model), "2|3|4|5");
    EXPECT_EQ(OTPInputModel(0).maximumDigits(), 1);
}

}  // namespace
