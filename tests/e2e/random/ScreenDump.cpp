/*
 * Parses the app's indented text dump, one view per line at two spaces per depth level, into a
 * flat vector in dump order with a parent index on each view. A chain holding the latest view at
 * each depth gives every line its parent. That parent's window position, less its scroll offset,
 * gives the child's origin, so every frame ends up in window points, and visibility passes down
 * from parent to child. The queries then walk this vector: visibleWhere filters it, isDescendant
 * climbs the parent links, and emptyContainer searches below each container.
 */
#include "ScreenDump.h"

#include <cstdio>
#include <sstream>

namespace {
struct Offset {
    double x = 0, y = 0;
};

// "(a,b,...)" right after key in text, as numbers.
std::vector<double> numbers(const std::string& text, const std::string& key) {
    std::vector<double> values;
    auto at = text.find(" " + key + "=(");
    if (at == std::string::npos) return values;
    // The offset key.size() + 3 skips the leading space, the key, and "=(".
    std::istringstream in(text.substr(at + key.size() + 3));
    double value = 0;
    char separator = ',';
    while (separator == ',' && in >> value) {
        values.push_back(value);
        in >> separator;
    }
    return values;
}

std::string word(const std::string& text, const std::string& key) {
    auto at = text.find(" " + key + "=");
    if (at == std::string::npos) return {};
    // The offset key.size() + 2 skips the space and "="; the value runs to the next space or "]",
    // or to the end of the text when neither follows.
    auto start = at + key.size() + 2;
    return text.substr(start, text.find_first_of(" ]", start) - start);
}

std::optional<int> whole(const std::string& text, const std::string& key) {
    auto value = word(text, key);
    // Only unsigned digits are accepted, so "" or "-1" gives nullopt.
    if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    return std::stoi(value);
}
}  // namespace

ScreenDump::ScreenDump(const std::string& text) {
    std::istringstream lines(text);
    std::vector<size_t> chain;  // the last view seen at each depth
    std::vector<Offset> offsets;
    for (std::string line; std::getline(lines, line);) {
        size_t indent = line.find_first_not_of(' ');
        // Odd indentation cannot be a view line, so the line is skipped.
        if (indent == std::string::npos || indent % 2 != 0) continue;
        auto frameAt = line.find(" frame=(", indent);
        if (frameAt == std::string::npos) continue;
        DumpedView view;
        view.depth = int(indent / 2);
        // A line more than one level deeper than the chain has no parent recorded; for example,
        // with depths 0 and 1 in the chain, a depth 3 line is dropped.
        if (view.depth > int(chain.size())) continue;
        std::string head = line.substr(indent, frameAt - indent);
        view.className = head.substr(0, head.find(' '));
        if (auto open = head.find(" ["); open != std::string::npos) {
            auto controller = head.substr(open + 1);
            // The controller name runs from just after "[" to the first space or "]".
            view.controller = controller.substr(1, controller.find_first_of(" ]") - 1);
            view.state = word(controller, "state");
            view.selected = whole(controller, "selected");
            view.stack = whole(controller, "stack");
        }
        // The view's own fields come before the first quoted text, which may be anything.
        std::string fields = line.substr(frameAt, line.find('"', frameAt) - frameAt);
        auto frame = numbers(fields, "frame");
        // Exactly four numbers are needed: x, y, width, height.
        if (frame.size() != 4) continue;
        view.identifier = word(fields, "id");
        bool shown = fields.find(" hidden=true") == std::string::npos && word(fields, "alpha") != "0";

        // Truncating to the depth drops deeper entries from earlier siblings, so back() is the
        // parent. For example, a depth 2 view after a depth 4 view leaves two entries, and its
        // parent is the last depth 1 view.
        chain.resize(size_t(view.depth));
        offsets.resize(size_t(view.depth));
        Offset origin;
        if (!chain.empty()) {
            const auto& parent = views_[chain.back()];
            view.parent = chain.back();
            // For example, a parent at y=100 scrolled by offset y=300 places a child with frame
            // y=350 at window y=150.
            origin = {parent.x - offsets.back().x, parent.y - offsets.back().y};
            shown = shown && parent.visible;
        }
        view.x = origin.x + frame[0];
        view.y = origin.y + frame[1];
        view.width = frame[2];
        view.height = frame[3];
        view.visible = shown;
        auto offset = numbers(fields, "offset");
        chain.push_back(views_.size());
        offsets.push_back(offset.size() == 2 ? Offset{offset[0], offset[1]} : Offset{});
        // The first parsed view is the root, and its size is the window size used by onScreen and
        // the random points.
        if (views_.empty()) {
            width_ = view.width;
            height_ = view.height;
        }
        views_.push_back(std::move(view));
    }
}

const DumpedView* ScreenDump::visibleWithIdentifier(const std::string& identifier) const {
    auto found = visibleWhere([&](const DumpedView& view) { return view.identifier == identifier; });
    // When several views match, the last in dump order is returned.
    return found.empty() ? nullptr : found.back();
}

bool ScreenDump::isDescendant(size_t descendant, size_t ancestor) const {
    // Climbs from the view's parent, so a view is never its own descendant.
    for (size_t at = views_[descendant].parent; at != DumpedView::npos; at = views_[at].parent)
        if (at == ancestor) return true;
    return false;
}

std::optional<std::string> ScreenDump::emptyContainer() const {
    for (size_t i = 0; i < views_.size(); ++i) {
        const auto& container = views_[i];
        // Only visible, appeared controllers with a selected or stack value are checked.
        if (!container.visible || container.state != "appeared" || (!container.selected && !container.stack)) continue;
        bool showsScreen = false;
        // Descendants follow their ancestor in dump order, so the search starts at i+1; any
        // visible controller below the container counts.
        for (size_t j = i + 1; j < views_.size() && !showsScreen; ++j)
            showsScreen = !views_[j].controller.empty() && views_[j].visible && isDescendant(j, i);
        if (!showsScreen) return container.controller + " shows no screen";
    }
    return std::nullopt;
}
