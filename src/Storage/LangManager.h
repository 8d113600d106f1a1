#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Storage/LangModel.h"
#include "Storage/LocationNames.h"
#include "objectdb/ObjectDatabase.h"

// The downloaded language packs, one LangModel per language code, in the
// object database. Answers every text lookup for the current app language;
// a missing pack, key or value gives the empty result, with no fallback
// language. Each lookup reads the store, except location names: the list
// screen asks for thousands at a time, so the current pack's locations
// section is read once into LocationNames and kept until this manager writes
// a pack. Its connection holds the file exclusively, so no other writer can
// change it meanwhile.
class LangManager {
public:
    struct Topic {
        std::string key;
        std::string name;

        bool operator==(const Topic&) const = default;
    };

    // The manager of the current data root, opened on first use.
    static LangManager& shared();

    // Opens the store in file (schema version 0; a file of another schema is
    // deleted and started empty, a damaged one moved aside and started anew).
    // When it cannot be opened otherwise, the manager goes on with an empty
    // in-memory store.
    explicit LangManager(const std::filesystem::path& file);

    // The open store; callers wrap addModel in its write transaction.
    ObjectDatabase* database() const { return database_.get(); }

    // True when the pack of the app language is missing or its version,
    // truncated to a whole number, is below version.
    bool needsUpdate(std::int64_t version);
    // Whether the pack of the language code is stored.
    bool hasPack(const std::string& code);
    std::string localized(const std::string& key);
    std::string errorText(const std::string& key);
    // The banner section in the pack's order.
    nlohmann::ordered_json bannerTexts();
    // One entry: country name to city name (either may be "").
    std::map<std::string, std::string> locationNames(const std::string& cityCode, const std::string& countryCode);
    // The app language's location names: the same object until a pack is
    // written or the app language changes, so a reader may keep what it built
    // from them for as long as it gets the same one.
    std::shared_ptr<const LocationNames> locations();
    // Topic keys and titles in the pack's order; entries without a text
    // "name" are left out.
    std::vector<Topic> ticketTopics();

    // Adds the records, replacing a stored record of the same key. Joins the
    // caller's write transaction (or opens its own).
    void addModel(const std::vector<LangModel>& models);

    static ObjectDatabase::Configuration configuration(const std::filesystem::path& file);

private:
    // Reads into bytes the one section column that query selects of the app
    // language's pack; false when there is no pack. Callers hold the lock.
    bool readSection(const char* query, std::optional<Data>& bytes);
    // locations(), for callers that hold the lock.
    std::shared_ptr<const LocationNames> lockedLocations();

    std::unique_ptr<ObjectDatabase> database_;
    std::shared_ptr<const LocationNames> locations_;
};
