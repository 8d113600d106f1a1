#pragma once

#include <cstdint>

// Settings of the framework kept in the shared directory, read by both processes.
class SharedPreferences {
public:
    // The profile the tunnel runs; -1 when none was ever selected.
    static std::int64_t selectedProfileID();
    static bool setSelectedProfileID(std::int64_t id);
};
