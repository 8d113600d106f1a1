#pragma once

#include <string>

class UIView;

// Everything the renderer reads to draw a view and what lies in it, written
// out as bytes: two equal states draw the same picture. Leaves out the
// view's own position and opacity, which the caller applies when it puts
// the picture on screen. What it reads must follow what ViewRenderer and
// ContentPainter read; a cached picture is only as fresh as this state.
class DrawnState {
public:
    static std::string of(const UIView& root);

private:
    void view(const UIView& view, bool root);
    void content(const UIView& view);

    template <typename T>
    void put(const T& value);
    void put(const std::string& text);

    std::string bytes_;
};
