#pragma once

#include <vector>

#include "Main/Server.h"
#include "Main/TypeSection.h"

// One section of the location list, a value.
struct SectionServers {
    TypeSection type = TypeSection::normal;
    std::vector<Server> servers;

    bool operator==(const SectionServers&) const = default;
};
