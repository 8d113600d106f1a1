#pragma once

#include <optional>
#include <string>
#include <vector>

// One view of the app's text dump, placed in window points.
struct DumpedView {
    int depth = 0;
    std::string className;
    // The controller whose root this view is, e.g. "MainVC"; empty for plain views.
    std::string controller;
    // "appeared", "disappeared"...: the controller's state, when it has one.
    std::string state;
    // A container's "selected=" (tab bars) and "stack=" (navigation), when it has them.
    std::optional<int> selected, stack;
    std::string identifier;
    double x = 0, y = 0, width = 0, height = 0;
    // Neither it nor an ancestor is hidden or fully transparent.
    bool visible = true;
    size_t parent = npos;

    static constexpr size_t npos = size_t(-1);
    bool contains(double px, double py) const { return px >= x && py >= y && px < x + width && py < y + height; }
};

// The dump the control socket answers, read back into views with frames in
// window points (the sum of the frames above, less scroll offsets). Lines that
// do not read as a view (typed text with a line break in it) are skipped.
class ScreenDump {
public:
    explicit ScreenDump(const std::string& text);

    const std::vector<DumpedView>& views() const { return views_; }
    double width() const { return width_; }
    double height() const { return height_; }

    // Visible views whose identifier passes the test.
    template <typename Test>
    std::vector<const DumpedView*> visibleWhere(Test test) const {
        std::vector<const DumpedView*> found;
        for (const auto& view : views_)
            if (view.visible && test(view)) found.push_back(&view);
        return found;
    }
    const DumpedView* visibleWithIdentifier(const std::string& identifier) const;
    // Whether descendant lies under the view at index ancestor.
    bool isDescendant(size_t descendant, size_t ancestor) const;
    // A visible container whose screen is missing: a tab bar controller or
    // navigation controller on screen with no child screen in its view.
    std::optional<std::string> emptyContainer() const;

private:
    std::vector<DumpedView> views_;
    double width_ = 0, height_ = 0;
};
