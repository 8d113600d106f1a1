#pragma once

#include <optional>
#include <string>
#include <vector>

#include "foundation/PropertyValue.h"

namespace OpenVPN {

// What the app hands over with a configuration when it installs it.
struct ConnectionOptions {
    std::optional<Data> passwordReference;
    std::vector<std::string> onDemandRules;
    bool disconnectsOnSleep = false;
    // Carried into the system configuration as include-all-networks.
    bool killSwitch = false;
};

}  // namespace OpenVPN
