/*
 * Keeps the tunnel configurations as one JSON object whose "configurations" array is read and
 * rewritten whole: each change reads the file, edits the list in memory and writes it back
 * atomically. One process-wide mutex spans each read-modify-write, so saves and removes from
 * different threads cannot lose each other's change. Entries that fail to parse are dropped with a
 * log line, so the next save writes the file without them.
 */
#include "networkextension/NEPreferencesStore.h"

#include <cstring>
#include <mutex>
#include <nlohmann/json.hpp>

#include "foundation/DataFile.h"
#include "foundation/JSONReading.h"
#include "foundation/JSONRecord.h"
#include "foundation/Paths.h"
#include "foundation/StandardOutput.h"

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
    // Left out when absent; fromJSON reads a missing key as no configuration.
    if (record.protocolConfiguration) json["protocolConfiguration"] = record.protocolConfiguration->toJSON();
    return json;
}

std::optional<NEPreferencesStore::Record> fromJSON(const nlohmann::json& json) {
    JSONRecord fields(json);
    NEPreferencesStore::Record record;
    auto identifier = fields.optionalString("identifier");
    // No identifier rejects the record; the empty fallback is only a placeholder, since the ok()
    // check below then skips it.
    if (!identifier) fields.reject("no \"identifier\"");
    record.identifier = identifier.value_or("");
    record.localizedDescription = fields.string("localizedDescription");
    record.enabled = fields.boolean("enabled");
    record.onDemandEnabled = fields.boolean("onDemandEnabled");
    // The key is optional, but when present it must parse, or the whole record is skipped.
    if (const auto* protocol = fields.value("protocolConfiguration")) {
        record.protocolConfiguration = NETunnelProviderProtocol::fromJSON(*protocol);
        if (!record.protocolConfiguration) fields.reject("\"protocolConfiguration\" is malformed");
    }
    if (!fields.ok()) {
        StandardOutput::print("VPN preferences: skipped a configuration (" + fields.problem() + ")");
        return std::nullopt;
    }
    return record;
}

// A file that is no list of configurations, or that is refused (a link, a
// FIFO, a device, another user's file), is moved aside and the store starts
// empty, as a damaged settings file is; one that cannot be moved aside, or
// that could not be read for another reason (EMFILE, EIO), gives none and
// stays.
std::optional<std::vector<NEPreferencesStore::Record>> readLocked() {
    const auto path = NEPreferencesStore::file();
    // Read without blocking: a FIFO or device there is refused, and set aside like damage.
    const auto contents = DataFile::read(path);
    // No file yet means an empty store, not an error.
    if (contents.missing()) return std::vector<NEPreferencesStore::Record>{};
    // Returning none makes save and remove fail rather than overwrite a file that might still be
    // good.
    if (!contents.bytes && !contents.refused()) {
        StandardOutput::print("VPN preferences could not be read: " + std::string(std::strerror(contents.error)));
        return std::nullopt;
    }
    // A refused file has no bytes; a discarded value sends it down the same move-aside path as
    // malformed JSON.
    const auto json =
        contents.bytes ? JSONReading::parse(*contents.bytes) : nlohmann::json(nlohmann::json::value_t::discarded);
    std::vector<NEPreferencesStore::Record> records;
    if (!json.is_object() || !json.contains("configurations") || !json["configurations"].is_array()) {
        const auto aside = Paths::moveAside(path);
        StandardOutput::print("VPN preferences unreadable; " + (aside ? "moved to " + aside->string() : "left in place"));
        // If it could not be moved aside, none, so a later save does not write over it.
        if (!aside) return std::nullopt;
        return records;
    }
    for (const auto& item : json["configurations"]) {
        if (auto record = fromJSON(item)) records.push_back(std::move(*record));
    }
    return records;
}

bool writeLocked(const std::vector<NEPreferencesStore::Record>& records) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& record : records) list.push_back(toJSON(record));
    const auto path = NEPreferencesStore::file();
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
    // Goes through loadAll, so the lock is taken once and the first match is returned; none also
    // when the file cannot be read.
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
    // Every record with this identifier is replaced, not only the first, so duplicates in the file
    // all take the new value.
    bool replaced = false;
    for (auto& existing : *records) {
        if (existing.identifier == record.identifier) {
            existing = record;
            replaced = true;
        }
    }
    // A new identifier goes at the end, keeping save order.
    if (!replaced) records->push_back(record);
    return writeLocked(*records);
}

bool NEPreferencesStore::remove(const std::string& identifier) {
    std::lock_guard lock(storeMutex());
    auto records = readLocked();
    if (!records) return false;
    const auto before = records->size();
    std::erase_if(*records, [&](const Record& record) { return record.identifier == identifier; });
    // Checked by count, so removing several duplicates still writes the file once.
    if (records->size() == before) return false;
    return writeLocked(*records);
}
