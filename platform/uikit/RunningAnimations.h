#pragma once

class UIView;

// Whether what a view shows moves on with the clock by itself: a layer
// animation that has not ended, or its screen being presented or dismissed.
// Anything else a screen shows changes only in work the main loop runs, so a
// window draws every display frame while an animation runs, and otherwise
// only after such work.
namespace RunningAnimations {
bool onView(const UIView& view, double now);
// The view or any shown view below it.
bool inTree(const UIView& root, double now);
}  // namespace RunningAnimations
