#include "brindle/ProfileManager.h"

#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "brindle/FilePath.h"
#include "foundation/Paths.h"

namespace {
std::mutex storeMutex;

struct Store {
    std::int64_t lastID = 0;
    nlohmann::json profiles = nlohmann::json::array();
};

std::filesystem::path storeFile() { return FilePath::sharedDirectory() / "profiles.json"; }

std::optional<Store> readStore() {
    Store store;
    std::error_code error;
    if (!std::filesystem::exists(storeFile(), error)) return store;
    std::ifstream in(storeFile(), std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream buffer;
    buffer << in.rdbuf();
    auto json = nlohmann::json::parse(buffer.str(), nullptr, false);
    if (json.is_discarded() || !json.is_object() || !json.contains("profiles") || !json["profiles"].is_array())
        return std::nullopt;
    store.lastID = json.value("lastID", std::int64_t{0});
    store.profiles = json["profiles"];
    for (const auto& item : store.profiles)
        if (item.is_object() && item.contains("id") && item["id"].is_number_integer())
            store.lastID = std::max(store.lastID, item["id"].get<std::int64_t>());
    return store;
}

bool writeStore(const Store& store) {
    return Paths::writeFileAtomically(storeFile(),
                                      nlohmann::json{{"lastID", store.lastID}, {"profiles", store.profiles}}.dump(2));
}

nlohmann::json toJSON(const Profile& profile) {
    nlohmann::json json{{"id", profile.id.value_or(0)},
                        {"name", profile.name},
                        {"order", profile.order},
                        {"type", profile.type == ProfileType::local ? "local" : "remote"},
                        {"path", profile.path},
                        {"autoUpdate", profile.autoUpdate},
                        {"autoUpdateInterval", profile.autoUpdateInterval}};
    if (profile.remoteURL) json["remoteURL"] = *profile.remoteURL;
    if (profile.lastUpdated) json["lastUpdated"] = profile.lastUpdated->secondsSince1970;
    return json;
}

Profile fromJSON(const nlohmann::json& json) {
    std::optional<std::string> remoteURL;
    if (json.contains("remoteURL") && json["remoteURL"].is_string()) remoteURL = json["remoteURL"].get<std::string>();
    std::optional<Date> lastUpdated;
    if (json.contains("lastUpdated") && json["lastUpdated"].is_number())
        lastUpdated = Date{json["lastUpdated"].get<double>()};
    return Profile(json.value("id", std::int64_t{0}), json.value("name", ""), json.value("order", std::uint32_t{0}),
                   json.value("type", "local") == "remote" ? ProfileType::remote : ProfileType::local,
                   json.value("path", ""), remoteURL, json.value("autoUpdate", false),
                   json.value("autoUpdateInterval", std::int32_t{0}), lastUpdated);
}

BrindleError unreadable() { return BrindleError{"The profile store cannot be read."}; }
}  // namespace

std::variant<std::optional<Profile>, BrindleError> ProfileManager::get(std::int64_t id) {
    std::lock_guard lock(storeMutex);
    auto store = readStore();
    if (!store) return unreadable();
    for (const auto& item : store->profiles) {
        if (item.is_object() && item.value("id", std::int64_t{-1}) == id) return std::optional<Profile>(fromJSON(item));
    }
    return std::optional<Profile>();
}

std::variant<std::int64_t, BrindleError> ProfileManager::nextID() {
    std::lock_guard lock(storeMutex);
    auto store = readStore();
    if (!store) return unreadable();
    return store->lastID + 1;
}

std::optional<BrindleError> ProfileManager::create(Profile& profile) {
    if (auto content = profile.read()) {
        if (auto problem = Profile::check(*content)) return problem;
    } else {
        return BrindleError{"The profile's configuration file cannot be read."};
    }
    std::lock_guard lock(storeMutex);
    auto store = readStore();
    if (!store) return unreadable();
    const std::int64_t id = profile.id.value_or(store->lastID + 1);
    if (id <= 0) return BrindleError{"Profile ids are positive."};
    for (const auto& item : store->profiles)
        if (item.is_object() && item.value("id", std::int64_t{-1}) == id)
            return BrindleError{"The profile id is in use."};
    Profile stored = profile;
    stored.id = id;
    store->profiles.push_back(toJSON(stored));
    store->lastID = std::max(store->lastID, id);
    if (!writeStore(*store)) return BrindleError{"The profile store cannot be written."};
    profile.id = id;
    return std::nullopt;
}
