#pragma once

#include <optional>

#include "uikit/Geometry.h"

class UIView;

// Places the subviews of one view by their constraints. Each axis of a view
// is settled by its rules in a fixed way, with no general solver:
//   size:     its size rule; else both edges (or an edge and the centre);
//             else its content's size; else the size it has;
//   position: its leading/left/top edge; else the other edge; else the centre;
//             else where it is.
// An axis with an edge, the other edge and a size keeps the first edge and the
// size. Siblings a view refers to are placed before it; a loop between
// siblings leaves the one closing it where it was.
class ConstraintLayout {
public:
    static void layoutSubviews(UIView& superview);

    // A view's length along an axis when no rule decides it: its content's
    // size (a height measured at width), else its current size.
    static double fittingWidth(const UIView& view);
    static double fittingHeight(const UIView& view, double width);
    // The fixed length a view's own size rule gives (a width or height rule with no anchor).
    static std::optional<double> fixedLength(const UIView& view, bool horizontal);
};
