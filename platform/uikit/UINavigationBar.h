/*
 * Shows the top screen's navigation item in the bar, held only weakly, and adds its title and left
 * item to the debug dump.
 */
#pragma once

#include <memory>
#include <optional>

#include "uikit/UINavigationItem.h"
#include "uikit/UIView.h"

class UINavigationBar : public UIView {
public:
    using super = UIView;
    using UIView::UIView;
    bool prefersLargeTitles = false;
    bool isTranslucent = true;
    std::optional<UIColor> barTintColor;
    // The item of the top screen.
    std::weak_ptr<UINavigationItem> topItem;

    void describe(DumpFields& fields) const override {
        UIView::describe(fields);
        // The item is held weakly, so an expired item simply leaves its fields out.
        if (auto item = topItem.lock()) {
            if (item->title) fields.emplace_back("title", "\"" + *item->title + "\"");
            // The left item is shown by its image's description, or else by its title, or else as
            // "item".
            if (item->leftBarButtonItem) fields.emplace_back("left", item->leftBarButtonItem->image ? item->leftBarButtonItem->image->description() : item->leftBarButtonItem->title.value_or("item"));
        }
    }
};
