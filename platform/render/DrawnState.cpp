/*
 * Writes everything the renderer draws for a view tree into one byte string, so two equal strings
 * stand for one picture. of() walks the tree depth first: view() writes a view's identity,
 * geometry and layer styling, then content() adds the fields its concrete class is drawn from,
 * then the subviews follow. Plain values are copied byte for byte; strings go in with their length
 * first. Views, in-memory image bytes and animations are written as addresses, so their identity
 * is compared, not their contents.
 */
#include "render/DrawnState.h"

#include <type_traits>
#include <typeinfo>

#include "render/AnimationFrames.h"
#include "render/ContentPainter.h"
#include "uikit/UIBarButtonItem.h"
#include "uikit/UIButton.h"
#include "uikit/UIImageView.h"
#include "uikit/UILabel.h"
#include "uikit/UINavigationBar.h"
#include "uikit/UINavigationItem.h"
#include "uikit/UIPageControl.h"
#include "uikit/UISwitch.h"
#include "uikit/UITabBar.h"
#include "uikit/UITabBarItem.h"
#include "uikit/UITableView.h"
#include "uikit/UITableViewCell.h"
#include "uikit/UITextField.h"
#include "uikit/UITextView.h"

template <typename T>
void DrawnState::put(const T& value) {
    // Only trivially copyable types are accepted, since the value is appended as its raw object
    // bytes.
    static_assert(std::is_trivially_copyable_v<T>);
    const auto* raw = reinterpret_cast<const char*>(&value);
    bytes_.append(raw, sizeof value);
}

void DrawnState::put(const std::string& text) {
    // The length prefix keeps ("ab", "c") apart from ("a", "bc"), which would otherwise both give
    // "abc".
    put(text.size());
    bytes_ += text;
}

std::string DrawnState::of(const UIView& root) {
    DrawnState state;
    // The root is flagged so its own opacity and frame are left out.
    state.view(root, true);
    return std::move(state.bytes_);
}

void DrawnState::view(const UIView& view, bool root) {
    // Address and dynamic type come first, so a different view, or another class at the same
    // place, changes the state even when every field matches.
    put(&view);
    put(typeid(view).hash_code());
    put(view.isHidden());
    if (!root) {
        const double alpha = view.presentationAlpha();
        put(alpha);
        put(view.presentationFrame());
        // A hidden or nearly transparent child writes nothing past its frame, so changes to its
        // bounds, content or subviews leave the state equal.
        if (view.isHidden() || alpha < UIView::invisibleAlpha) return;  // not drawn
    }
    put(view.bounds());
    const auto& t = view.transform();
    put(CGAffineTransform(t));
    const auto& layer = view.layer();
    const auto background = ContentPainter::backgroundOf(view);
    // Each optional writes a presence flag before its value, keeping "none" apart from any value.
    put(background.has_value());
    if (background) put(*background);
    put(layer.cornerRadius);
    put(layer.masksToBounds);
    put(layer.borderWidth);
    put(layer.borderColor.has_value());
    if (layer.borderColor) put(RGBA(*layer.borderColor));
    content(view);
    const auto& subviews = view.subviews();
    // The count fixes where this view's children end, so a view moved from child to sibling
    // changes the bytes.
    put(subviews.size());
    for (const auto& child : subviews) this->view(*child, false);
}

void DrawnState::content(const UIView& view) {
    put(view.traitCollection().userInterfaceStyle);
    put(view.effectiveUserInterfaceLayoutDirection());
    const auto tint = view.tintColor();
    put(tint.has_value());
    // Colours are written as the view's style resolves them, so a light-to-dark switch changes the
    // state even when the colour objects stay the same.
    if (tint) put(ContentPainter::resolve(*tint, view));
    const auto color = [&](const std::optional<UIColor>& c) {
        put(c.has_value());
        if (c) put(ContentPainter::resolve(*c, view));
    };
    const auto image = [&](const std::optional<UIImage>& i) {
        put(i.has_value());
        if (!i) return;
        // An image is known by name, path and the address of its in-memory bytes.
        put(i->name());
        put(i->file().string());
        put(i->png().get());
        put(i->size());
        put(i->isFlipped());
        put(i->renderingMode());
    };
    const auto attributed = [&](const AttributedString& text) {
        put(text.runs().size());
        for (const auto& run : text.runs()) {
            put(run.text);
            const auto& a = run.attributes;
            put(a.fontName.value_or(""));
            // Both the fallback and the flag are written, so an absent font name and an empty one
            // differ; the -1 below stands for an absent size or spacing.
            put(a.fontName.has_value());
            put(a.fontSize.value_or(-1));
            put(a.bold);
            put(a.italic);
            put(a.underline);
            put(a.foregroundColor.has_value());
            if (a.foregroundColor) put(*a.foregroundColor);
            put(a.link.value_or(""));
            put(a.lineSpacing.value_or(-1));
            put(a.alignment.has_value());
            if (a.alignment) put(*a.alignment);
        }
    };
    const auto label = [&](const UILabel& l) {
        put(l.attributedText().has_value());
        if (l.attributedText()) attributed(*l.attributedText());
        put(l.text().value_or(""));
        put(l.text().has_value());
        put(l.font.fontName());
        put(l.font.pointSize());
        color(l.textColor);
        put(l.textAlignment);
        put(l.numberOfLines);
        put(l.lineHeightMultiple);
    };
    if (auto l = dynamic_cast<const UILabel*>(&view)) {
        label(*l);
    } else if (auto button = dynamic_cast<const UIButton*>(&view)) {
        label(button->titleLabel());
        put(button->contentEdgeInsets);
        put(button->imageEdgeInsets);
        // The title rect and insets are written as the button computes them, so a layout change
        // shows even when its inputs look the same.
        put(button->titleRect());
        image(button->imageView().image);
    } else if (auto field = dynamic_cast<const UITextField*>(&view)) {
        put(field->borderStyle);
        put(field->text());
        put(field->isSecureTextEntry);
        put(field->length());
        put(field->font.fontName());
        put(field->font.pointSize());
        color(field->textColor);
        put(field->textAlignment);
        put(field->isEditing());
        const CGRect bounds = field->bounds();
        // The rects come from the field's current bounds, so any change in where text, editing
        // text or placeholder goes is caught.
        put(field->textRect(bounds));
        put(field->editingRect(bounds));
        put(field->placeholderRect(bounds));
        put(field->placeholder.value_or(""));
        put(field->attributedPlaceholder.has_value());
        if (field->attributedPlaceholder) attributed(*field->attributedPlaceholder);
        // Side views the field places itself are drawn with it.
        for (const auto& [side, rect] : {std::pair{field->leftView, field->leftViewRect(bounds)},
                                         std::pair{field->rightView, field->rightViewRect(bounds)}}) {
            // A side view is written here only when it exists, is not already the field's subview
            // (those come through the subview walk) and has a positive width; it is written as a
            // root, its rect standing in for its frame.
            const bool placed = side && side->superview().get() != field && rect.width() > 0;
            put(placed);
            if (!placed) continue;
            put(rect);
            this->view(*side, true);
        }
    } else if (auto text = dynamic_cast<const UITextView*>(&view)) {
        // The block is the one ContentPainter draws, so wrapping width and scrolling follow the
        // painter's own reading.
        const auto block = ContentPainter::textBlock(*text);
        put(block.has_value());
        if (block) {
            attributed(block->text);
            put(block->style.font.fontName());
            put(block->style.font.pointSize());
            put(block->style.color);
            put(block->style.alignment);
            put(block->area);
        }
    } else if (auto imageView = dynamic_cast<const UIImageView*>(&view)) {
        image(imageView->image);
        put(imageView->contentMode);
    } else if (auto control = dynamic_cast<const UISwitch*>(&view)) {
        put(control->isOn());
        color(control->onTintColor);
        color(control->thumbTintColor);
    } else if (auto bar = dynamic_cast<const UITabBar*>(&view)) {
        // The selected item is compared by pointer against each item.
        const auto selected = bar->selectedItem.lock();
        color(bar->unselectedItemTintColor);
        put(bar->items.size());
        for (std::size_t i = 0; i < bar->items.size(); ++i) {
            const auto& item = bar->items[i];
            put(item == selected);
            put(item->title.value_or(""));
            put(item->title.has_value());
            image(item->image);
            image(item->selectedImage);
            put(bar->itemRect(i));
        }
    } else if (auto bar = dynamic_cast<const UINavigationBar*>(&view)) {
        const auto item = bar->topItem.lock();
        put(item.get());
        if (item) {
            put(item->title.value_or(""));
            put(item->title.has_value());
            put(item->leftBarButtonItem.get());
            if (item->leftBarButtonItem) image(item->leftBarButtonItem->image);
        }
    } else if (auto cell = dynamic_cast<const UITableViewCell*>(&view)) {
        // Separator style and colour come from the enclosing table; a cell outside a table writes
        // a null pointer and only its inset.
        auto table = std::dynamic_pointer_cast<const UITableView>(cell->superview());
        put(table.get());
        if (table) {
            put(table->separatorStyle);
            color(table->separatorColor);
        }
        put(cell->separatorInset);
    } else if (auto dots = dynamic_cast<const UIPageControl*>(&view)) {
        put(dots->numberOfPages());
        put(dots->currentPage());
        color(dots->currentPageIndicatorTintColor);
        color(dots->pageIndicatorTintColor);
        for (int page = 0; page < dots->numberOfPages(); ++page) put(dots->dotRect(page));
    }
    // Any view may show a vector animation's frame.
    const auto frame = AnimationFrames::frameFor(view);
    // A frame without an animation writes a null pointer; no frame at all writes -1 as its frame
    // number.
    put(frame && frame->animation ? frame->animation.get() : nullptr);
    put(frame ? frame->frame : -1.0);
    put(view.contentMode);
}
