/*
 * Keeps profiles in one JSON file in the shared directory, holding the list of profile records
 * beside the highest id ever given. Each public call takes storeMutex and rereads the whole file
 * through readStore, so nothing is cached between calls. create then writes the file back through
 * writeStore. Records are converted with toJSON and fromJSON. idOf reads only a record's id, so
 * one damaged record does not hide the ids of the others.
 */
#include "brindle/ProfileManager.h"

#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>

#include "brindle/FilePath.h"
#include "foundation/DataFile.h"
#include "foundation/JSONReading.h"
#include "foundation/JSONRecord.h"
#include "foundation/Paths.h"
#include "foundation/StandardOutput.h"

namespace {
// Held across each read-then-write of the store, so two creates in this process cannot both take
// the same next id; it orders calls within this process only.
std::mutex storeMutex;

// The file's contents in memory. lastID is kept apart from the list, so an id stays used after its
// record has left the list.
struct Store {
    std::int64_t lastID = 0;
    nlohmann::json profiles = nlohmann::json::array();
};

std::filesystem::path storeFile() { return FilePath::sharedDirectory() / "profiles.json"; }

// The id of a stored record, none when it has no whole-number id.
std::optional<std::int64_t> idOf(const nlohmann::json& item) {
    JSONRecord fields(item);
    if (!fields.has("id")) return std::nullopt;
    // A value that is not a whole number, such as 2.5 or "7", leaves fields.ok() false, so the
    // record is treated as having no id rather than id 0.
    const auto id = fields.integer("id", 0);
    return fields.ok() ? std::optional(id) : std::nullopt;
}

// A file that is no profile list, or one the read refused (then no store of
// ours: a link, a FIFO or device, another user's file, far too large), is moved aside and
// the store starts empty; one that cannot be read at all gives none.
std::optional<Store> readStore() {
    Store store;
    const auto read = DataFile::read(storeFile());
    if (read.missing()) return store;
    nlohmann::json json;
    // A refused read leaves json null, so it takes the branch below and is moved aside like a
    // damaged file.
    if (read.bytes) json = JSONReading::parse(*read.bytes);
    else if (!read.refused()) return std::nullopt;
    if (!json.is_object() || !json.contains("profiles") || !json["profiles"].is_array()) {
        // A link on the folders' way leaves nothing to move within the root: the walk refuses it.
        const auto aside = Paths::moveAside(storeFile());
        StandardOutput::print("Profile store unreadable; " + (aside ? "moved to " + aside->string() : "left in place"));
        // When the file cannot be moved, the store is reported unreadable instead of starting
        // empty, so create never writes an empty list over a file that is still in place.
        if (!aside) return std::nullopt;
        return store;
    }
    // Ids are never given twice, so a damaged "lastID" falls back on the ids in use.
    JSONRecord header(json);
    // Example: "lastID" 3 in the file with records of ids 2 and 7 ends as lastID 7, so nextID
    // answers 8.
    store.lastID = header.integer("lastID", 0);
    store.profiles = json["profiles"];
    for (const auto& item : store.profiles)
        if (auto id = idOf(item)) store.lastID = std::max(store.lastID, *id);
    return store;
}

bool writeStore(const Store& store) {
    // The whole store is rewritten on each change, indented by two spaces.
    return Paths::writeFileAtomically(storeFile(),
                                      nlohmann::json{{"lastID", store.lastID}, {"profiles", store.profiles}}.dump(2));
}

nlohmann::json toJSON(const Profile& profile) {
    // An absent id is written as 0; create sets stored.id before it calls this.
    nlohmann::json json{{"id", profile.id.value_or(0)},
                        {"name", profile.name},
                        {"order", profile.order},
                        {"type", profile.type == ProfileType::local ? "local" : "remote"},
                        {"path", profile.path},
                        {"autoUpdate", profile.autoUpdate},
                        {"autoUpdateInterval", profile.autoUpdateInterval}};
    if (profile.remoteURL) json["remoteURL"] = *profile.remoteURL;
    // Kept as seconds since 1970, which fromJSON reads back with optionalNumber.
    if (profile.lastUpdated) json["lastUpdated"] = profile.lastUpdated->secondsSince1970;
    return json;
}

std::optional<Profile> fromJSON(const nlohmann::json& json) {
    JSONRecord fields(json);
    const auto id = fields.integer("id", 0);
    auto name = fields.string("name");
    // Bounded to 0..UINT32_MAX so the cast to uint32 at the end cannot wrap; the interval below is
    // bounded to the int32 range for the same reason.
    const auto order = fields.integer("order", 0, 0, UINT32_MAX);
    // A missing type reads as local, and any other text is rejected, so the ternary at the end
    // only sees local or remote.
    const auto type = fields.string("type", "local");
    if (type != "local" && type != "remote") fields.reject("\"type\" is neither local nor remote");
    auto path = fields.string("path");
    auto remoteURL = fields.optionalString("remoteURL");
    const bool autoUpdate = fields.boolean("autoUpdate");
    const auto interval = fields.integer("autoUpdateInterval", 0, INT32_MIN, INT32_MAX);
    std::optional<Date> lastUpdated;
    if (auto seconds = fields.optionalNumber("lastUpdated")) lastUpdated = Date{*seconds};
    // Every field is read before this one check. A bad record is logged and skipped, and callers
    // see it as absent.
    if (!fields.ok()) {
        StandardOutput::print("Profile store: skipped profile " + std::to_string(id) + " (" + fields.problem() + ")");
        return std::nullopt;
    }
    return Profile(id, std::move(name), static_cast<std::uint32_t>(order), type == "remote" ? ProfileType::remote : ProfileType::local,
                   std::move(path), std::move(remoteURL), autoUpdate, static_cast<std::int32_t>(interval), lastUpdated);
}

BrindleError unreadable() { return BrindleError{"The profile store cannot be read."}; }
}  // namespace

std::variant<std::optional<Profile>, BrindleError> ProfileManager::get(std::int64_t id) {
    std::lock_guard lock(storeMutex);
    auto store = readStore();
    if (!store) return unreadable();
    for (const auto& item : store->profiles) {
        // A record with this id that fromJSON rejects is answered as no profile, not as an error.
        if (idOf(item) == id) return fromJSON(item);
    }
    return std::optional<Profile>();
}

// Only reads, so two calls with no create between them return the same id; a create with a larger
// explicit id moves the answer past that id.
std::variant<std::int64_t, BrindleError> ProfileManager::nextID() {
    std::lock_guard lock(storeMutex);
    auto store = readStore();
    if (!store) return unreadable();
    return store->lastID + 1;
}

std::optional<BrindleError> ProfileManager::create(Profile& profile) {
    // The configuration is checked before the lock is taken, so reading it does not hold up other
    // store calls.
    if (auto content = profile.read()) {
        if (auto problem = Profile::check(*content)) return problem;
    } else {
        return BrindleError{"The profile's configuration file cannot be read."};
    }
    std::lock_guard lock(storeMutex);
    auto store = readStore();
    if (!store) return unreadable();
    // An id given by the caller is kept, so ids can be skipped. Example: lastID 4 and profile.id
    // 10 stores 10 and sets lastID to 10, so the next automatic id is 11.
    const std::int64_t id = profile.id.value_or(store->lastID + 1);
    // An explicit id of 0 or below is refused.
    if (id <= 0) return BrindleError{"Profile ids are positive."};
    for (const auto& item : store->profiles)
        if (idOf(item) == id) return BrindleError{"The profile id is in use."};
    // The caller's profile gets its id only after the write succeeds, so on any failure it is left
    // as it was.
    Profile stored = profile;
    stored.id = id;
    store->profiles.push_back(toJSON(stored));
    store->lastID = std::max(store->lastID, id);
    if (!writeStore(*store)) return BrindleError{"The profile store cannot be written."};
    profile.id = id;
    return std::nullopt;
}
