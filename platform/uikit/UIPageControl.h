#pragma once

#include <optional>

#include "uikit/UIColor.h"
#include "uikit/UIControl.h"

// A row of dots, one per page, the current page's dot highlighted.
class UIPageControl : public UIControl {
public:
    using super = UIControl;
    using UIControl::UIControl;

    // Diameter of a dot and the gap between two.
    static constexpr double dotSize = 8;
    static constexpr double dotSpacing = 8;

    int numberOfPages() const { return numberOfPages_; }
    // Below 0 counts as 0; the current page stays within the pages.
    void setNumberOfPages(int pages);
    int currentPage() const { return currentPage_; }
    void setCurrentPage(int page);

    // None: the label colour, faded for the other pages.
    std::optional<UIColor> pageIndicatorTintColor;
    std::optional<UIColor> currentPageIndicatorTintColor;

    // The dot of page, in the control's coordinates (mirrored right to left).
    CGRect dotRect(int page) const;

    CGSize intrinsicContentSize() const override;
    CGSize sizeThatFits(const CGSize&) const override { return intrinsicContentSize(); }
    void describe(DumpFields& fields) const override;

private:
    int numberOfPages_ = 0;
    int currentPage_ = 0;
};
