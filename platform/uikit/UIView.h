#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "uikit/CALayer.h"
#include "uikit/Geometry.h"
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

// A touch as the view tree sees it, in window coordinates.
struct UITouch {
    CGPoint windowLocation;
    // The position in view's coordinates.
    CGPoint location(const class UIView& view) const;
};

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

    // Look.
    double alpha() const { return layer_->opacity; }
    void setAlpha(double alpha);
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden) { hidden_ = hidden; }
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

    // Layout.
    virtual CGSize sizeThatFits(const CGSize& size) const;
    void sizeToFit();
    virtual void layoutSubviews() {}
    void layoutIfNeeded() { layoutSubviews(); }
    CGPoint convert(const CGPoint& point, const UIView* to) const;
    // The deepest visible, interactive view under point (in this view's coordinates).
    Ptr hitTest(const CGPoint& point);

    // Life.
    virtual void awakeFromNib() {}
    virtual void didMoveToSuperview() {}
    virtual void didMoveToWindow() {}
    // Resigns a first responder in this subtree.
    bool endEditing(bool force);

    // Touches (tests send them through UIWindow::sendTouch).
    virtual void touchesBegan(const std::vector<UITouch>& touches);
    virtual void touchesMoved(const std::vector<UITouch>& touches);
    virtual void touchesEnded(const std::vector<UITouch>& touches);
    virtual void touchesCancelled(const std::vector<UITouch>& touches);

    void addGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer);
    const std::vector<std::shared_ptr<UIGestureRecognizer>>& gestureRecognizers() const { return gestureRecognizers_; }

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

    CGPoint center_;
    CGRect bounds_;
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
