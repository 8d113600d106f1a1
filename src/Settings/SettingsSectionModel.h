#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Settings/SettingsModelProtocol.h"

// One section of a settings page: its rows in display order.
struct SettingsSectionModel {
    std::vector<std::shared_ptr<const SettingsModelProtocol>> cells;
    std::string identify;
};
