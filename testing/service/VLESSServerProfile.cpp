/*
 * Saves and loads the VLESS server profile as a JSON object in vless-server.json inside a given
 * folder. write saves all five fields in a file of mode 0600. read returns a profile only when the
 * file holds an object with a host, a uuid and a nonzero port.
 */
#include "service/VLESSServerProfile.h"

#include <nlohmann/json.hpp>

#include "foundation/JSONReading.h"
#include "foundation/JSONRecord.h"
#include "service/PrivateFile.h"

namespace {
constexpr const char* fileName = "vless-server.json";
}

bool VLESSServerProfile::write(const std::filesystem::path& folder) const {
    const nlohmann::json record{{"host", host}, {"port", port}, {"uuid", uuid}, {"dns", dnsServer}, {"flow", flow}};
    return PrivateFile::write(folder / fileName, record.dump(), 0600);
}

std::optional<VLESSServerProfile> VLESSServerProfile::read(const std::filesystem::path& folder) {
    const auto json = JSONReading::parseFile(folder / fileName);
    if (!json.is_object()) return std::nullopt;
    JSONRecord fields(json);
    VLESSServerProfile profile{fields.string("host"), static_cast<int>(fields.integer("port", 0, 1, 65535)),
                               fields.string("uuid"), fields.string("dns"), fields.string("flow")};
    // Any field JSONRecord flagged, an empty host or uuid, or a port of 0 rejects the whole file.
    if (!fields.ok() || profile.host.empty() || profile.port == 0 || profile.uuid.empty()) return std::nullopt;
    return profile;
}
