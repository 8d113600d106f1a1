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
#include "objectdb/ObjectDatabase.h"

// The downloaded language packs, one LangModel per language code, in the
// object database. Answers every text lookup for the current app language;
// a missing pack, key or value gives the empty result, with no fallback
// language. Nothing is cached in memory: each lookup reads the store.
class LangManager {
public:
    // The manager of the current data root, opened on first use.
    static LangManager& shared();

    // Opens the store in file (schema version 0; a file of another schema is
    // deleted and started empty). When it cannot be opened otherwise, the
    // manager goes on with an empty in-memory store.
    explicit LangManager(const std::filesystem::path& file);

    // The open store; callers wrap addModel in its write transaction.
    ObjectDatabase* database() const { return database_.get(); }

    // True when the pack of the app language is missing or its version,
    // truncated to a whole number, is below version.
    bool needsUpdate(std::int64_t version);
    std::string localized(const std::string& key);
    std::string errorText(const std::string& key);
    nlohmann::json bannerTexts();
    // One entry: country name to city name (either may be "").
    std::map<std::string, std::string> locationNames(const std::string& cityCode, const std::string& countryCode);
    // Topic key to topic title.
    std::map<std::string, std::string> ticketTopics();

    // Adds the records, replacing a stored record of the same key. Joins the
    // caller's write transaction (or opens its own).
    void addModel(const std::vector<LangModel>& models);

    static ObjectDatabase::Configuration configuration(const std::filesystem::path& file);

private:
    std::optional<LangModel> pack(const std::string& language);

    std::unique_ptr<ObjectDatabase> database_;
};
