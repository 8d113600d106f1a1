/*
 * Keeps a list of target-action entries and closure entries, each with an event mask, and fires
 * them from sendActions. Finger touches and the headless tap() both end in sendActions and
 * endTracking. The highlight and tracking flags record the touch in progress.
 */
#include "uikit/UIControl.h"

#include "uikit/MainThreadChecker.h"
#include "uikit/UITapGestureRecognizer.h"

void UIControl::addTarget(const std::shared_ptr<NSObject>& target, const std::string& action, UIControlEvents events) {
    // Registering the same target and action again merges the new events into the existing entry
    // instead of adding a duplicate.
    for (auto& e : entries_)
        if (e.hasTarget && e.target.lock() == target && e.action == action) {
            e.events |= events;
            return;
        }
    entries_.push_back(Entry{target, true, action, {}, events});
}

void UIControl::removeTarget(const NSObject* target, const std::string& action, UIControlEvents events) {
    for (auto& e : entries_) {
        if (!e.hasTarget) continue;
        // A null target or an empty action matches any. Only target entries have their mask
        // reduced, and afterwards every entry left with no events is erased.
        if (target && e.target.lock().get() != target) continue;
        if (!action.empty() && e.action != action) continue;
        e.events &= ~unsigned(events);
    }
    std::erase_if(entries_, [](const Entry& e) { return e.events == 0; });
}

void UIControl::addAction(Handler handler, UIControlEvents events) { entries_.push_back(Entry{{}, false, {}, std::move(handler), events}); }

std::vector<std::string> UIControl::actions(const NSObject* target, UIControlEvents events) const {
    std::vector<std::string> names;
    for (const auto& e : entries_)
        if (e.hasTarget && (e.events & events) && (!target || e.target.lock().get() == target)) names.push_back(e.action);
    return names;
}

void UIControl::sendActions(UIControlEvents events) {
    MainThreadChecker::check("UIControl::sendActions");
    auto self = std::static_pointer_cast<UIControl>(shared_from_this());
    // Iterates a copy, so an action that adds or removes entries does not disturb this loop.
    // shared_from_this requires the control to be owned by a shared_ptr, and holding self keeps it
    // alive while the actions run.
    for (auto entry : std::vector<Entry>(entries_)) {
        if (!(entry.events & events)) continue;
        // A closure takes precedence over a target. An entry whose target has been released is
        // skipped.
        if (entry.handler) entry.handler(*self);
        else if (auto target = entry.target.lock()) target->perform(entry.action, self);
    }
}

UIControlState UIControl::state() const {
    unsigned s = UIControlStateNormal;
    if (highlighted_) s |= UIControlStateHighlighted;
    if (!enabled_) s |= UIControlStateDisabled;
    if (selected_) s |= UIControlStateSelected;
    return UIControlState(s);
}

bool UIControl::tap() {
    // A hidden or non-interactive view anywhere up the superview chain blocks the tap, and so does
    // a disabled control. Unlike a finger, this path never sets the highlight or tracking flags.
    for (const UIView* v = this; v; v = v->superview().get())
        if (v->isHidden() || !v->isUserInteractionEnabled) return false;
    if (!enabled_) return false;
    sendActions(UIControlEventTouchDown);
    endTracking(true);
    return true;
}

void UIControl::touchesBegan(const UITouchSet&, const UIEvent&) {
    if (!enabled_) return;
    tracking_ = true;
    setHighlighted(true);
    sendActions(UIControlEventTouchDown);
}

void UIControl::touchesMoved(const UITouchSet& touches, const UIEvent&) {
    // The highlight follows whether the first touch is inside the bounds.
    if (tracking_) setHighlighted(bounds().contains(touches.front()->location(this)));
}

void UIControl::touchesEnded(const UITouchSet& touches, const UIEvent&) {
    if (!tracking_) return;
    tracking_ = false;
    setHighlighted(false);
    // endTracking is virtual, so a subclass decides what an inside or outside lift sends. The base
    // sends touch-up-inside and primary-action only for an inside lift.
    endTracking(bounds().contains(touches.front()->location(this)));
}

void UIControl::touchesCancelled(const UITouchSet&, const UIEvent&) {
    if (!tracking_) return;
    tracking_ = false;
    setHighlighted(false);
    sendActions(UIControlEventTouchCancel);
}

void UIControl::endTracking(bool inside) {
    if (inside) sendActions(UIControlEvents(UIControlEventTouchUpInside | UIControlEventPrimaryActionTriggered));
}

bool UIControl::gestureRecognizerShouldBegin(UIGestureRecognizer& recognizer) {
    // Refuses only tap recognisers attached to some other view, so an enclosing view's tap does
    // not take the control's tap. The control's own recognisers and other kinds of recogniser
    // proceed.
    return !(dynamic_cast<UITapGestureRecognizer*>(&recognizer) && recognizer.view().get() != this);
}

void UIControl::describe(DumpFields& fields) const {
    UIView::describe(fields);
    if (!enabled_) fields.emplace_back("enabled", "false");
    if (selected_) fields.emplace_back("selected", "true");
}
