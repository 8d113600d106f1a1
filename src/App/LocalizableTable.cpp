/*
 * Loads one strings table per language folder at construction and answers lookups without further
 * file access. language picks the table from the user's preferred languages, text looks the key up
 * in it, and readTable parses each file.
 */
#include "App/LocalizableTable.h"

#include <fstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "foundation/StandardOutput.h"
#include "foundation/JSONReading.h"

namespace {

const std::string folderSuffix = ".lproj";

// An absent file is skipped quietly; a file that is not a JSON object is reported and skipped.
// Values that are not strings are left out.
std::optional<std::map<std::string, std::string>> readTable(const std::filesystem::path& file) {
    std::error_code missing;
    if (!std::filesystem::exists(file, missing)) return std::nullopt;
    auto json = JSONReading::parseFile(file);
    if (!json.is_object()) {
        StandardOutput::print("Strings table unreadable: " + file.string());
        return std::nullopt;
    }
    std::map<std::string, std::string> table;
    for (const auto& [key, value] : json.items())
        if (value.is_string()) table.emplace(key, value.get<std::string>());
    return table;
}

}  // namespace

LocalizableTable::LocalizableTable(const std::filesystem::path& resourcePath, const std::string& tableName,
                                   std::string developmentRegion)
    : developmentRegion_(std::move(developmentRegion)) {
    std::error_code error;
    // Any error while listing the folder ends the scan, so an unreadable resource path leaves the
    // table empty.
    for (std::filesystem::directory_iterator it(resourcePath, error), end; !error && it != end; it.increment(error)) {
        std::string folder = it->path().filename().string();
        std::error_code typeError;
        if (!it->is_directory(typeError) || !folder.ends_with(folderSuffix)) continue;
        if (auto table = readTable(it->path() / (tableName + ".json")))
            tables_.emplace(folder.substr(0, folder.size() - folderSuffix.size()), std::move(*table));
    }
}

std::string LocalizableTable::language(const std::vector<std::string>& preferredLanguages) const {
    // candidate is a copy because it is shortened in place. "zh-Hant-TW" tries "zh-Hant-TW", then
    // "zh-Hant", then "zh"; both "-" and "_" count as separators.
    for (std::string candidate : preferredLanguages) {
        // Drop subtags from the right until the bundle carries the language.
        while (!candidate.empty()) {
            if (tables_.contains(candidate)) return candidate;
            auto dash = candidate.find_last_of("-_");
            if (dash == std::string::npos) break;
            candidate.resize(dash);
        }
    }
    // The development region is returned even when no folder carries it, and text then finds no
    // table and gives none.
    return developmentRegion_;
}

std::optional<std::string> LocalizableTable::text(const std::string& key,
                                                  const std::vector<std::string>& preferredLanguages) const {
    auto table = tables_.find(language(preferredLanguages));
    if (table == tables_.end()) return std::nullopt;
    auto entry = table->second.find(key);
    if (entry == table->second.end()) return std::nullopt;
    return entry->second;
}

// Languages come out in the map's sorted order, not in folder order.
std::vector<std::string> LocalizableTable::languages() const {
    std::vector<std::string> result;
    for (const auto& [language, table] : tables_) result.push_back(language);
    return result;
}
