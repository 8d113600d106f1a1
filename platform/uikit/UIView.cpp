/*
 * Keeps a view's geometry as a center plus bounds, derives the frame from them, and maps points
 * between views through each view's transform. Setters for position, bounds, opacity and
 * background colour report their old value to recordChange; inside an animate block that value
 * becomes the start of a layer animation that runs to the new model value. The subview tree is
 * kept in back-to-front order, and a move between windows notifies the whole moved subtree.
 * Traits, tint and layout direction resolve by walking up the superview chain, and describe emits
 * only the fields that differ from their defaults.
 */
#include "uikit/UIView.h"

#include <algorithm>
#include <cstdio>

#include "foundation/DispatchQueue.h"
#include "uikit/CATransaction.h"
#include "uikit/RunningTransitions.h"
#include "uikit/UIGestureRecognizer.h"
#include "uikit/UIScreen.h"
#include "uikit/UIWindow.h"

namespace {
// The animation block being run: the properties it changes, with their old values.
struct AnimationRecord {
    // Held weakly so a view freed during the block is simply not animated.
    std::weak_ptr<UIView> view;
    std::string key;
    // The value before the first change of this key in the block.
    CAValue from;
};
struct AnimationContext {
    std::vector<AnimationRecord> records;
};
// The innermost animate block on this thread, or null outside any; animate saves and restores the
// outer one, so a nested block records only into its own context.
thread_local AnimationContext* currentAnimation = nullptr;
// A counter rather than a flag so nested performWithoutAnimation calls stay disabled until the
// outermost one returns.
thread_local int animationsDisabled = 0;

const char* timingFor(UIViewAnimationOptions options) {
    // Reads the 4-bit field at bits 16 to 19 of the options: 1, 2 and 3 pick ease-in, ease-out and
    // linear; 0 or any other value gives ease-in-ease-out.
    switch ((unsigned(options) >> 16) & 0xF) {
        case 1: return kCAMediaTimingFunctionEaseIn;
        case 2: return kCAMediaTimingFunctionEaseOut;
        case 3: return kCAMediaTimingFunctionLinear;
        default: return kCAMediaTimingFunctionEaseInEaseOut;
    }
}
}  // namespace

// %g keeps at most six significant digits and drops trailing zeros: 100 gives "100", 12.5 gives
// "12.5", 1234567 gives "1.23457e+06".
std::string numberText(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

// A frame of origin (10,20) and size 100x40 reads "(10,20,100,40)".
std::string rectText(const CGRect& r) {
    return "(" + numberText(r.origin.x) + "," + numberText(r.origin.y) + "," + numberText(r.size.width) + "," +
           numberText(r.size.height) + ")";
}

UIView::UIView() : layer_(std::make_shared<CALayer>()) {}

UIView::UIView(const CGRect& frame) : UIView() { UIView::setFrame(frame); }

// Only the bounds size counts, not its origin, and the transform is ignored: center (60,40) with
// size 100x40 gives (10,20,100,40).
CGRect UIView::frame() const {
    return CGRect(center_.x - bounds_.size.width / 2, center_.y - bounds_.size.height / 2, bounds_.size.width, bounds_.size.height);
}

// Both old values are recorded before anything changes so an enclosing animate block starts from
// them; the bounds origin is kept and only its size replaced.
void UIView::setFrame(const CGRect& frame) {
    MainThreadChecker::check("UIView::setFrame");
    recordChange("position", center_);
    recordChange("bounds", bounds_);
    const CGSize old = bounds_.size;
    bounds_.size = frame.size;
    center_ = CGPoint{frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2};
    // Layout hears of a resize only on a real size change, with the old size.
    if (old != frame.size) sizeDidChange(old);
}

// Unlike setFrame this replaces the bounds origin too and leaves the center alone, so a new size
// grows or shrinks around the same center.
void UIView::setBounds(const CGRect& bounds) {
    MainThreadChecker::check("UIView::setBounds");
    recordChange("bounds", bounds_);
    const CGSize old = bounds_.size;
    bounds_ = bounds;
    if (old != bounds.size) sizeDidChange(old);
}

void UIView::setCenter(const CGPoint& center) {
    MainThreadChecker::check("UIView::setCenter");
    recordChange("position", center_);
    center_ = center;
}

// Not recorded, so an animate block never animates a transform.
void UIView::setTransform(const CGAffineTransform& transform) {
    MainThreadChecker::check("UIView::setTransform");
    transform_ = transform;
}

// Takes the offset from the bounds midpoint, transforms it and adds it to the center: bounds
// (0,0,100,40), center (60,40), identity, point (0,0) gives offset (-50,-20), result (10,20).
CGPoint UIView::pointInSuperview(const CGPoint& point) const {
    const CGPoint offset = transform_.apply(CGPoint{point.x - bounds_.midX(), point.y - bounds_.midY()});
    return CGPoint{center_.x + offset.x, center_.y + offset.y};
}

// The inverse of pointInSuperview: undo the transform on the offset from the center, then add the
// bounds midpoint.
CGPoint UIView::pointFromSuperview(const CGPoint& point) const {
    const CGPoint offset = transform_.inverted().apply(CGPoint{point.x - center_.x, point.y - center_.y});
    return CGPoint{bounds_.midX() + offset.x, bounds_.midY() + offset.y};
}

// With a transform, the rectangle transform_.apply returns for the bounds placed around the origin
// is moved to the center.
CGRect UIView::displayedFrame() const {
    if (transform_.isIdentity()) return frame();
    const CGRect box = transform_.apply(CGRect(-bounds_.width() / 2, -bounds_.height() / 2, bounds_.width(), bounds_.height()));
    return CGRect(center_.x + box.origin.x, center_.y + box.origin.y, box.size.width, box.size.height);
}

// Uses the layer's in-flight position and bounds while an animation runs; a missing value or one
// of another type falls back to the model value.
CGRect UIView::presentationFrame() const {
    CGPoint center = center_;
    CGRect bounds = bounds_;
    if (auto v = layer_->presentationValue("position"))
        if (auto p = std::get_if<CGPoint>(&*v)) center = *p;
    if (auto v = layer_->presentationValue("bounds"))
        if (auto r = std::get_if<CGRect>(&*v)) bounds = *r;
    return CGRect(center.x - bounds.size.width / 2, center.y - bounds.size.height / 2, bounds.size.width, bounds.size.height);
}

void UIView::setAlpha(double alpha) {
    MainThreadChecker::check("UIView::setAlpha");
    recordChange("opacity", layer_->opacity);
    // Clamped after recording, so 1.5 stores 1 and -0.2 stores 0.
    layer_->opacity = std::clamp(alpha, 0.0, 1.0);
}

void UIView::setBackgroundColor(std::optional<UIColor> color) {
    MainThreadChecker::check("UIView::setBackgroundColor");
    auto style = traitCollection().userInterfaceStyle;
    // No colour is recorded as transparent black, so an animation from none fades in from clear;
    // the old colour is resolved against the current style.
    recordChange("backgroundColor", backgroundColor_ ? backgroundColor_->resolved(style) : RGBA{0, 0, 0, 0});
    backgroundColor_ = std::move(color);
}

// Own tint, then the appearance proxy, then the nearest ancestor's; none only when the whole chain
// has none.
std::optional<UIColor> UIView::tintColor() const {
    if (tintColor_) return tintColor_;
    if (auto proxy = UIAppearance::resolve(*this, &UIAppearanceProxy::tintColor)) return proxy;
    if (auto parent = superview()) return parent->tintColor();
    return std::nullopt;
}

// Only the first change of each view and key within a block is kept, so a property set twice still
// animates from its value before the block; a view not owned by a shared_ptr records nothing.
void UIView::recordChange(const char* key, CAValue from) {
    if (!currentAnimation || animationsDisabled) return;
    auto self = std::static_pointer_cast<UIView>(weak_from_this().lock());
    if (!self) return;
    for (const auto& record : currentAnimation->records)
        if (record.view.lock() == self && record.key == key) return;
    currentAnimation->records.push_back(AnimationRecord{self, key, from});
}

void UIView::addSubview(const Ptr& view) { insertSubview(view, subviews_.size()); }

// A null view or the view itself is ignored; the view leaves its old parent before it is inserted
// here.
void UIView::insertSubview(const Ptr& view, size_t index) {
    MainThreadChecker::check("UIView::addSubview");
    if (!view || view.get() == this) return;
    auto self = std::static_pointer_cast<UIView>(shared_from_this());
    auto previousWindow = view->window();
    if (auto old = view->superview()) {
        auto& siblings = old->subviews_;
        auto it = std::find(siblings.begin(), siblings.end(), view);
        if (it != siblings.end()) {
            // Moving within the same parent to a later slot shifts it down after the erase:
            // [a,b,c] with a sent to index 3 erases at 0, index becomes 2, giving [b,c,a].
            if (old == self && size_t(it - siblings.begin()) < index) --index;
            siblings.erase(it);
        }
    }
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + long(index), view);
    view->superview_ = self;
    setNeedsLayout();
    // Pending layout below the moved view is propagated to its new ancestors.
    if (view->needsLayout_ || view->descendantNeedsLayout_) view->markAncestorsForLayout();
    view->didMoveToSuperview();
    // Window callbacks run only when the window really changed, after the superview callback.
    if (view->window() != previousWindow) view->notifyMovedToWindow();
}

void UIView::insertSubviewBelow(const Ptr& view, const Ptr& sibling) {
    auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
    // A sibling not found here sends the view to the back, index 0.
    insertSubview(view, it == subviews_.end() ? 0 : size_t(it - subviews_.begin()));
}

// Does nothing unless view is already a subview here; the last subview is drawn in front and hit
// first.
void UIView::bringSubviewToFront(const Ptr& view) {
    MainThreadChecker::check("UIView::bringSubviewToFront");
    auto it = std::find(subviews_.begin(), subviews_.end(), view);
    if (it == subviews_.end()) return;
    subviews_.erase(it);
    subviews_.push_back(view);
}

void UIView::removeFromSuperview() {
    MainThreadChecker::check("UIView::removeFromSuperview");
    auto parent = superview();
    if (!parent) return;
    // Holds the view so erasing it from its siblings cannot free it while this method still runs.
    auto keepAlive = std::static_pointer_cast<UIView>(shared_from_this());
    bool hadWindow = window() != nullptr;
    // Resigns a first responder inside this subtree before it leaves the hierarchy.
    endEditing(true);
    auto& siblings = parent->subviews_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), keepAlive), siblings.end());
    superview_.reset();
    parent->setNeedsLayout();
    didMoveToSuperview();
    if (hadWindow) notifyMovedToWindow();
}

void UIView::notifyMovedToWindow() {
    auto current = window();
    willMoveToWindow(current);
    didMoveToWindow();
    // Iterates a copy so a child that moves itself during its callback does not disturb the loop;
    // the recursion is depth-first, parent before children.
    for (auto& child : std::vector<Ptr>(subviews_)) child->notifyMovedToWindow();
}

// Inclusive: a view counts as its own descendant.
bool UIView::isDescendant(const UIView& ancestor) const {
    for (const UIView* v = this; v; v = v->superview_.lock().get())
        if (v == &ancestor) return true;
    return false;
}

// Depth-first, self before subviews and subviews back to front, so the first match in that order
// wins.
UIView::Ptr UIView::viewWithTag(int tag) {
    if (tag_ == tag) return std::static_pointer_cast<UIView>(shared_from_this());
    for (auto& child : subviews_)
        if (auto found = child->viewWithTag(tag)) return found;
    return nullptr;
}

// Starts at the view itself, so a window is its own window; a view not owned by a shared_ptr has
// none.
std::shared_ptr<UIWindow> UIView::window() const {
    auto self = std::const_pointer_cast<UIView>(std::static_pointer_cast<const UIView>(weak_from_this().lock()));
    for (Ptr v = self; v; v = v->superview())
        if (auto window = std::dynamic_pointer_cast<UIWindow>(v)) return window;
    return nullptr;
}

UITraitCollection UIView::traitCollection() const {
    UITraitCollection traits;
    traits.userInterfaceStyle = UIScreen::main().traitCollection().userInterfaceStyle;
    for (const UIView* v = this; v; v = v->superview_.lock().get()) {
        // The nearest explicit style on the view or an ancestor wins over the screen's.
        if (v->overrideUserInterfaceStyle != UIUserInterfaceStyle::unspecified) {
            traits.userInterfaceStyle = v->overrideUserInterfaceStyle;
            break;
        }
    }
    traits.layoutDirection = effectiveUserInterfaceLayoutDirection();
    return traits;
}

UISemanticContentAttribute UIView::semanticContentAttribute() const {
    if (semanticContentAttribute_) return *semanticContentAttribute_;
    // Own value first, then the appearance proxy, then unspecified.
    return UIAppearance::resolve(*this, &UIAppearanceProxy::semanticContentAttribute).value_or(UISemanticContentAttribute::unspecified);
}

UIUserInterfaceLayoutDirection UIView::effectiveUserInterfaceLayoutDirection() const {
    // The nearest view forcing a direction decides; unspecified, playback and spatial defer to the
    // parent, and left to right is the answer at the root.
    for (const UIView* v = this; v; v = v->superview_.lock().get()) {
        auto attribute = v->semanticContentAttribute();
        if (attribute == UISemanticContentAttribute::forceRightToLeft) return UIUserInterfaceLayoutDirection::rightToLeft;
        if (attribute == UISemanticContentAttribute::forceLeftToRight) return UIUserInterfaceLayoutDirection::leftToRight;
    }
    return UIUserInterfaceLayoutDirection::leftToRight;
}

CGPoint UIView::convert(const CGPoint& point, const UIView* to) const {
    // Up to the root, then down to the target.
    CGPoint p = point;
    // Climbs until the view with no superview, whose own transform is not applied, so p ends in
    // the root's bounds coordinates; a null to returns that.
    for (const UIView* v = this; v->superview_.lock(); v = v->superview_.lock().get()) p = v->pointInSuperview(p);
    if (!to) return p;
    std::vector<const UIView*> chain;
    for (const UIView* v = to; v->superview_.lock(); v = v->superview_.lock().get()) chain.push_back(v);
    // Descends from just below the root to the target; both views are taken to share one root.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) p = (*it)->pointFromSuperview(p);
    return p;
}

UIView::Ptr UIView::hitTest(const CGPoint& point) {
    // A root (the window) lays out first, so touches meet what is shown.
    if (superview_.expired()) layoutIfNeeded();
    // A hidden, non-interactive or nearly transparent view blocks its whole subtree.
    if (hidden_ || !isUserInteractionEnabled || alpha() < invisibleAlpha) return nullptr;
    // Points outside the bounds never reach subviews, even ones that hang past the edge.
    if (!CGRect(bounds_.origin, bounds_.size).contains(point)) return nullptr;
    // Front-most subview first, each given the point in its own coordinates; the view itself
    // answers only when no subview does.
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        if (auto hit = (*it)->hitTest((*it)->pointFromSuperview(point))) return hit;
    }
    return std::static_pointer_cast<UIView>(shared_from_this());
}

// The argument is ignored; only a first responder within this subtree, itself included, is asked
// to resign, and its answer is returned.
bool UIView::endEditing(bool) {
    auto responder = UIResponder::currentFirstResponder();
    auto view = std::dynamic_pointer_cast<UIView>(responder);
    if (!view || !view->isDescendant(*this)) return false;
    return view->resignFirstResponder();
}

std::shared_ptr<UIResponder> UIView::nextResponder() const {
    // A view's controller comes before its superview in the responder chain.
    if (auto controller = viewController()) return controller;
    return superview();
}

void UIView::addGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer) {
    if (!recognizer) return;
    gestureRecognizers_.push_back(recognizer);
    recognizer->attach(std::static_pointer_cast<UIView>(shared_from_this()));
}

void UIView::removeGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer) {
    // Detaches the recogniser only when it was attached here.
    if (std::erase(gestureRecognizers_, recognizer) > 0) recognizer->attach(nullptr);
}

// The block runs first with this context current, so each recorded change has its old value and
// the view already holds the new one.
void UIView::animate(double duration, double delay, UIViewAnimationOptions options, const std::function<void()>& animations,
                     std::function<void(bool)> completion) {
    AnimationContext context;
    AnimationContext* outer = currentAnimation;
    currentAnimation = &context;
    if (animations) animations();
    currentAnimation = outer;

    double now = CACurrentMediaTime();
    std::vector<std::shared_ptr<CAAnimation>> running;
    for (auto& record : context.records) {
        auto view = record.view.lock();
        // Views freed during the block are skipped, and a zero or negative duration creates no
        // animations, so the changes just take effect.
        if (!view || duration <= 0) continue;
        auto animation = std::make_shared<CABasicAnimation>(record.key);
        animation->fromValue = record.from;
        if (record.key == "opacity") animation->toValue = view->layer_->opacity;
        else if (record.key == "position") animation->toValue = view->center_;
        else if (record.key == "bounds") animation->toValue = view->bounds_;
        else if (record.key == "backgroundColor")
            animation->toValue = view->backgroundColor_ ? view->backgroundColor_->resolved(view->traitCollection().userInterfaceStyle)
                                                        : RGBA{0, 0, 0, 0};
        animation->duration = duration;
        // Without a delay it begins at the commit; a delay counts from now.
        if (delay > 0) animation->beginTime = now + delay;
        // Backwards fill shows the old value during a delay instead of jumping to the new one.
        animation->fillMode = kCAFillModeBackwards;
        animation->timingFunction = timingFor(options);
        view->layer_->addAnimation(animation, record.key);
        running.push_back(animation);
    }
    // Done when the last of its animations ends.
    CATransaction::whenCommitted([running, end = now + delay + duration, completion = std::move(completion),
                                  token = RunningTransitions::begin()](double committed) mutable {
        for (const auto& animation : running) end = std::max(end, animation->endTime());
        DispatchQueue::main().asyncAfter(std::max(0.0, end - committed), [running = std::move(running), completion = std::move(completion),
                                                                          token = std::move(token)]() mutable {
            // Reports false if any animation stopped early; with no animations it reports true.
            bool finished = std::none_of(running.begin(), running.end(), [](const auto& a) { return a->stoppedEarly; });
            if (completion) completion(finished);
            // Releasing the token only after the completion ends the running transition.
            token.reset();
        });
    });
}

void UIView::transition(const Ptr& view, double duration, UIViewAnimationOptions options, const std::function<void()>& animations,
                        std::function<void(bool)> completion) {
    if (view) {
        auto transition = std::make_shared<CATransition>();
        transition->duration = duration;
        // Bits 20 to 23 of the options select the transition: the cross-dissolve value gives a
        // fade, any other value a flip.
        transition->type = (unsigned(options) & (0xFu << 20)) == unsigned(UIViewAnimationOptionTransitionCrossDissolve) ? kCATransitionFade
                                                                                                                      : "flip";
        view->layer().addAnimation(transition, kCATransition);
    }
    // The block's changes are not turned into property animations; the layer transition covers
    // them.
    performWithoutAnimation([&] {
        if (animations) animations();
    });
    // The completion always reports finished, duration seconds after the commit.
    CATransaction::whenCommitted([duration, completion = std::move(completion), token = RunningTransitions::begin()](double) mutable {
        DispatchQueue::main().asyncAfter(std::max(0.0, duration), [completion = std::move(completion), token = std::move(token)]() mutable {
            if (completion) completion(true);
            token.reset();
        });
    });
}

void UIView::performWithoutAnimation(const std::function<void()>& actions) {
    ++animationsDisabled;
    // Changes made here skip recordChange even inside an animate block.
    actions();
    --animationsDisabled;
}

void UIView::describe(DumpFields& fields) const {
    // The displayed frame, so a transformed view shows the box it covers.
    fields.emplace_back("frame", rectText(displayedFrame()));
    // Every later field appears only when it differs from its default.
    if (!transform_.isIdentity())
        fields.emplace_back("transform", "(" + numberText(transform_.a) + "," + numberText(transform_.b) + "," + numberText(transform_.c) + "," +
                                             numberText(transform_.d) + "," + numberText(transform_.tx) + "," + numberText(transform_.ty) + ")");
    if (tag_ != 0) fields.emplace_back("tag", std::to_string(tag_));
    if (hidden_) fields.emplace_back("hidden", "true");
    if (alpha() != 1) fields.emplace_back("alpha", numberText(alpha()));
    if (backgroundColor_) fields.emplace_back("background", hexString(backgroundColor_->resolved(traitCollection().userInterfaceStyle)));
    if (layer_->cornerRadius != 0) fields.emplace_back("cornerRadius", numberText(layer_->cornerRadius));
    if (layer_->borderWidth != 0) fields.emplace_back("border", numberText(layer_->borderWidth) + (layer_->borderColor ? " " + hexString(*layer_->borderColor) : ""));
    if (semanticContentAttribute_ == UISemanticContentAttribute::forceRightToLeft) fields.emplace_back("direction", "rtl");
    if (overrideUserInterfaceStyle != UIUserInterfaceStyle::unspecified)
        fields.emplace_back("style", overrideUserInterfaceStyle == UIUserInterfaceStyle::dark ? "dark" : "light");
    if (!accessibilityIdentifier.empty()) fields.emplace_back("id", accessibilityIdentifier);
}
