#pragma once

#include <memory>
#include <optional>
#include <string>

#include "uikit/UIBarButtonItem.h"

enum class UINavigationItemLargeTitleDisplayMode { automatic, always, never };

// What a screen shows in the navigation bar while it is on top.
class UINavigationItem : public NSObject {
public:
    using super = NSObject;
    std::optional<std::string> title;
    std::shared_ptr<UIView> titleView;
    std::shared_ptr<UIBarButtonItem> leftBarButtonItem;
    std::shared_ptr<UIBarButtonItem> rightBarButtonItem;
    std::shared_ptr<UIBarButtonItem> backBarButtonItem;
    bool hidesBackButton = false;
    UINavigationItemLargeTitleDisplayMode largeTitleDisplayMode = UINavigationItemLargeTitleDisplayMode::automatic;
};
