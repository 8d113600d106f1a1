#pragma once

#include <string>

class UIView;
class UIViewController;

// A deterministic text picture of a view tree: one line per view with its
// class and fields, children indented; a controller's root view is marked
// with the controller. Addresses and clock times never appear. The tree is
// laid out first, so the dump shows what the screen shows.
class ViewDump {
public:
    static std::string dump(const UIView& view);
    // The controller's view, then what it presents.
    static std::string dump(UIViewController& controller);
};
