/*
 * Lays out the root of the tree first, then writes one line per view depth first in subview order:
 * two spaces per level, the class name, the owning controller's name and fields in brackets, then
 * the view's own fields. The controller overload then appends, one level deep, each screen in its
 * presentation chain whose view is not attached anywhere.
 */
#include "uikit/ViewDump.h"

#include <sstream>

#include "uikit/UIView.h"
#include "uikit/UIViewController.h"

namespace {
void write(std::ostringstream& out, const UIView& view, int depth) {
    out << std::string(size_t(depth) * 2, ' ') << view.className();
    if (auto controller = view.viewController()) {
        out << " [" << controller->className();
        DumpFields vcFields;
        controller->describe(vcFields);
        for (const auto& [key, value] : vcFields) out << " " << key << "=" << value;
        out << "]";
    }
    DumpFields fields;
    view.describe(fields);
    for (const auto& [key, value] : fields) out << " " << key << "=" << value;
    out << "\n";
    for (const auto& child : view.subviews()) write(out, *child, depth + 1);
}
}  // namespace

std::string ViewDump::dump(const UIView& view) {
    UIView::layoutRootIfNeeded(view);
    std::ostringstream out;
    write(out, view, 0);
    return out.str();
}

std::string ViewDump::dump(UIViewController& controller) {
    UIView::layoutRootIfNeeded(*controller.view());
    std::ostringstream out;
    write(out, *controller.view(), 0);
    // Follows the presented chain to its end, so a screen presented by a presented screen is
    // listed too.
    for (auto presented = controller.presentedViewController(); presented; presented = presented->presentedViewController()) {
        if (presented->viewIfLoaded() && presented->viewIfLoaded()->superview()) continue;  // already in the window's tree
        out << "presented:\n";
        write(out, *presented->view(), 1);
    }
    return out.str();
}
