#include "Utility/VPNManager/ProxyProfileStore.h"

#include <mutex>

#include "App/TextHelpers.h"
#include "brindle/FilePath.h"
#include "brindle/Profile.h"
#include "brindle/ProfileManager.h"
#include "brindle/SharedPreferences.h"
#include "foundation/Date.h"
#include "foundation/Paths.h"

namespace {
std::mutex saving;

bool createProfile(const std::string& config) {
    auto next = ProfileManager::nextID();
    if (std::holds_alternative<BrindleError>(next)) return false;
    const auto id = std::get<std::int64_t>(next);
    const auto directory = FilePath::sharedDirectory() / "configs";
    const auto file = directory / ("config_" + std::to_string(id) + ".json");
    // Its folder is made through the data root's walk: a linked folder on the way is refused, not followed.
    if (!Paths::writeFileAtomically(file, config)) return false;
    Profile profile(std::nullopt, "corvel-vless-" + std::to_string(id), 0, ProfileType::local, file.string(),
                    std::nullopt, true, 60, Date::now());
    if (ProfileManager::create(profile)) return false;
    // The file and the name carry the id handed out above; anything else is a broken store.
    if (profile.id != id) return false;
    return SharedPreferences::setSelectedProfileID(id);
}
}  // namespace

bool ProxyProfileStore::save(const std::string& config) {
    if (Profile::check(config)) return false;
    std::lock_guard lock(saving);
    auto selected = ProfileManager::get(SharedPreferences::selectedProfileID());
    if (std::holds_alternative<BrindleError>(selected)) return false;
    if (const auto& profile = std::get<std::optional<Profile>>(selected)) return !profile->write(config);
    return createProfile(config);
}

std::optional<std::string> ProxyProfileStore::serverAddress(const std::string& config) {
    auto dictionary = jsonStringToDictionary(config);
    if (!dictionary || dictionary->empty()) return std::nullopt;
    auto outbounds = dictionary->find("outbounds");
    if (outbounds == dictionary->end() || !outbounds->is_array()) return std::nullopt;
    // A list with anything but objects in it is no list of outbounds.
    for (const auto& outbound : *outbounds)
        if (!outbound.is_object()) return std::nullopt;
    for (const auto& outbound : *outbounds) {
        if (!outbound.contains("server")) continue;
        const auto& server = outbound["server"];
        if (!server.is_string()) return std::nullopt;
        return server.get<std::string>();
    }
    return std::nullopt;
}
