/*
 * Keeps the page count at zero or more and the current page within range, and sizes and places one
 * dot per page, centred in the bounds. In right-to-left layouts the dots are placed in mirrored
 * order.
 */
#include "uikit/UIPageControl.h"

#include <algorithm>
#include <string>

#include "uikit/MainThreadChecker.h"

void UIPageControl::setNumberOfPages(int pages) {
    MainThreadChecker::check("UIPageControl::setNumberOfPages");
    numberOfPages_ = std::max(0, pages);
    // Example: with 3 pages and page 2 current, setNumberOfPages(1) moves the current page to 0;
    // with 0 pages the range is 0 to 0, so the current page is 0.
    currentPage_ = std::clamp(currentPage_, 0, std::max(0, numberOfPages_ - 1));
    invalidateIntrinsicContentSize();
}

void UIPageControl::setCurrentPage(int page) {
    MainThreadChecker::check("UIPageControl::setCurrentPage");
    currentPage_ = std::clamp(page, 0, std::max(0, numberOfPages_ - 1));
}

CGSize UIPageControl::intrinsicContentSize() const {
    if (numberOfPages_ == 0) return CGSize{0, 0};
    // Example: 5 pages give 5 × 8 + 4 × 8 = 72 points wide and 24 high.
    return CGSize{numberOfPages_ * dotSize + (numberOfPages_ - 1) * dotSpacing, dotSize * 3};
}

CGRect UIPageControl::dotRect(int page) const {
    const auto size = bounds().size;
    const double width = intrinsicContentSize().width;
    const bool rtl = effectiveUserInterfaceLayoutDirection() == UIUserInterfaceLayoutDirection::rightToLeft;
    // In right-to-left layouts page 0 of 5 takes the last slot, slot 4.
    const int slot = rtl ? numberOfPages_ - 1 - page : page;
    // Example: bounds 100 wide and a row 72 wide start the row at x 14, and each slot is 16 points
    // further along.
    const double x = (size.width - width) / 2 + slot * (dotSize + dotSpacing);
    return CGRect(x, (size.height - dotSize) / 2, dotSize, dotSize);
}

void UIPageControl::describe(DumpFields& fields) const {
    UIControl::describe(fields);
    fields.emplace_back("pages", std::to_string(numberOfPages_));
    fields.emplace_back("current", std::to_string(currentPage_));
}
