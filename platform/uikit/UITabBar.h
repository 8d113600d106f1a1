#pragma once

#include <functional>
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "uikit/UITabBarItem.h"
#include "uikit/UIView.h"

// The bar of tab items under a tab bar controller.
class UITabBar : public UIView {
public:
    using super = UIView;
    using UIView::UIView;
    std::vector<std::shared_ptr<UITabBarItem>> items;
    std::weak_ptr<UITabBarItem> selectedItem;
    bool isTranslucent = true;
    std::optional<UIColor> barTintColor;
    std::optional<UIColor> unselectedItemTintColor;
    std::optional<UIImage> shadowImage;
    std::optional<UIImage> backgroundImage;
    // Set by the controller: what a tap on item i does.
    std::function<bool(size_t)> onTap;

    // The selection a tap on the item at index makes; a finger's tap reaches
    // it through touchesEnded.
    bool tapItem(size_t index) { return onTap && index < items.size() && onTap(index); }
    void touchesEnded(const UITouchSet& touches, const UIEvent& event) override;

    // Items share the bar's width above the home indicator, from the leading
    // edge (so right to left in right-to-left layout).
    static constexpr double itemHeight = 49;
    CGRect itemRect(size_t index) const {
        if (items.empty()) return CGRect();
        const double width = bounds().size.width / double(items.size());
        const bool rtl = effectiveUserInterfaceLayoutDirection() == UIUserInterfaceLayoutDirection::rightToLeft;
        const size_t slot = rtl ? items.size() - 1 - index : index;
        return CGRect(width * double(slot), 0, width, std::min(itemHeight, bounds().size.height));
    }
    // The item under point (bar coordinates), if any.
    std::optional<size_t> itemIndex(const CGPoint& point) const {
        for (size_t i = 0; i < items.size(); ++i)
            if (itemRect(i).contains(point)) return i;
        return std::nullopt;
    }

    void describe(DumpFields& fields) const override {
        UIView::describe(fields);
        std::string titles;
        for (auto& item : items) titles += (titles.empty() ? "" : "|") + item->title.value_or("");
        fields.emplace_back("items", "[" + titles + "]");
        if (auto selected = selectedItem.lock())
            for (size_t i = 0; i < items.size(); ++i)
                if (items[i] == selected) fields.emplace_back("selected", std::to_string(i));
    }
};
