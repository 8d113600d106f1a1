#include <gtest/gtest.h>

#include "RenderTestSupport.h"
#include "render/FontLibrary.h"
#include "render/TextMeasurement.h"
#include "render/ViewRenderer.h"
#include "support/TestEnvironment.h"
#include "uikit/UIButton.h"
#include "uikit/UILabel.h"
#include "uikit/UIScreen.h"
#include "uikit/UITextField.h"
#include "uikit/UITextView.h"

namespace {
constexpr double kScale = 2;
const CGRect kLabelFrame(20, 10, 260, 40);

// A transparent root holding one label; the label's ink is all there is.
struct LabelScene {
    std::shared_ptr<UIView> root = std::make_shared<UIView>(CGRect(0, 0, 300, 60));
    std::shared_ptr<UILabel> label = std::make_shared<UILabel>(kLabelFrame);
    LabelScene(const std::string& text, NSTextAlignment alignment, bool rtl) {
        label->setText(text);
        label->font = UIFont("Roboto-Regular", 17);
        label->textAlignment = alignment;
        if (rtl) root->setSemanticContentAttribute(UISemanticContentAttribute::forceRightToLeft);
        root->addSubview(label);
    }
    CGRect ink() const { return inkBounds(ViewRenderer(kScale).render(*root), kScale, isInk); }
};

long inkCount(const RenderedImage& image) {
    long n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += isInk(image.pixel(x, y));
    return n;
}
}  // namespace

class TextRenderingTest : public CorvelTest {
protected:
    TextRenderingTest() { UIScreen::main().reset(); }
};

TEST_F(TextRenderingTest, TheOwnFontsAreInUse) { EXPECT_TRUE(FontLibrary::shared().usesOwnFonts()); }

TEST_F(TextRenderingTest, LabelTextSitsInsideTheFrameOnTheAlignedSide) {
    enum Side { leading, middle, trailing };
    struct Case {
        const char* text;
        NSTextAlignment alignment;
        bool rtl;
        Side side;
    };
    const Case cases[] = {
        {"Connect", NSTextAlignment::natural, false, leading},
        {"Connect", NSTextAlignment::left, false, leading},
        {"Connect", NSTextAlignment::center, false, middle},
        {"Connect", NSTextAlignment::right, false, trailing},
        // Natural follows the layout direction; left and right stay absolute.
        {"Connect", NSTextAlignment::natural, true, trailing},
        {"Connect", NSTextAlignment::left, true, leading},
        {"اتصال امن", NSTextAlignment::natural, true, trailing},
        {"اتصال امن", NSTextAlignment::natural, false, leading},
        {"اتصال امن", NSTextAlignment::left, true, leading},
        {"اتصال امن", NSTextAlignment::right, false, trailing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " alignment " + alignmentText(c.alignment) + (c.rtl ? " rtl" : " ltr"));
        const CGRect ink = LabelScene(c.text, c.alignment, c.rtl).ink();
        ASSERT_GT(ink.width(), 20);
        EXPECT_TRUE(contains(kLabelFrame, ink)) << rectText(ink);
        // Vertically centred, as a label sets its text.
        EXPECT_NEAR(ink.midY(), kLabelFrame.midY(), 4);
        switch (c.side) {
            case leading: EXPECT_LT(ink.minX() - kLabelFrame.minX(), 3); break;
            case trailing: EXPECT_LT(kLabelFrame.maxX() - ink.maxX(), 3); break;
            case middle: EXPECT_NEAR(ink.midX(), kLabelFrame.midX(), 2); break;
        }
    }
}

TEST_F(TextRenderingTest, PersianRunsRightToLeft) {
    // Right aligned, the first word of the sentence is drawn at the right end.
    const CGRect sentence = LabelScene("سلام دنیا", NSTextAlignment::right, true).ink();
    const CGRect firstWord = LabelScene("سلام", NSTextAlignment::right, true).ink();
    EXPECT_NEAR(firstWord.maxX(), sentence.maxX(), 1);
    EXPECT_GT(firstWord.minX(), sentence.minX() + 20);
    // A Latin sentence puts its first word at the left.
    const CGRect latin = LabelScene("hello world", NSTextAlignment::left, false).ink();
    const CGRect hello = LabelScene("hello", NSTextAlignment::left, false).ink();
    EXPECT_NEAR(hello.minX(), latin.minX(), 1);
    EXPECT_LT(hello.maxX(), latin.maxX() - 20);
}

TEST_F(TextRenderingTest, HeavierFontNamesDrawHeavierText) {
    long previous = 0;
    for (const char* name : {"Roboto-Regular", "Roboto-Medium", "Roboto-Bold", "Roboto-Black"}) {
        LabelScene scene("Corvel VPN", NSTextAlignment::left, false);
        scene.label->font = UIFont(name, 17);
        const long ink = inkCount(ViewRenderer(kScale).render(*scene.root));
        EXPECT_GT(ink, previous) << name;
        previous = ink;
    }
}

TEST_F(TextRenderingTest, LineCountLimitsWrapping) {
    const std::string text = "Pick a location and swipe to connect; swipe back to end the tunnel.";
    LabelScene wrapped(text, NSTextAlignment::left, false);
    wrapped.label->setFrame(CGRect(20, 0, 120, 60));
    wrapped.label->numberOfLines = 0;
    LabelScene single(text, NSTextAlignment::left, false);
    single.label->setFrame(CGRect(20, 0, 120, 60));

    const CGRect many = wrapped.ink();
    const CGRect one = single.ink();
    EXPECT_GT(many.height(), 2.5 * one.height());
    EXPECT_LE(one.maxX(), 140);  // cut with an ellipsis, not running over
}

TEST_F(TextRenderingTest, ButtonTitleAndFieldPlaceholderSitInTheirRects) {
    auto root = std::make_shared<UIView>(CGRect(0, 0, 300, 120));
    auto button = std::make_shared<UIButton>(CGRect(0, 0, 300, 50));
    button->setTitle("Send");
    button->setTitleColor(UIColor::black());
    auto field = std::make_shared<UITextField>(CGRect(0, 60, 300, 50));
    field->placeholder = "E-mail";
    field->leftView = std::make_shared<UIView>(CGRect(0, 0, 40, 50));
    field->leftViewMode = UITextFieldViewMode::always;
    root->addSubview(button);
    root->addSubview(field);

    const auto image = ViewRenderer(kScale).render(*root);
    // The title is black; the placeholder the system's translucent blue-grey.
    const CGRect title = inkBounds(image, kScale, [](const Pixel& p) { return isInk(p) && p.blue < 30; });
    EXPECT_NEAR(title.midX(), 150, 2);  // buttons centre their title
    EXPECT_TRUE(contains(CGRect(0, 0, 300, 50), title)) << rectText(title);
    const CGRect placeholder = inkBounds(image, kScale, [](const Pixel& p) { return p.alpha > 20 && p.blue > 50; });
    EXPECT_TRUE(contains(CGRect(40, 60, 260, 50), placeholder)) << rectText(placeholder);
    EXPECT_LT(placeholder.minX(), 44);
}

// A text wider than its field: while editing, the end (where typing goes)
// shows and the start is cut; unfocused, the start shows as before. Either way
// nothing is drawn outside the field.
TEST_F(TextRenderingTest, AFieldBeingEditedShowsTheEndOfALongText) {
    struct Case {
        const char* name;
        std::string text;
    };
    const std::vector<Case> cases{{"left to right", "proxy-server-number-seven.corvel.example.org:"},
                                  {"right to left", "سرور پروکسی شماره هفت در شهر آمستردام برای آزمایش "}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto picture = [&](const std::string& end, bool editing) {
            auto root = std::make_shared<UIView>(CGRect(0, 0, 220, 40));
            auto field = std::make_shared<UITextField>(CGRect(10, 0, 200, 40));
            field->setText(c.text + end);
            root->addSubview(field);
            if (editing) field->becomeFirstResponder();
            auto image = ViewRenderer(kScale).render(*root);
            field->resignFirstResponder();
            return image;
        };
        EXPECT_FALSE(samePixels(picture("XYZ", true), picture("ABC", true))) << "what is typed shows";
        EXPECT_TRUE(samePixels(picture("XYZ", false), picture("ABC", false))) << "unfocused, the start shows";
        const CGRect ink = inkBounds(picture("XYZ", true), kScale, isInk);
        EXPECT_TRUE(contains(CGRect(10, 0, 200, 40), ink)) << rectText(ink);
        EXPECT_GT(ink.width(), 190) << "the line fills the field";
    }
}

// A text view shows the part of its text its offset scrolls to: typed into,
// its end, the rows of a view of the same text never scrolled moved up by
// the offset; scrolled back, its start, as that view shows it.
TEST_F(TextRenderingTest, ATextViewShowsThePartOfItsTextItsOffsetScrollsTo) {
    installTextMeasurement();
    struct Case {
        const char* name;
        std::string line;
        bool rtl;
        int lines;  // a few more than the box holds (the Persian font's lines are taller)
    };
    const std::vector<Case> cases{{"left to right", "Line of the message", false, 12},
                                  {"right to left", "\u062E\u0637\u06CC \u0627\u0632 \u067E\u06CC\u0627\u0645", true, 6}};
    const CGRect frame(10, 10, 300, 150);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string lines;
        for (int i = 0; i < c.lines; ++i) lines += c.line + "\n";
        struct Scene {
            std::shared_ptr<UIView> root = std::make_shared<UIView>(CGRect(0, 0, 320, 170));
            std::shared_ptr<UITextView> box;
        };
        // The text set, then end typed as the keyboard types.
        auto scene = [&](const std::string& text, const std::string& end) {
            Scene made;
            if (c.rtl) made.root->setSemanticContentAttribute(UISemanticContentAttribute::forceRightToLeft);
            made.box = std::make_shared<UITextView>(frame);
            made.box->font = UIFont("Roboto-Regular", 16);
            made.box->textContainerInset = UIEdgeInsets{14, 16, 16, 16};
            made.root->addSubview(made.box);
            made.root->layoutIfNeeded();
            made.box->setText(text);
            if (!end.empty()) made.box->insertText(end);
            return made;
        };
        const auto render = [](const Scene& s) { return ViewRenderer(kScale).render(*s.root); };
        const Scene typed = scene(lines, "END"), still = scene(lines + "END", "");
        EXPECT_FALSE(samePixels(render(typed), render(scene(lines, "ABC")))) << "what is typed shows";
        const double offset = typed.box->contentOffset().y;
        ASSERT_GT(offset, 40);
        ASSERT_LT(offset, frame.height() - 20) << "too little of the text shows both scrolled and not";
        EXPECT_EQ(typed.box->contentSize.height - frame.height(), offset) << "the end of the content is in view";

        const auto shown = render(typed), start = render(still);
        const CGRect ink = inkBounds(shown, kScale, isInk);
        EXPECT_TRUE(contains(frame, ink)) << rectText(ink);
        long differing = 0;
        const int top = int(frame.minY() * kScale), shift = int(offset * kScale), rows = int((frame.height() - offset) * kScale);
        for (int y = top; y < top + rows; ++y)
            for (int x = int(frame.minX() * kScale); x < int(frame.maxX() * kScale); ++x)
                differing += shown.pixel(x, y) != start.pixel(x, y + shift);
        EXPECT_EQ(differing, 0) << "the rows shown are the text's rows at the offset";

        typed.box->setContentOffset(CGPoint{0, 0});
        EXPECT_TRUE(samePixels(render(typed), start)) << "scrolled back, the start shows";
    }
}

// Layout measures text as it is drawn: a label sized by its text (pinned at
// one edge only) holds its ink snugly, a wide word or a narrow one alike.
TEST_F(TextRenderingTest, ALabelSizedByItsTextFitsItsInk) {
    installTextMeasurement();
    for (const char* text : {"Mmmmmmmm WWW", "iiiiiiii lll", "اتصال برقرار شد"}) {
        SCOPED_TRACE(text);
        LabelScene scene(text, NSTextAlignment::natural, false);
        scene.label->constrain(NSLayoutAttribute::leading, 20, LayoutAnchor::superview());
        scene.label->constrain(NSLayoutAttribute::top, 10, LayoutAnchor::superview());
        const CGRect ink = scene.ink();
        const CGRect frame = scene.label->frame();
        EXPECT_TRUE(contains(frame, ink)) << rectText(frame) << " holds " << rectText(ink);
        EXPECT_LT(frame.width() - ink.width(), 6) << rectText(frame) << " around " << rectText(ink);
    }
}

// Emoji typed into a field or sent in a location's name were drawn as boxes
// holding their code in the text's colour: they are drawn from the colour
// emoji font, at the text's size, in a label and in a field alike.
TEST_F(TextRenderingTest, EmojiAreDrawnInColourAtTheTextsSize) {
    const UIColor blue = UIColor::rgba(0, 0, 1);
    const auto isBlue = [](const Pixel& p) { return p.alpha > 64 && p.blue > 150 && p.red < 80 && p.green < 80; };
    // Yellow and skin tones: what the boxes never are.
    const auto isWarm = [](const Pixel& p) { return p.alpha > 200 && p.red > 180 && p.green > 90 && p.blue < 120; };
    // A smile, and a thumb up with a skin tone.
    const std::string emoji = "\xF0\x9F\x98\x80\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";
    for (bool field : {false, true}) {
        SCOPED_TRACE(field ? "field" : "label");
        auto root = std::make_shared<UIView>(CGRect(0, 0, 300, 60));
        const CGRect frame(20, 10, 260, 40);
        if (field) {
            auto entry = std::make_shared<UITextField>(frame);
            entry->font = UIFont("Roboto-Regular", 17);
            entry->textColor = blue;
            entry->setText(emoji);
            root->addSubview(entry);
        } else {
            LabelScene scene(emoji, NSTextAlignment::left, false);
            scene.label->textColor = blue;
            root = scene.root;
        }
        const auto image = ViewRenderer(kScale).render(*root);
        const CGRect warm = inkBounds(image, kScale, isWarm);
        EXPECT_GT(warm.width(), 20) << "no colour drawn";
        EXPECT_EQ(inkBounds(image, kScale, isBlue).width(), 0) << "a box in the text's colour";
        // At the text's size, not the font's bitmaps' own.
        const CGRect ink = inkBounds(image, kScale, isInk);
        EXPECT_TRUE(contains(frame, ink)) << rectText(ink);
        EXPECT_LT(ink.height(), 24) << rectText(ink);
    }
}
