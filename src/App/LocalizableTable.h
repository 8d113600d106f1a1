#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

// One strings table of a bundle in every language the bundle carries, read from
// "<language>.lproj/<table>.json" (a flat object of key -> text) once, at
// construction; afterwards it is only read, so it may be shared across threads.
class LocalizableTable {
public:
    LocalizableTable() = default;
    LocalizableTable(const std::filesystem::path& resourcePath, const std::string& tableName,
                     std::string developmentRegion);

    // The language whose table serves a user who prefers `preferredLanguages`
    // ("fa-IR" tries "fa-IR", then "fa"): the first one the bundle carries,
    // else the development region.
    std::string language(const std::vector<std::string>& preferredLanguages) const;

    // The text of key in that language's table, or none when the table lacks it.
    std::optional<std::string> text(const std::string& key,
                                    const std::vector<std::string>& preferredLanguages) const;

    std::vector<std::string> languages() const;

private:
    std::map<std::string, std::map<std::string, std::string>> tables_;
    std::string developmentRegion_;
};
