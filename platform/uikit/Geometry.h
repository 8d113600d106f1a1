/*
 * Point, size, rectangle, insets and index path value types, with member-wise comparisons. CGRect
 * stores origin and size as given and normalises on reading: CGRect(10, 0, -4, 5) has minX 6, maxX
 * 10, width 4 and midX 8.
 */
#pragma once

#include <algorithm>
#include <cmath>

// Float geometry in points, as the views use it.
using CGFloat = double;

struct CGPoint {
    CGFloat x = 0, y = 0;
    bool operator==(const CGPoint&) const = default;
};

struct CGSize {
    CGFloat width = 0, height = 0;
    bool operator==(const CGSize&) const = default;
};

struct CGRect {
    CGPoint origin;
    CGSize size;

    CGRect() = default;
    CGRect(CGFloat x, CGFloat y, CGFloat width, CGFloat height) : origin{x, y}, size{width, height} {}
    CGRect(CGPoint o, CGSize s) : origin(o), size(s) {}

    CGFloat minX() const { return std::min(origin.x, origin.x + size.width); }
    CGFloat minY() const { return std::min(origin.y, origin.y + size.height); }
    CGFloat maxX() const { return std::max(origin.x, origin.x + size.width); }
    CGFloat maxY() const { return std::max(origin.y, origin.y + size.height); }
    CGFloat midX() const { return origin.x + size.width / 2; }
    CGFloat midY() const { return origin.y + size.height / 2; }
    CGFloat width() const { return std::abs(size.width); }
    CGFloat height() const { return std::abs(size.height); }
    // Half-open: a point on the max edges is outside.
    bool contains(CGPoint p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
    bool operator==(const CGRect&) const = default;
};

struct UIEdgeInsets {
    CGFloat top = 0, left = 0, bottom = 0, right = 0;
    bool operator==(const UIEdgeInsets&) const = default;
};

// The rectangle inside rect after taking the insets away on each side.
inline CGRect insetRect(const CGRect& rect, const UIEdgeInsets& insets) {
    // Insets wider than the rect leave a negative width, which the readers then report as
    // positive.
    return CGRect(rect.origin.x + insets.left, rect.origin.y + insets.top, rect.size.width - (insets.left + insets.right),
                  rect.size.height - (insets.top + insets.bottom));
}

// The area two rectangles share; CGRect() when they share none.
inline CGRect intersectRect(const CGRect& a, const CGRect& b) {
    const CGFloat left = std::max(a.minX(), b.minX()), top = std::max(a.minY(), b.minY());
    const CGFloat right = std::min(a.maxX(), b.maxX()), bottom = std::min(a.maxY(), b.maxY());
    // Rects that only touch at an edge share nothing and give the all-zero rect.
    if (right <= left || bottom <= top) return CGRect();
    return CGRect(left, top, right - left, bottom - top);
}

struct IndexPath {
    int section = 0;
    int row = 0;  // also the item of a collection
    int item() const { return row; }
    // Ordered by section, then row.
    auto operator<=>(const IndexPath&) const = default;
};
