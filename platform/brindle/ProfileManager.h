#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include "brindle/BrindleError.h"
#include "brindle/Profile.h"

// The profile store in the shared directory (one JSON file, written
// atomically). Ids are never handed out twice, not even after a profile is gone.
class ProfileManager {
public:
    // The profile with this id, or none when there is no such profile.
    static std::variant<std::optional<Profile>, BrindleError> get(std::int64_t id);
    // The id that create() gives the next profile without an id.
    static std::variant<std::int64_t, BrindleError> nextID();
    // Stores profile, giving it the next id when it has none. Refuses an id in
    // use and a configuration file that is no engine configuration.
    static std::optional<BrindleError> create(Profile& profile);
};
