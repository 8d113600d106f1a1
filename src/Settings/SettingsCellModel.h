#pragma once

#include <functional>
#include <optional>
#include <string>

#include "Settings/SettingsModelProtocol.h"
#include "Settings/TypeAccessory.h"
#include "Settings/TypeSettings.h"
#include "uikit/UIImage.h"

// One settings row as a page builder made it; nothing edits it afterwards.
// Copies share the action, and with it whatever the builder captured.
struct SettingsCellModel : SettingsModelProtocol {
    bool isAuthItem = false;
    // Carried for the builders; what shows is decided by authItem alone.
    bool hidden = false;
    std::optional<UIImage> icon;
    std::string title;
    std::string subtitle;
    std::function<void()> action;
    TypeSettings type = TypeSettings::main;
    TypeAccessory typeAccessory = TypeAccessory::none;
    bool selected = false;
    // The name of the cell class that shows the row (a namespaced name is cut at its first ".").
    std::string indent;
    std::optional<UIImage> additional;

    std::string cellIdentifier() const override;
    bool authItem() const override { return isAuthItem; }
};
