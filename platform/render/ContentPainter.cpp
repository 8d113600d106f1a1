/*
 * Paints the content of a single view into the cairo context cr_, in the view's bounds
 * coordinates. draw picks a painter by trying the toolkit types in a fixed order; a view of no
 * listed type is asked of AnimationFrames for an animation frame. Text goes through text_, images
 * through images_, and animations through animations_. Colours are resolved against the trait
 * collection of the view that shows them, so light and dark styles differ. Controls whose parts
 * are not views in the tree, such as a button's title and image, are laid out here from the
 * control's own rects.
 */
#include "render/ContentPainter.h"

#include <cmath>
#include <numbers>
#include <variant>

#include <cairo.h>

#include "render/AnimationFrames.h"
#include "render/RoundedRect.h"
#include "uikit/UIButton.h"
#include "uikit/UIImageView.h"
#include "uikit/UIBarButtonItem.h"
#include "uikit/UILabel.h"
#include "uikit/UINavigationBar.h"
#include "uikit/UINavigationItem.h"
#include "uikit/UIPageControl.h"
#include "uikit/UISwitch.h"
#include "uikit/UITabBar.h"
#include "uikit/UITableView.h"
#include "uikit/UITextField.h"
#include "uikit/UITextView.h"

namespace {
// Attributed text wins over plain text; with neither, an empty string is drawn.
AttributedString textOf(const UILabel& label) {
    if (label.attributedText()) return *label.attributedText();
    return AttributedString(label.text().value_or(""));
}

// Colour and direction come from host, so a button's title follows the button's style and layout
// direction.
TextStyle styleOf(const UILabel& label, const UIView& host) {
    TextStyle style;
    style.font = label.font;
    style.color = ContentPainter::resolve(label.textColor, host);
    style.alignment = label.textAlignment;
    style.numberOfLines = label.numberOfLines;
    style.lineHeightMultiple = label.lineHeightMultiple;
    style.direction = host.effectiveUserInterfaceLayoutDirection();
    return style;
}

bool isRTL(const UIView& view) { return view.effectiveUserInterfaceLayoutDirection() == UIUserInterfaceLayoutDirection::rightToLeft; }

void setColor(cairo_t* cr, const RGBA& c) { cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha); }
}  // namespace

// Picks the light or dark value according to the view's user interface style.
RGBA ContentPainter::resolve(const UIColor& color, const UIView& view) { return color.resolved(view.traitCollection().userInterfaceStyle); }

// A presentation value is used only when it holds an RGBA; otherwise the view's own colour is
// used, or none when the view has no background.
std::optional<RGBA> ContentPainter::backgroundOf(const UIView& view) {
    // A running colour animation shows its current value.
    if (auto value = view.layer().presentationValue("backgroundColor"))
        if (auto color = std::get_if<RGBA>(&*value)) return *color;
    if (!view.backgroundColor()) return std::nullopt;
    return resolve(*view.backgroundColor(), view);
}

// The first matching type wins, in this order; anything unmatched falls through to drawAnimation.
void ContentPainter::draw(const UIView& view) {
    if (auto label = dynamic_cast<const UILabel*>(&view)) drawLabel(*label);
    else if (auto button = dynamic_cast<const UIButton*>(&view)) drawButton(*button);
    else if (auto field = dynamic_cast<const UITextField*>(&view)) drawTextField(*field);
    else if (auto textView = dynamic_cast<const UITextView*>(&view)) drawTextView(*textView);
    else if (auto image = dynamic_cast<const UIImageView*>(&view)) drawImageView(*image);
    else if (auto control = dynamic_cast<const UISwitch*>(&view)) drawSwitch(*control);
    else if (auto bar = dynamic_cast<const UITabBar*>(&view)) drawTabBar(*bar);
    else if (auto bar = dynamic_cast<const UINavigationBar*>(&view)) drawNavigationBar(*bar);
    else if (auto cell = dynamic_cast<const UITableViewCell*>(&view)) drawSeparator(*cell);
    else if (auto dots = dynamic_cast<const UIPageControl*>(&view)) drawPageControl(*dots);
    else drawAnimation(view);
}

void ContentPainter::drawLabel(const UILabel& label) { text_.draw(textOf(label), styleOf(label, label), label.bounds()); }

void ContentPainter::drawButton(const UIButton& button) {
    // The title label and image view belong to the button, not to the tree.
    const UILabel& title = button.titleLabel();
    const CGRect content = insetRect(button.bounds(), button.contentEdgeInsets);
    TextStyle style = styleOf(title, button);
    // Natural alignment becomes centre for a button title; an explicit alignment is kept.
    if (style.alignment == TextAlignment::natural) style.alignment = TextAlignment::center;
    const auto image = button.imageView().image;
    // Without an image, the title simply fills titleRect.
    if (!image) {
        text_.draw(textOf(title), style, button.titleRect());
        return;
    }
    const CGSize imageSize = image->size();
    const auto [shape, currentColor] = tintOf(button, *image);
    const AttributedString text = textOf(title);
    // The text is measured in the width left after the image. Example: a titleRect 120 wide with a
    // 20-wide image leaves 100; the max keeps this at zero or more.
    const CGSize textSize = text_.measure(text, style, std::max(0.0, button.titleRect().width() - imageSize.width));
    const double total = imageSize.width + textSize.width;
    // Image and text are centred as one group. Example: midX 100, image 20, text 60 gives x 60;
    // left to right, the image is at 60 and the text at 80; right to left, the text is at 60 and
    // the image at 120.
    double x = content.midX() - total / 2;
    double imageX = isRTL(button) ? x + textSize.width : x;
    double textX = isRTL(button) ? x : x + imageSize.width;
    images_.draw(*image, insetRect(CGRect(imageX, content.midY() - imageSize.height / 2, imageSize.width, imageSize.height),
                                   button.imageEdgeInsets),
                 UIViewContentMode::scaleAspectFit, shape, currentColor);
    // Empty text is skipped, so only the image shows.
    if (!text.string().empty()) text_.draw(text, style, CGRect(textX, content.minY(), textSize.width + 1, content.height()));
}

void ContentPainter::drawTextField(const UITextField& field) {
    const CGRect bounds = field.bounds();
    switch (field.borderStyle) {
        case UITextBorderStyle::roundedRect:
            // The outline is inset by half its line width (0.25 for 0.5, and 0.5 for 1 below), so
            // the stroke lies inside the bounds.
            roundedRect(cr_, CGRect(0.25, 0.25, bounds.width() - 0.5, bounds.height() - 0.5), 5);
            setColor(cr_, RGBA{0.8, 0.8, 0.8, 1});
            cairo_set_line_width(cr_, 0.5);
            cairo_stroke(cr_);
            break;
        case UITextBorderStyle::line:
        case UITextBorderStyle::bezel:
            cairo_rectangle(cr_, 0.5, 0.5, bounds.width() - 1, bounds.height() - 1);
            setColor(cr_, RGBA{0, 0, 0, 1});
            cairo_set_line_width(cr_, 1);
            cairo_stroke(cr_);
            break;
        case UITextBorderStyle::none: break;
    }

    TextStyle style;
    style.font = field.font;
    style.alignment = field.textAlignment;
    style.numberOfLines = 1;
    style.direction = field.effectiveUserInterfaceLayoutDirection();
    AttributedString text;
    CGRect rect;
    if (!field.text().empty()) {
        std::string shown = field.text();
        if (field.isSecureTextEntry) {
            shown.clear();
            // One bullet for each unit that field.length() counts, replacing the actual text.
            for (size_t i = 0; i < field.length(); ++i) shown += "\u2022";
        }
        text = AttributedString(shown);
        style.color = resolve(field.textColor.value_or(UIColor::label()), field);
        // An editing field lays its text in editingRect, and an idle one in textRect.
        rect = field.isEditing() ? field.editingRect(bounds) : field.textRect(bounds);
    } else {
        // An attributed placeholder wins over the plain one, which defaults to empty.
        text = field.attributedPlaceholder ? *field.attributedPlaceholder : AttributedString(field.placeholder.value_or(""));
        // The system's placeholder grey.
        style.color = resolve(UIColor(RGBA{0.235, 0.235, 0.263, 0.3}, RGBA{0.922, 0.922, 0.961, 0.3}), field);
        rect = field.placeholderRect(bounds);
    }
    // The clip drawLineShowingEnd needs: a long line is cut at the field's text rect.
    cairo_save(cr_);
    cairo_rectangle(cr_, rect.minX(), rect.minY(), rect.width(), rect.height());
    cairo_clip(cr_);
    // Typing happens at the end, so a field being edited keeps its end in sight.
    if (field.isEditing() && !field.text().empty())
        text_.drawLineShowingEnd(text, style, rect);
    else
        text_.draw(text, style, rect);
    cairo_restore(cr_);
}

std::optional<ContentPainter::TextBlock> ContentPainter::textBlock(const UITextView& view) {
    // Unlike a label, a text view sets its text from the top, inside its
    // container inset and the line fragment padding.
    constexpr double lineFragmentPadding = 5;
    TextStyle style;
    style.font = view.font;
    style.color = resolve(view.textColor.value_or(UIColor::label()), view);
    style.alignment = view.textAlignment;
    style.numberOfLines = 0;
    style.direction = view.effectiveUserInterfaceLayoutDirection();
    const auto& inset = view.textContainerInset;
    const CGRect bounds = view.bounds();
    // Example: bounds 300 wide with insets of 8 and 8 leave 300 − 16 − 10 = 274.
    const double width = bounds.width() - inset.left - inset.right - 2 * lineFragmentPadding;
    // When the insets and padding use up the width, nothing is drawn.
    if (width <= 0) return std::nullopt;
    return TextBlock{view.attributedText() ? *view.attributedText() : AttributedString(view.text()), style,
                     CGRect(inset.left + lineFragmentPadding, inset.top, width, 0)};
}

void ContentPainter::drawTextView(const UITextView& view) {
    auto block = textBlock(view);
    if (!block) return;
    // The area's height is left at 0 until here: the text's measured height at that width fills
    // it.
    const CGSize size = text_.measure(block->text, block->style, block->area.width());
    // The part of the content in view (the bounds' origin is the scrolled offset).
    const CGRect bounds = view.bounds();
    cairo_save(cr_);
    cairo_rectangle(cr_, bounds.minX(), bounds.minY(), bounds.width(), bounds.height());
    cairo_clip(cr_);
    // Drawn in full at content coordinates; the clip above leaves only the visible part.
    text_.draw(block->text, block->style, CGRect(block->area.minX(), block->area.minY(), block->area.width(), size.height));
    cairo_restore(cr_);
}

void ContentPainter::drawPageControl(const UIPageControl& control) {
    const RGBA current = resolve(control.currentPageIndicatorTintColor.value_or(UIColor::label()), control);
    const RGBA other = control.pageIndicatorTintColor ? resolve(*control.pageIndicatorTintColor, control)
                                                      : RGBA{current.red, current.green, current.blue, current.alpha * 0.3};
    for (int page = 0; page < control.numberOfPages(); ++page) {
        const CGRect dot = control.dotRect(page);
        cairo_new_sub_path(cr_);
        cairo_arc(cr_, dot.midX(), dot.midY(), dot.width() / 2, 0, 2 * std::numbers::pi);
        // Only the dot whose index equals currentPage gets the current colour.
        setColor(cr_, page == control.currentPage() ? current : other);
        cairo_fill(cr_);
    }
}

void ContentPainter::drawImageView(const UIImageView& view) {
    // A view without an image draws nothing.
    if (!view.image) return;
    const auto [shape, currentColor] = tintOf(view, *view.image);
    images_.draw(*view.image, view.bounds(), view.contentMode, shape, currentColor);
}

// A template image is a shape in the view's tint colour; an SVG's
// currentColor takes the tint too, as a template image would. Both resolve
// for the style the view shows.
std::pair<std::optional<RGBA>, std::optional<RGBA>> ContentPainter::tintOf(const UIView& view, const UIImage& image) {
    const auto tint = view.tintColor();
    std::optional<RGBA> shape;
    // Template images fall back to systemBlue when the view has no tint; currentColor stays empty
    // without a tint.
    if (image.renderingMode() == UIImage::RenderingMode::alwaysTemplate) shape = resolve(tint.value_or(UIColor::systemBlue()), view);
    return {shape, tint ? std::optional<RGBA>(resolve(*tint, view)) : std::nullopt};
}

void ContentPainter::drawSwitch(const UISwitch& control) {
    // The track has a fixed size of 51×31, whatever the bounds, with corners of half its height
    // (15.5).
    const CGRect track(0, 0, 51, 31);
    roundedRect(cr_, track, track.height() / 2);
    setColor(cr_, control.isOn() ? resolve(control.onTintColor.value_or(UIColor::rgba(0.204, 0.780, 0.349)), control)
                                 : resolve(UIColor(RGBA{0.914, 0.914, 0.922, 1}, RGBA{0.224, 0.224, 0.239, 1}), control));
    cairo_fill(cr_);
    const double radius = 13.5;
    // Switches run right to left in right-to-left layout: on is at the left.
    const bool thumbAtEnd = control.isOn() != isRTL(control);
    // Two points of margin: the centre is at 15.5 at the start, or 51 − 2 − 13.5 = 35.5 at the
    // end.
    const double cx = thumbAtEnd ? track.maxX() - 2 - radius : 2 + radius;
    cairo_arc(cr_, cx, track.midY(), radius, 0, 2 * std::numbers::pi);
    setColor(cr_, resolve(control.thumbTintColor.value_or(UIColor::white()), control));
    cairo_fill(cr_);
}

// The hairline under a table row, inside the cell's separator insets.
void ContentPainter::drawSeparator(const UITableViewCell& cell) {
    // Only cells whose superview is a UITableView get a line, and none when its separator style is
    // none.
    auto table = std::dynamic_pointer_cast<const UITableView>(cell.superview());
    if (!table || table->separatorStyle == UITableViewCellSeparatorStyle::none) return;
    const CGRect bounds = cell.bounds();
    const double start = cell.separatorInset.left, end = bounds.width() - cell.separatorInset.right;
    // Also skips when the insets meet or cross, and when either value is NaN.
    if (!(end > start)) return;
    const double thickness = 0.5;
    // A 0.5-point strip along the cell's bottom edge.
    cairo_rectangle(cr_, start, bounds.height() - thickness, end - start, thickness);
    setColor(cr_, resolve(table->separatorColor.value_or(UIColor(RGBA{0.78, 0.78, 0.8, 1}, RGBA{0.33, 0.33, 0.35, 1})), cell));
    cairo_fill(cr_);
}

void ContentPainter::drawTabBar(const UITabBar& bar) {
    if (bar.items.empty()) return;
    const CGRect bounds = bar.bounds();
    // selectedItem is weak; when it has expired, no item counts as selected.
    const auto selected = bar.selectedItem.lock();
    const RGBA on = resolve(bar.tintColor().value_or(UIColor::systemBlue()), bar);
    const RGBA off = resolve(bar.unselectedItemTintColor.value_or(UIColor::rgba(0.6, 0.6, 0.6)), bar);
    for (size_t i = 0; i < bar.items.size(); ++i) {
        const auto& item = bar.items[i];
        const CGRect slot = bar.itemRect(i);
        // Slot x values are offset by the bounds' origin.
        const double x = bounds.minX() + slot.minX(), width = slot.width();
        const bool isSelected = item == selected;
        const RGBA color = isSelected ? on : off;
        // A selected item uses its selectedImage when it has one, else its image.
        const auto image = isSelected && item->selectedImage ? item->selectedImage : item->image;
        // A 25×25 icon centred in its slot at y 6, with the title below it at y 33, 14 high.
        if (image) images_.draw(*image, CGRect(x + width / 2 - 12.5, 6, 25, 25), UIViewContentMode::scaleAspectFit, color);
        if (item->title) {
            TextStyle style;
            style.font = UIFont("Roboto-Medium", 10);
            style.color = color;
            style.alignment = TextAlignment::center;
            text_.draw(AttributedString(*item->title), style, CGRect(x, 33, width, 14));
        }
    }
}

// The top screen's title in the middle and its left item's image on the
// leading side, in the bar's tint (else the label colour).
void ContentPainter::drawNavigationBar(const UINavigationBar& bar) {
    // topItem is weak; without a live top item, nothing is drawn.
    auto item = bar.topItem.lock();
    if (!item) return;
    constexpr double itemSize = 24, margin = 16;
    const CGRect bounds = bar.bounds();
    const RGBA color = resolve(bar.tintColor().value_or(UIColor::label()), bar);
    if (item->title) {
        TextStyle style;
        style.font = UIFont("Roboto-Medium", 17);
        style.color = resolve(UIColor::label(), bar);
        style.alignment = TextAlignment::center;
        style.numberOfLines = 1;
        style.direction = bar.effectiveUserInterfaceLayoutDirection();
        // Room for the item and a gap on both sides: 16 + 24 + 8 = 48, so a 375-wide bar leaves
        // the title 279.
        const double inset = margin + itemSize + 8;
        text_.draw(AttributedString(*item->title), style, CGRect(inset, 0, std::max(0.0, bounds.width() - 2 * inset), bounds.height()));
    }
    const auto& left = item->leftBarButtonItem;
    if (left && left->image) {
        // Leading side: the left in left-to-right layout, the right in right-to-left.
        const double x = isRTL(bar) ? bounds.width() - margin - itemSize : margin;
        // No shape tint is passed, so only an SVG's currentColor takes the bar colour.
        images_.draw(*left->image, CGRect(x, (bounds.height() - itemSize) / 2, itemSize, itemSize), UIViewContentMode::scaleAspectFit,
                     std::nullopt, color);
    }
}

void ContentPainter::drawAnimation(const UIView& view) {
    auto frame = AnimationFrames::frameFor(view);
    // Nothing is drawn when no source answers or the frame has no animation.
    if (frame && frame->animation) animations_.draw(*frame->animation, frame->frame, view.bounds(), view.contentMode);
}
