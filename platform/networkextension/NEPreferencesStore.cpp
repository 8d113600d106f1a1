#include "networkextension/NEPreferencesStore.h"

#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>

#include "foundation/Paths.h"

namespace {
std::mutex& storeMutex() {
    static std::mutex mutex;
    return mutex;
}

nlohmann::json toJSON(const NEPreferencesStore::Record& record) {
    nlohmann::json json{{"identifier", record.identifier},
                        {"localizedDescription", record.localizedDescription},
                        {"enabled", record.enabled},
                        {"onDemandEnabled", record.onDemandEnabled}};
    if (record.protocolConfiguration) json["protocolConfiguration"] = record.protocolConfiguration->toJSON();
    return json;
}

std::optional<NEPreferencesStore::Record> fromJSON(const nlohmann::json& json) {
    if (!json.is_object() || !json.contains("identifier") || !json["identifier"].is_string()) return std::nullopt;
    NEPreferencesStore::Record record;
    record.identifier = json["identifier"].get<std::string>();
    record.localizedDescription = json.value("localizedDescription", "");
    record.enabled = json.value("enabled", false);
    record.onDemandEnabled = json.value("onDemandEnabled", false);
    if (json.contains("protocolConfiguration"))
        record.protocolConfiguration = NETunnelProviderProtocol::fromJSON(json["protocolConfiguration"]);
    return record;
}

std::optional<std::vector<NEPreferencesStore::Record>> readLocked() {
    const auto path = NEPreferencesStore::file();
    std::error_code error;
    if (!std::filesystem::exists(path, error)) return std::vector<NEPreferencesStore::Record>{};
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream buffer;
    buffer << in.rdbuf();
    auto json = nlohmann::json::parse(buffer.str(), nullptr, false);
    if (json.is_discarded() || !json.is_object() || !json.contains("configurations") ||
        !json["configurations"].is_array())
        return std::nullopt;
    std::vector<NEPreferencesStore::Record> records;
    for (const auto& item : json["configurations"]) {
        if (auto record = fromJSON(item)) records.push_back(std::move(*record));
    }
    return records;
}

bool writeLocked(const std::vector<NEPreferencesStore::Record>& records) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& record : records) list.push_back(toJSON(record));
    const auto path = NEPreferencesStore::file();
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    return Paths::writeFileAtomically(path, nlohmann::json{{"configurations", list}}.dump(2));
}
}  // namespace

std::filesystem::path NEPreferencesStore::file() {
    return Paths::dataRoot() / "NetworkExtension" / "configurations.json";
}

std::optional<std::vector<NEPreferencesStore::Record>> NEPreferencesStore::loadAll() {
    std::lock_guard lock(storeMutex());
    return readLocked();
}

std::optional<NEPreferencesStore::Record> NEPreferencesStore::find(const std::string& identifier) {
    auto records = loadAll();
    if (!records) return std::nullopt;
    for (auto& record : *records) {
        if (record.identifier == identifier) return record;
    }
    return std::nullopt;
}

bool NEPreferencesStore::save(const Record& record) {
    std::lock_guard lock(storeMutex());
    auto records = readLocked();
    if (!records) return false;
    bool replaced = false;
    for (auto& existing : *records) {
        if (existing.identifier == record.identifier) {
            existing = record;
            replaced = true;
        }
    }
    if (!replaced) records->push_back(record);
    return writeLocked(*records);
}

bool NEPreferencesStore::remove(const std::string& identifier) {
    std::lock_guard lock(storeMutex());
    auto records = readLocked();
    if (!records) return false;
    const auto before = records->size();
    std::erase_if(*records, [&](const Record& record) { return record.identifier == identifier; });
    if (records->size() == before) return false;
    return writeLocked(*records);
}
