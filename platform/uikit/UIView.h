#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "uikit/CALayer.h"
#include "uikit/CGAffineTransform.h"
#include "uikit/Geometry.h"
#include "uikit/NSLayoutConstraint.h"
#include "uikit/MainThreadChecker.h"
#include "uikit/UIAppearance.h"
#include "uikit/UIColor.h"
#include "uikit/UIResponder.h"
#include "uikit/UITraitCollection.h"

class UIWindow;
class UIViewController;
class UIGestureRecognizer;

// Animation options as a bit set.
enum UIViewAnimationOptions : unsigned {
    UIViewAnimationOptionNone = 0,
    UIViewAnimationOptionAllowUserInteraction = 1u << 1,
    UIViewAnimationOptionBeginFromCurrentState = 1u << 2,
    UIViewAnimationOptionCurveEaseInOut = 0u << 16,
    UIViewAnimationOptionCurveEaseIn = 1u << 16,
    UIViewAnimationOptionCurveEaseOut = 2u << 16,
    UIViewAnimationOptionCurveLinear = 3u << 16,
    UIViewAnimationOptionTransitionFlipFromLeft = 1u << 20,
    UIViewAnimationOptionTransitionCrossDissolve = 5u << 20,
};
inline UIViewAnimationOptions operator|(UIViewAnimationOptions a, UIViewAnimationOptions b) {
    return UIViewAnimationOptions(unsigned(a) | unsigned(b));
}

enum class UIViewContentMode { scaleToFill, scaleAspectFit, scaleAspectFill, center };

// Which parts of a view stretch when its superview changes size (views
// placed by frame, not by constraints).
enum UIViewAutoresizing : unsigned {
    UIViewAutoresizingNone = 0,
    UIViewAutoresizingFlexibleLeftMargin = 1u << 0,
    UIViewAutoresizingFlexibleWidth = 1u << 1,
    UIViewAutoresizingFlexibleRightMargin = 1u << 2,
    UIViewAutoresizingFlexibleTopMargin = 1u << 3,
    UIViewAutoresizingFlexibleHeight = 1u << 4,
    UIViewAutoresizingFlexibleBottomMargin = 1u << 5,
};
inline UIViewAutoresizing operator|(UIViewAutoresizing a, UIViewAutoresizing b) { return UIViewAutoresizing(unsigned(a) | unsigned(b)); }

// Key and value pairs a view shows in a text dump.
using DumpFields = std::vector<std::pair<std::string, std::string>>;

// A node of the headless view tree: geometry, look, children, animations.
class UIView : public UIResponder {
public:
    using super = UIResponder;
    using Ptr = std::shared_ptr<UIView>;

    UIView();
    explicit UIView(const CGRect& frame);

    // Geometry: the frame is derived from centre and bounds.
    CGRect frame() const;
    virtual void setFrame(const CGRect& frame);
    CGRect bounds() const { return bounds_; }
    void setBounds(const CGRect& bounds);
    CGPoint center() const { return center_; }
    void setCenter(const CGPoint& center);
    // Applied about the centre to what the view shows, to its hit-testing and
    // to coordinate conversion. Layout ignores it: frame() is the untransformed
    // frame, displayedFrame() the upright box around what is shown.
    const CGAffineTransform& transform() const { return transform_; }
    void setTransform(const CGAffineTransform& transform);
    CGRect displayedFrame() const;
    // A point in this view's bounds, in its superview's coordinates; and back.
    CGPoint pointInSuperview(const CGPoint& point) const;
    CGPoint pointFromSuperview(const CGPoint& point) const;

    // Look.
    double alpha() const { return layer_->opacity; }
    // A view this transparent is neither drawn nor touched, nor anything inside it.
    static constexpr double invisibleAlpha = 0.01;
    void setAlpha(double alpha);
    bool isHidden() const { return hidden_; }
    // Hiding an arranged view lays its stack out again.
    void setHidden(bool hidden);
    const std::optional<UIColor>& backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(std::optional<UIColor> color);
    std::optional<UIColor> tintColor() const;
    void setTintColor(std::optional<UIColor> color) { tintColor_ = std::move(color); }
    bool clipsToBounds() const { return layer_->masksToBounds; }
    void setClipsToBounds(bool clips) { layer_->masksToBounds = clips; }
    UIViewContentMode contentMode = UIViewContentMode::scaleToFill;
    bool isUserInteractionEnabled = true;
    bool translatesAutoresizingMaskIntoConstraints = true;
    std::string accessibilityIdentifier;
    CALayer& layer() const { return *layer_; }
    std::shared_ptr<CALayer> layerPtr() const { return layer_; }
    // What the screen shows now while an animation runs.
    double presentationAlpha() const { return layer_->presentationOpacity(); }
    CGRect presentationFrame() const;

    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }

    // Tree.
    const std::vector<Ptr>& subviews() const { return subviews_; }
    Ptr superview() const { return superview_.lock(); }
    void addSubview(const Ptr& view);
    void insertSubview(const Ptr& view, size_t index);
    void insertSubviewBelow(const Ptr& view, const Ptr& sibling);
    void bringSubviewToFront(const Ptr& view);
    void removeFromSuperview();
    bool isDescendant(const UIView& ancestor) const;
    // Depth-first search of this view and its descendants.
    Ptr viewWithTag(int tag);
    std::shared_ptr<UIWindow> window() const;
    // The controller whose root view this is.
    std::shared_ptr<UIViewController> viewController() const { return viewController_.lock(); }
    void setViewController(const std::shared_ptr<UIViewController>& controller) { viewController_ = controller; }

    // Traits and direction.
    UIUserInterfaceStyle overrideUserInterfaceStyle = UIUserInterfaceStyle::unspecified;
    UITraitCollection traitCollection() const;
    // The attribute set on this view, else its class's appearance value.
    UISemanticContentAttribute semanticContentAttribute() const;
    void setSemanticContentAttribute(UISemanticContentAttribute attribute) { semanticContentAttribute_ = attribute; }
    UIUserInterfaceLayoutDirection effectiveUserInterfaceLayoutDirection() const;

    // Layout pass. setNeedsLayout marks the view; layoutIfNeeded lays out the
    // marked views of this subtree, top down. A size change marks the view, so
    // a resize reaches every level. The window lays itself out before every
    // hit-test, dump and drawing, and once per turn of the main loop.
    void setNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    void layoutIfNeeded();
    // Lays out the tree that view belongs to, from its root (dumps, drawing).
    static void layoutRootIfNeeded(const UIView& view);
    // Places the subviews: by default by their constraints. Overrides call the base first.
    virtual void layoutSubviews();
    virtual CGSize sizeThatFits(const CGSize& size) const;
    void sizeToFit();
    // The size the content asks for; noIntrinsicMetric on an axis that has none.
    static constexpr CGFloat noIntrinsicMetric = -1;
    virtual CGSize intrinsicContentSize() const;
    // The content's size changed: the superview lays out again.
    void invalidateIntrinsicContentSize();

    // The part of the view not covered by the status bar, the home indicator
    // or a container's bars, as insets from its bounds. Scroll views keep it
    // from their content.
    UIEdgeInsets safeAreaInsets() const;
    CGRect safeAreaRect() const { return insetRect(CGRect(CGPoint{}, bounds_.size), safeAreaInsets()); }

    // Constraints: rules for this view's frame, applied by its superview's
    // layout. A view with none keeps its frame (and its autoresizing).
    const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints() const { return constraints_; }
    // With no anchor, an edge or centre measures from the safe area and a size is fixed.
    std::shared_ptr<NSLayoutConstraint> constrain(NSLayoutAttribute attribute, double constant = 0,
                                                  std::optional<LayoutAnchor> anchor = std::nullopt, double multiplier = 1);
    void addConstraint(const std::shared_ptr<NSLayoutConstraint>& constraint);
    void removeConstraint(const std::shared_ptr<NSLayoutConstraint>& constraint);
    // Leading, trailing, top and bottom at inset from anchor (the safe area or the superview).
    void pinEdges(const UIEdgeInsets& inset = {}, LayoutAnchor::Reference anchor = LayoutAnchor::Reference::superview);
    UIViewAutoresizing autoresizingMask = UIViewAutoresizingNone;
    bool autoresizesSubviews = true;

    CGPoint convert(const CGPoint& point, const UIView* to) const;
    // The deepest visible, interactive view under point (in this view's coordinates).
    Ptr hitTest(const CGPoint& point);

    // Life.
    virtual void awakeFromNib() {}
    virtual void didMoveToSuperview() {}
    virtual void didMoveToWindow() {}
    // Resigns a first responder in this subtree.
    bool endEditing(bool force);

    // Touches: the window hit-tests each new finger (UIWindow::sendTouch);
    // recognisers of the view and its ancestors see the phases first.
    std::shared_ptr<UIResponder> nextResponder() const override;
    void addGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer);
    void removeGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer);
    const std::vector<std::shared_ptr<UIGestureRecognizer>>& gestureRecognizers() const { return gestureRecognizers_; }
    // Whether a recogniser of this view or an ancestor may take a touch that
    // landed here; controls keep their taps.
    virtual bool gestureRecognizerShouldBegin(UIGestureRecognizer&) { return true; }

    // Class-wide appearance values.
    template <class T = UIView>
    static UIAppearanceProxy& appearance() {
        return UIAppearance::forClass<T>();
    }

    // Animations on the scheduler's clock. Property changes made inside the
    // block animate from their old value; the completion runs when they end.
    static void animate(double duration, double delay, UIViewAnimationOptions options, const std::function<void()>& animations,
                        std::function<void(bool)> completion = {});
    static void animate(double duration, const std::function<void()>& animations, std::function<void(bool)> completion = {}) {
        animate(duration, 0, UIViewAnimationOptionNone, animations, std::move(completion));
    }
    static void transition(const Ptr& view, double duration, UIViewAnimationOptions options, const std::function<void()>& animations,
                           std::function<void(bool)> completion = {});
    static void performWithoutAnimation(const std::function<void()>& actions);

    // The fields of a text dump; subclasses add theirs after the base's.
    virtual void describe(DumpFields& fields) const;

protected:
    virtual void willMoveToWindow(const std::shared_ptr<UIWindow>&) {}

private:
    void recordChange(const char* key, CAValue from);
    void notifyMovedToWindow();
    // Layout bookkeeping (UIViewLayout.cpp).
    void sizeDidChange(const CGSize& old);
    void markAncestorsForLayout();
    void runLayout();

    bool needsLayout_ = true;
    bool descendantNeedsLayout_ = false;
    std::vector<std::shared_ptr<NSLayoutConstraint>> constraints_;

    CGPoint center_;
    CGRect bounds_;
    CGAffineTransform transform_;
    std::shared_ptr<CALayer> layer_;
    bool hidden_ = false;
    std::optional<UIColor> backgroundColor_;
    std::optional<UIColor> tintColor_;
    int tag_ = 0;
    std::optional<UISemanticContentAttribute> semanticContentAttribute_;
    std::vector<Ptr> subviews_;
    std::weak_ptr<UIView> superview_;
    std::weak_ptr<UIViewController> viewController_;
    std::vector<std::shared_ptr<UIGestureRecognizer>> gestureRecognizers_;
};

std::string rectText(const CGRect& rect);
std::string numberText(double value);
