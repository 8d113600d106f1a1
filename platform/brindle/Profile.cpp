/*
 * Holds a stored profile's fields and reads, writes and checks its configuration file. write runs
 * check first, so text that is not a JSON object with an outbounds array never reaches the file.
 * check is static, so the provider can vet text it read on its own.
 */
#include "brindle/Profile.h"

#include <nlohmann/json.hpp>

#include "foundation/DataFile.h"
#include "foundation/Paths.h"
#include "foundation/JSONReading.h"

Profile::Profile(std::optional<std::int64_t> id, std::string name, std::uint32_t order, ProfileType type,
                 std::string path, std::optional<std::string> remoteURL, bool autoUpdate,
                 std::int32_t autoUpdateInterval, std::optional<Date> lastUpdated)
    : id(id),
      name(std::move(name)),
      order(order),
      type(type),
      path(std::move(path)),
      remoteURL(std::move(remoteURL)),
      autoUpdate(autoUpdate),
      autoUpdateInterval(autoUpdateInterval),
      lastUpdated(lastUpdated) {}

std::optional<std::string> Profile::read() const {
    // As every file under the data root is read: a link, a FIFO or a device
    // at the path is refused at once, never followed or waited on.
    return DataFile::read(path).bytes;
}

std::optional<BrindleError> Profile::write(const std::string& content) const {
    if (auto problem = check(content)) return problem;
    // An empty path is refused before any write is tried.
    if (path.empty() || !Paths::writeFileAtomically(path, content))
        return BrindleError{"Could not write the profile's configuration file."};
    return std::nullopt;
}

std::optional<BrindleError> Profile::check(const std::string& content) {
    auto json = JSONReading::parse(content);
    // Text that cannot be parsed and valid JSON of another kind, such as an array, give the same
    // error.
    if (json.is_discarded() || !json.is_object()) return BrindleError{"The configuration is no JSON object."};
    if (!json.contains("outbounds") || !json["outbounds"].is_array())
        return BrindleError{"The configuration has no \"outbounds\" list."};
    return std::nullopt;
}
