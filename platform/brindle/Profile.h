#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "brindle/BrindleError.h"
#include "brindle/ProfileType.h"
#include "foundation/Date.h"

// One stored configuration of the proxy engine: a record in the profile store
// naming a configuration file.
class Profile {
public:
    Profile(std::optional<std::int64_t> id, std::string name, std::uint32_t order, ProfileType type, std::string path,
            std::optional<std::string> remoteURL, bool autoUpdate, std::int32_t autoUpdateInterval,
            std::optional<Date> lastUpdated);

    std::optional<std::int64_t> id;
    std::string name;
    std::uint32_t order = 0;
    ProfileType type = ProfileType::local;
    std::string path;
    std::optional<std::string> remoteURL;
    bool autoUpdate = false;
    std::int32_t autoUpdateInterval = 0;  // minutes
    std::optional<Date> lastUpdated;

    // The configuration file's text, read as every file under the data root
    // is; none when it cannot be read or is refused (outside the data root, a
    // link, anything but a regular file).
    std::optional<std::string> read() const;
    // Replaces the configuration file atomically. Refuses text that is no
    // engine configuration (a JSON object with an "outbounds" list).
    std::optional<BrindleError> write(const std::string& content) const;

    // Why content cannot be an engine configuration; none when it can.
    static std::optional<BrindleError> check(const std::string& content);
};
