#pragma once

#include <memory>

#include "Settings/SettingsModelProtocol.h"

// What the settings screen uses of a settings cell: assigning a row fills it.
class SettingsMainCellProtocol {
public:
    virtual ~SettingsMainCellProtocol() = default;
    virtual std::shared_ptr<const SettingsModelProtocol> model() const = 0;
    virtual void setModel(std::shared_ptr<const SettingsModelProtocol> model) = 0;
};
