/*
 * Turns control-socket commands into touches and queries on the app's key window. A command finds
 * its view with find, lays the window out and takes a point in window coordinates. It then uses
 * reaches to check that a finger there would land on that view before it taps or drags. Scrolling
 * and row selection run as a chain of drag strokes that calls done once the content has moved far
 * enough. done gets nullopt on success or a sentence naming the problem. Animation state,
 * snapshots, dumps, pushes and remote values go to the key window, the installed callbacks or the
 * platform's singletons.
 */
#include "appcontrol/AppControlTarget.h"

#include <cmath>

#include "backend/RemoteConfig.h"
#include "foundation/DispatchQueue.h"
#include "uikit/RunningTransitions.h"
#include "uikit/UIApplication.h"
#include "uikit/UIControl.h"
#include "uikit/UIScrollView.h"
#include "uikit/UITabBar.h"
#include "uikit/UITableView.h"
#include "uikit/UITextField.h"
#include "uikit/UITextView.h"
#include "uikit/UIViewController.h"
#include "uikit/UIWindow.h"
#include "uikit/ViewDump.h"
#include "usernotifications/UNUserNotificationCenter.h"

namespace {
// Later subviews lie above earlier ones, so search them first.
std::shared_ptr<UIView> frontmost(const std::shared_ptr<UIView>& view, const std::string& identifier) {
    // A hidden view hides its whole subtree, so nothing beneath it matches.
    if (view->isHidden()) return nullptr;
    const auto& subviews = view->subviews();
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
        if (auto found = frontmost(*it, identifier)) return found;
    }
    // A view is tested only after all its subviews, so a matching descendant wins over a matching
    // ancestor.
    return view->accessibilityIdentifier == identifier ? view : nullptr;
}

template <typename View>
std::shared_ptr<View> frontmostOfClass(const std::shared_ptr<UIView>& view) {
    if (view->isHidden()) return nullptr;
    const auto& subviews = view->subviews();
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
        if (auto found = frontmostOfClass<View>(*it)) return found;
    }
    // The search runs in the same order as frontmost. The cast yields null for views of other
    // classes, so the search goes on past them.
    return std::dynamic_pointer_cast<View>(view);
}

// Scrolling strokes keep this far inside the scroll view's visible part,
// clear of the window's swipe-back edge.
constexpr double strokeMargin = 24;
// A stroke's finger speed in points per second, and how long it rests
// before lifting, so it ends without a flick.
constexpr double strokeSpeed = 1000;
constexpr double strokeHold = 0.15;

std::string inQuotes(const std::string& identifier) { return "\"" + identifier + "\""; }

// Gives a covering view's class name, followed by its quoted identifier when it has one.
std::string named(const UIView& view) {
    auto name = view.className();
    if (!view.accessibilityIdentifier.empty()) name += " " + inQuotes(view.accessibilityIdentifier);
    return name;
}

// The part of view on screen, in window coordinates.
CGRect visibleRect(const UIView& view, const UIWindow& window) {
    auto b = view.bounds();
    // The bounds' origin is converted into window coordinates and clipped to the window, so a view
    // partly off screen yields only its on-screen part.
    return intersectRect(CGRect(view.convert(b.origin, &window), b.size), window.bounds());
}

CGPoint centreInWindow(const UIView& view, const UIWindow& window) {
    auto b = view.bounds();
    return view.convert(CGPoint{b.midX(), b.midY()}, &window);
}

// Whether a finger at point (window coordinates) lands on view or inside it;
// name is how the answer calls the view.
ControlError reaches(UIWindow& window, const UIView& view, CGPoint point, const std::string& name) {
    // Returns nullopt when the finger would land on view, otherwise a sentence naming why it would
    // not.
    if (!window.bounds().contains(point)) return name + " is off screen";
    auto hit = window.hitTest(point);
    if (!hit) return "nothing takes touches at " + name;
    // A hit on a subview of view, such as a button's label, still counts as reaching view.
    if (hit.get() == &view || hit->isDescendant(view)) return std::nullopt;
    return name + " is covered by " + named(*hit);
}

// Finger strokes inside a scroll view until its content has moved by the
// whole offset: each stroke goes against the content's way, from near one
// side of the visible part towards the other.
class Strokes : public std::enable_shared_from_this<Strokes> {
public:
    Strokes(std::shared_ptr<UIWindow> window, std::shared_ptr<UIView> view, CGPoint remaining, ControlDone done)
        : window_(window), view_(view), remaining_(remaining), done_(std::move(done)) {}

    void next() {
        auto window = window_.lock();
        auto view = view_.lock();
        if (!window || !view) return done_("the scroll view is gone");
        // With under half a point left on both axes, the chain ends in success.
        if (std::abs(remaining_.x) < 0.5 && std::abs(remaining_.y) < 0.5) return done_(std::nullopt);
        auto visible = visibleRect(*view, *window);
        double startX = 0, startY = 0;
        double moveX = stroke(remaining_.x, visible.minX(), visible.maxX(), startX);
        double moveY = stroke(remaining_.y, visible.minY(), visible.maxY(), startY);
        // If movement is still wanted on an axis that has no span to stroke in, the same stroke
        // would repeat without progress, so this fails instead.
        if ((remaining_.x != 0 && moveX == 0) || (remaining_.y != 0 && moveY == 0))
            return done_(inQuotes(view->accessibilityIdentifier) + " shows too little of itself to scroll");
        CGPoint start{startX, startY};
        if (auto failure = reaches(*window, *view, start, inQuotes(view->accessibilityIdentifier))) return done_(failure);
        // The finger moves against the content, so adding its travel shrinks what remains. For
        // example, 500 left on y in a 300-point-high visible part gives a span of 252 and a stroke
        // of -252, which leaves 248; the next stroke finishes.
        remaining_.x += moveX;
        remaining_.y += moveY;
        // The duration follows strokeSpeed but is never under 0.1 s; a 252-point stroke takes
        // 0.252 s.
        double duration = std::max(0.1, std::hypot(moveX, moveY) / strokeSpeed);
        // The completion's strong self keeps this object alive between strokes. The window and
        // view are held weakly, so losing either ends the chain with an error.
        auto self = shared_from_this();
        window->drag(start, CGPoint{startX + moveX, startY + moveY}, duration, [self] { self->next(); }, strokeHold);
    }

private:
    // The finger's travel along one axis for a content move of want, and where it starts.
    static double stroke(double want, double low, double high, double& start) {
        // The usable span is the visible length less one margin at each end, and never negative.
        double span = std::max(0.0, high - low - 2 * strokeMargin);
        if (want > 0) {
            start = high - strokeMargin;
            return -std::min(want, span);
        }
        if (want < 0) {
            start = low + strokeMargin;
            return std::min(-want, span);
        }
        // With no movement wanted on this axis, the finger stays at the axis's middle.
        start = (low + high) / 2;
        return 0;
    }

    std::weak_ptr<UIWindow> window_;
    std::weak_ptr<UIView> view_;
    CGPoint remaining_;
    ControlDone done_;
};

// Presenting and dismissing screens run on the clock without a layer animation.
bool animating(const UIView& view, double now) {
    // The view's own controller is checked first, then its unfinished layer animations, then every
    // subview in turn; any one makes the tree count as animating.
    if (auto controller = view.viewController(); controller && (controller->isBeingPresented() || controller->isBeingDismissed()))
        return true;
    for (const auto& key : view.layer().animationKeys()) {
        auto animation = view.layer().animation(key);
        // An animation counts only while its end time lies after now, so finished ones that are
        // still attached do not hold things up.
        if (animation && animation->endTime() > now) return true;
    }
    for (const auto& subview : view.subviews())
        if (animating(*subview, now)) return true;
    return false;
}
}  // namespace

std::shared_ptr<UIView> AppControlTarget::find(const std::string& identifier) {
    auto window = UIApplication::shared().keyWindow();
    // An empty identifier matches nothing, not even views that have no identifier.
    if (!window || identifier.empty()) return nullptr;
    return frontmost(window, identifier);
}

ControlError AppControlTarget::tap(const std::string& identifier) {
    auto window = UIApplication::shared().keyWindow();
    auto view = find(identifier);
    if (!window || !view) return "no view " + inQuotes(identifier) + " is shown";
    // A disabled control is refused before any hit test.
    if (auto control = std::dynamic_pointer_cast<UIControl>(view); control && !control->isEnabled())
        return inQuotes(identifier) + " is disabled";
    // Layout comes first, so the centre and the hit test use current frames.
    window->layoutIfNeeded();
    auto point = centreInWindow(*view, *window);
    if (auto failure = reaches(*window, *view, point, inQuotes(identifier))) return failure;
    window->tap(point);
    return std::nullopt;
}

ControlError AppControlTarget::tapAt(ControlPoint point) {
    auto window = UIApplication::shared().keyWindow();
    if (!window) return "no window is shown";
    CGPoint at{point.x, point.y};
    // A raw point is tapped without a hit test; only a point outside the window fails.
    if (!window->bounds().contains(at)) return "the point is off screen";
    window->tap(at);
    return std::nullopt;
}

void AppControlTarget::drag(const ControlDrag& drag, ControlDone done) {
    auto window = UIApplication::shared().keyWindow();
    if (!window) return done("no window is shown");
    window->layoutIfNeeded();
    CGPoint from;
    // from is either a point in window coordinates or a view identifier, and that view's centre
    // must be reachable.
    if (auto point = std::get_if<ControlPoint>(&drag.from)) {
        from = CGPoint{point->x, point->y};
    } else {
        const auto& identifier = std::get<std::string>(drag.from);
        auto view = find(identifier);
        if (!view) return done("no view " + inQuotes(identifier) + " is shown");
        from = centreInWindow(*view, *window);
        if (auto failure = reaches(*window, *view, from, inQuotes(identifier))) return done(failure);
    }
    CGPoint to{drag.to.x, drag.to.y};
    // With relative set, to is an offset from the start: a start of (100, 400) and a to of (0,
    // -200) end at (100, 200).
    if (drag.relative) to = CGPoint{from.x + drag.to.x, from.y + drag.to.y};
    window->drag(from, to, drag.duration, [done] { done(std::nullopt); });
}

void AppControlTarget::scroll(const std::string& identifier, ControlPoint by, ControlDone done) {
    auto window = UIApplication::shared().keyWindow();
    // A found view that is not a scroll view is reported the same way as a missing one.
    auto view = std::dynamic_pointer_cast<UIScrollView>(find(identifier));
    if (!window || !view) return done("no scroll view " + inQuotes(identifier) + " is shown");
    window->layoutIfNeeded();
    // by is the content offset still to travel. The Strokes object lives on through the completion
    // of its pending drag.
    std::make_shared<Strokes>(window, view, CGPoint{by.x, by.y}, std::move(done))->next();
}

void AppControlTarget::selectRow(const std::string& identifier, int section, int row, ControlDone done) {
    auto window = UIApplication::shared().keyWindow();
    auto table = std::dynamic_pointer_cast<UITableView>(find(identifier));
    if (!window || !table) return done("no table " + inQuotes(identifier) + " is shown");
    window->layoutIfNeeded();
    const IndexPath path{section, row};
    // Section and row are both checked against the table's counts before any scrolling.
    if (section < 0 || section >= table->numberOfSections() || row < 0 || row >= table->numberOfRows(section))
        return done("the table " + inQuotes(identifier) + " has no row " + std::to_string(row) + " in section " + std::to_string(section));
    // The row into the part of the table on screen, then a tap on its centre.
    auto visible = visibleRect(*table, *window);
    // top is the upper edge of the visible part in the table's own coordinates, the same ones
    // rectForRow uses.
    auto top = window->convert(visible.origin, table.get()).y;
    auto rect = table->rectForRow(path);
    double dy = 0;
    // dy first brings the row's bottom up to the visible bottom. If that leaves its top above the
    // visible top, its top is brought there instead. For example, visible 0–500 and a row at
    // 600–650 give dy 150; a row at 600–1200 gives 600.
    if (rect.maxY() > top + visible.size.height) dy = rect.maxY() - (top + visible.size.height);
    if (rect.minY() < top + dy) dy = rect.minY() - top;
    std::weak_ptr<UIWindow> weakWindow = window;
    std::weak_ptr<UITableView> weakTable = table;
    // The tap waits for the strokes to end. The window and table are held weakly, so their release
    // during scrolling ends with an error.
    auto tapRow = [weakWindow, weakTable, path, done](ControlError failure) {
        auto window = weakWindow.lock();
        auto table = weakTable.lock();
        if (failure || !window || !table) return done(failure ? failure : ControlError("the table is gone"));
        auto rect = table->rectForRow(path);
        auto point = table->convert(CGPoint{rect.midX(), rect.midY()}, window.get());
        auto cell = table->cellForRow(path);
        // Without a cell for the row, the hit test only has to land on the table itself.
        const UIView& row = cell ? static_cast<const UIView&>(*cell) : *table;
        if (auto blocked = reaches(*window, row, point, "row " + std::to_string(path.row) + " of " + inQuotes(table->accessibilityIdentifier)))
            return done(blocked);
        window->tap(point);
        done(std::nullopt);
    };
    // A dy of zero ends the strokes at once, so a row already on screen is tapped without
    // scrolling.
    std::make_shared<Strokes>(window, table, CGPoint{0, dy}, tapRow)->next();
}

bool AppControlTarget::type(const std::string& identifier, const std::string& text) {
    auto view = find(identifier);
    // A field a finger cannot reach cannot take the focus, so no one types there.
    for (auto v = view; v; v = v->superview())
        if (!v->isUserInteractionEnabled) return false;
    // A text view takes the focus before the text goes in. A field must be enabled. A missing
    // view, or a view of any other class, answers false.
    if (auto box = std::dynamic_pointer_cast<UITextView>(view)) {
        if (!box->isEditable) return false;
        if (!box->isFirstResponder()) box->becomeFirstResponder();
        box->insertText(text);
        return true;
    }
    auto field = std::dynamic_pointer_cast<UITextField>(view);
    if (!field || !field->isEnabled()) return false;
    field->typeText(text);
    return true;
}

bool AppControlTarget::tapTab(const std::variant<std::size_t, std::string>& item) {
    auto window = UIApplication::shared().keyWindow();
    auto bar = window ? frontmostOfClass<UITabBar>(window) : nullptr;
    if (!bar) return false;
    std::optional<std::size_t> index;
    // A number must be a valid index. A title must match exactly, and when several match, the last
    // one is chosen.
    if (auto number = std::get_if<std::size_t>(&item)) {
        if (*number < bar->items.size()) index = *number;
    } else {
        for (std::size_t i = 0; i < bar->items.size(); ++i)
            if (bar->items[i]->title == std::get<std::string>(item)) index = i;
    }
    if (!index) return false;
    window->layoutIfNeeded();
    auto rect = bar->itemRect(*index);
    auto point = bar->convert(CGPoint{rect.midX(), rect.midY()}, window.get());
    // Anything over the item's centre makes the call fail without a tap.
    if (reaches(*window, *bar, point, "the tab bar")) return false;
    return window->tap(point);
}

bool AppControlTarget::animationsEnded() {
    // Running transitions are checked first. With none and no key window, animations count as
    // ended.
    if (RunningTransitions::any()) return false;
    auto window = UIApplication::shared().keyWindow();
    return !window || !animating(*window, CACurrentMediaTime());
}

bool AppControlTarget::snapshot(const std::filesystem::path& file) {
    auto window = UIApplication::shared().keyWindow();
    return window && snapshot_ && snapshot_(*window, file);
}

std::string AppControlTarget::dump() {
    auto window = UIApplication::shared().keyWindow();
    // With no key window the dump is empty.
    return window ? ViewDump::dump(*window) : std::string();
}

void AppControlTarget::deliverPush(const PropertyDictionary& payload) {
    UNUserNotificationCenter::current().presentNotification(payload);
}

void AppControlTarget::deliverRemoteConfig(const std::map<std::string, std::string>& values) {
    RemoteConfig::remoteConfig()->deliverUpdate(values);
}

std::optional<ControlFrames> AppControlTarget::frames() {
    // frames() stays empty until a counter is set.
    if (!frames_) return std::nullopt;
    return frames_();
}

void AppControlTarget::quit() {
    // Without a quit callback, quit does nothing.
    if (quit_) quit_();
}
