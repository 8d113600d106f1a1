/*
 * Places a superview's constrained subviews by turning each view's active rules into facts about
 * each axis in physical coordinates, then settling each axis on its own with no solver.
 * layoutSubviews builds one Pass the first time it meets a subview with rules, and hands it each
 * such subview. Pass::place first places every sibling a view's rules refer to, so frameOf reads
 * frames already set in this pass; its per-view state stops endless recursion on loops. frameOf
 * gathers the rules into two Axis values, and settle turns each into a Span. An aspect-ratio rule
 * decides which axis is settled first.
 */
#include "uikit/ConstraintLayout.h"

#include <map>
#include <vector>

#include "uikit/UIStackView.h"
#include "uikit/UIView.h"

namespace {
using Attribute = NSLayoutAttribute;
using Reference = LayoutAnchor::Reference;

// What the rules say about one axis, in physical coordinates.
struct Axis {
    // low is the left or top edge, high the right or bottom edge. Each slot holds the last active
    // rule that set it; an unset slot lets settle fall through to the next case.
    std::optional<double> low, high, middle, size;
};

// The placed position and length of one axis.
struct Span {
    double position, length;
};

// Length comes from a size, else two edges, else an edge and the centre doubled (low 10, middle 30
// gives 40), else fitting(), which is only called then. Position takes low, else high minus length
// (high 100, size 30 gives 70), else the centre, else the position passed in.
Span settle(const Axis& axis, double position, double length, const auto& fitting) {
    if (axis.size) length = *axis.size;
    else if (axis.low && axis.high) length = *axis.high - *axis.low;
    else if (axis.low && axis.middle) length = 2 * (*axis.middle - *axis.low);
    else if (axis.high && axis.middle) length = 2 * (*axis.high - *axis.middle);
    else length = fitting();
    // Crossed edges give no negative length: low 50, high 20 gives -30, kept as 0.
    length = std::max(0.0, length);
    if (axis.low) position = *axis.low;
    else if (axis.high) position = *axis.high - length;
    else if (axis.middle) position = *axis.middle - length / 2;
    return {position, length};
}

// The coordinate of an edge or centre of rect, or its length for width and height. In
// right-to-left, leading is the right edge.
double edgeOf(const CGRect& rect, Attribute attribute, bool rtl) {
    switch (attribute) {
        case Attribute::leading: return rtl ? rect.maxX() : rect.minX();
        case Attribute::trailing: return rtl ? rect.minX() : rect.maxX();
        case Attribute::left: return rect.minX();
        case Attribute::right: return rect.maxX();
        case Attribute::top: return rect.minY();
        case Attribute::bottom: return rect.maxY();
        case Attribute::centerX: return rect.midX();
        case Attribute::centerY: return rect.midY();
        case Attribute::width: return rect.width();
        case Attribute::height: return rect.height();
    }
    // Reached only for a value outside the listed attributes.
    return 0;
}

class Pass {
public:
    // bounds_ takes the superview's size at origin zero. Arranged views of a stack are marked
    // done, so this pass neither moves them nor re-places them when a sibling refers to them;
    // their current frames are read.
    explicit Pass(UIView& superview)
        : superview_(superview),
          bounds_(0, 0, superview.bounds().width(), superview.bounds().height()),
          safe_(superview.safeAreaRect()),
          rtl_(superview.effectiveUserInterfaceLayoutDirection() == UIUserInterfaceLayoutDirection::rightToLeft) {
        if (auto stack = dynamic_cast<const UIStackView*>(&superview))
            for (const auto& view : stack->arrangedSubviews()) state_[view.get()] = State::done;
    }

    void place(UIView& view) {
        // operator[] inserts open (the first enumerator) for a view not seen yet. std::map
        // references stay valid across the inserts made by the recursion below. A view met again
        // while still placing closes a loop and returns at once. Its old frame is then read by the
        // sibling that refers to it.
        auto& state = state_[&view];
        if (state != State::open) return;
        state = State::placing;
        for (const auto& c : view.constraints())
            if (c->isActive() && c->anchor().reference == Reference::sibling)
                if (auto sibling = c->anchor().view.lock(); sibling && sibling->superview().get() == &superview_) place(*sibling);
        view.setFrame(frameOf(view));
        state = State::done;
    }

private:
    enum class State { open, placing, done };

    // Gives nullopt for self and none anchors, and for a sibling that has gone or has another
    // superview. Rules with such anchors are skipped.
    std::optional<CGRect> anchorRect(const LayoutAnchor& anchor) const {
        switch (anchor.reference) {
            case Reference::safeArea: return safe_;
            case Reference::superview: return bounds_;
            case Reference::sibling: {
                auto sibling = anchor.view.lock();
                if (!sibling || sibling->superview().get() != &superview_) return std::nullopt;
                return sibling->frame();
            }
            default: return std::nullopt;
        }
    }

    CGRect frameOf(const UIView& view) const {
        Axis h, v;
        const NSLayoutConstraint* ratio = nullptr;  // a size taken from the view's other axis
        // In right-to-left, leading is the right edge and constants point left. Example: a safe
        // area spanning 0 to 320 with leading 16 gives a = 320 and h.high = 320 - 16 = 304.
        const double forward = rtl_ ? -1 : 1;
        for (const auto& c : view.constraints()) {
            if (!c->isActive()) continue;
            const double k = c->constant();
            Axis& axis = c->isHorizontal() ? h : v;
            // Size rules set axis.size: a bare constant, or the anchor's measure × multiplier +
            // constant. A self anchor is kept as ratio and applied after the other axis is
            // settled; the last active one wins.
            if (c->isSizeRule()) {
                if (c->anchor().reference == Reference::none) axis.size = k;
                else if (c->anchor().reference == Reference::self) ratio = c.get();
                else if (auto rect = anchorRect(c->anchor())) axis.size = edgeOf(*rect, c->secondAttribute(), rtl_) * c->multiplier() + k;
                continue;
            }
            auto rect = anchorRect(c->anchor());
            if (!rect) continue;
            const double a = edgeOf(*rect, c->secondAttribute(), rtl_);
            switch (c->firstAttribute()) {
                case Attribute::leading: (rtl_ ? h.high : h.low) = a + k * forward; break;
                case Attribute::trailing: (rtl_ ? h.low : h.high) = a - k * forward; break;
                case Attribute::left: h.low = a + k; break;
                case Attribute::right: h.high = a - k; break;
                case Attribute::centerX: h.middle = a + k * forward; break;
                case Attribute::top: v.low = a + k; break;
                case Attribute::bottom: v.high = a - k; break;
                case Attribute::centerY: v.middle = a + k; break;
                default: break;
            }
        }
        // The current frame supplies the position and length of any axis its rules leave open.
        const CGRect current = view.frame();
        // A width taken from the height settles the vertical axis first.
        const bool heightFirst = ratio && ratio->firstAttribute() == Attribute::width;
        Span x{}, y{};
        // The fitting height is measured at x.length, so the width must be settled or set before
        // settleY runs.
        auto settleX = [&] { x = settle(h, current.minX(), current.width(), [&] { return ConstraintLayout::fittingWidth(view); }); };
        auto settleY = [&] { y = settle(v, current.minY(), current.height(), [&] { return ConstraintLayout::fittingHeight(view, x.length); }); };
        if (heightFirst) {
            // With height first, the content height is measured at the current width.
            x.length = current.width();
            settleY();
            // Example: width = height × 2 + 0 and a settled height of 50 give h.size = 100,
            // replacing any fixed width rule.
            h.size = y.length * ratio->multiplier() + ratio->constant();
            settleX();
        } else {
            settleX();
            if (ratio) v.size = x.length * ratio->multiplier() + ratio->constant();
            settleY();
        }
        return CGRect(x.position, y.position, x.length, y.length);
    }

    UIView& superview_;
    CGRect bounds_;
    CGRect safe_;
    bool rtl_;
    std::map<const UIView*, State> state_;
};
}  // namespace

// Subviews with no rules are left untouched. A view placed earlier as some sibling's anchor
// returns at once from place.
void ConstraintLayout::layoutSubviews(UIView& superview) {
    std::optional<Pass> pass;
    for (const auto& view : superview.subviews()) {
        if (view->constraints().empty()) continue;
        if (!pass) pass.emplace(superview);
        pass->place(*view);
    }
}

// A negative intrinsic width means there is none, so the current width stays.
double ConstraintLayout::fittingWidth(const UIView& view) {
    const double intrinsic = view.intrinsicContentSize().width;
    return intrinsic >= 0 ? intrinsic : view.frame().width();
}

// Without an intrinsic height the current height stays; otherwise the view measures itself at the
// given width, with height 0 passed in.
double ConstraintLayout::fittingHeight(const UIView& view, double width) {
    if (view.intrinsicContentSize().height < 0) return view.frame().height();
    return view.sizeThatFits(CGSize{width, 0}).height;
}

// Gives the first active, unanchored size rule on the asked axis, or nullopt when there is none.
std::optional<double> ConstraintLayout::fixedLength(const UIView& view, bool horizontal) {
    for (const auto& c : view.constraints())
        if (c->isActive() && c->isSizeRule() && c->isHorizontal() == horizontal && c->anchor().reference == Reference::none)
            return c->constant();
    return std::nullopt;
}
