/*
 * Builds the app's bundle from a JSON Info file and a resource folder, laying the environment
 * variables of buildSettingOverrides over their Info keys once the file is read. main() looks at
 * the environment on every call, compares it with the inputs of the last bundle it built, and
 * builds a new one only when they differ. Older bundles stay in the cache, so references already
 * returned stay valid. object and infoString read the dictionary; path looks for a resource file
 * at the top of the folder, then anywhere below it.
 */
#include "foundation/Bundle.h"
#include "foundation/JSONReading.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#ifndef CORVEL_INFO_FILE
// With the empty default and no environment value, readInfo gets an empty path and gives no
// dictionary.
#define CORVEL_INFO_FILE ""
#endif
#ifndef CORVEL_BUNDLE_DIR
// An empty resource folder makes every path() lookup give none.
#define CORVEL_BUNDLE_DIR ""
#endif

namespace fs = std::filesystem;

namespace {

// Info keys of the build settings and the environment variables that override them.
constexpr std::pair<const char*, const char*> buildSettingOverrides[] = {
    {"CorvelAPIHost", "CORVEL_API_HOST"},         {"CorvelReserveHost", "CORVEL_RESERVE_HOST"},
    {"CorvelSignKey", "CORVEL_SIGN_KEY"},         {"CorvelSignKeyAlt", "CORVEL_SIGN_KEY_ALT"},
    {"CorvelAnalyticsKey", "CORVEL_ANALYTICS_KEY"}, {"CorvelTrustedCA", "CORVEL_TRUSTED_CA"},
    {"CorvelGoogleClientID", "CORVEL_GOOGLE_CLIENT_ID"}, {"CorvelGoogleAuthURL", "CORVEL_GOOGLE_AUTH_URL"},
    {"CorvelGoogleTokenURL", "CORVEL_GOOGLE_TOKEN_URL"},
};

// An unset variable gives none, but one set to "" gives an empty string, so an empty override
// still replaces its Info value.
std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

// An empty path, a file that cannot be opened, a JSON value that is not an object, or a failed
// conversion each give none.
std::optional<PropertyDictionary> readInfo(const fs::path& file) {
    if (file.empty()) return std::nullopt;
    std::ifstream stream(file, std::ios::binary);
    if (!stream) return std::nullopt;
    std::ostringstream buffer;
    buffer << stream.rdbuf();
    const auto json = JSONReading::parse(buffer.str());
    if (!json.is_object()) return std::nullopt;
    auto value = PropertyValue::fromJSON(json);
    if (!value) return std::nullopt;
    return value->asDictionary();
}

// Everything main() depends on, so it can tell when to build itself again.
struct MainInputs {
    std::string infoFile;
    std::string bundleDir;
    // One entry per buildSettingOverrides row, in table order, so two inputs compare row by row.
    std::vector<std::optional<std::string>> overrides;
    bool operator==(const MainInputs&) const = default;
};

MainInputs currentInputs() {
    MainInputs inputs;
    inputs.infoFile = environment("CORVEL_INFO_FILE").value_or(CORVEL_INFO_FILE);
    inputs.bundleDir = environment("CORVEL_BUNDLE_DIR").value_or(CORVEL_BUNDLE_DIR);
    for (const auto& [key, variable] : buildSettingOverrides) inputs.overrides.push_back(environment(variable));
    return inputs;
}

}  // namespace

Bundle::Bundle(std::optional<PropertyDictionary> info, fs::path resourcePath)
    : info_(std::move(info)), resourcePath_(std::move(resourcePath)) {}

Bundle Bundle::load(const fs::path& infoFile, fs::path resourcePath) {
    auto info = readInfo(infoFile);
    if (info) {
        // Overrides are applied only when the Info file was read: without it the environment
        // values are ignored.
        for (const auto& [key, variable] : buildSettingOverrides)
            if (auto value = environment(variable)) (*info)[key] = PropertyValue(std::move(*value));
    }
    return Bundle(std::move(info), std::move(resourcePath));
}

Bundle& Bundle::main() {
    static std::mutex mutex;
    // Earlier bundles are kept so references handed out stay valid.
    static std::vector<std::pair<MainInputs, std::unique_ptr<Bundle>>> bundles;
    // Read before taking the lock; only the cache itself is guarded.
    auto inputs = currentInputs();
    std::lock_guard lock(mutex);
    // Only the last bundle is compared, so switching back to earlier inputs builds a new bundle
    // rather than reusing the old one, and the cache grows with each change.
    if (bundles.empty() || !(bundles.back().first == inputs)) {
        auto bundle = std::make_unique<Bundle>(load(inputs.infoFile, inputs.bundleDir));
        bundles.emplace_back(std::move(inputs), std::move(bundle));
    }
    return *bundles.back().second;
}

std::optional<PropertyValue> Bundle::object(const std::string& key) const {
    if (!info_) return std::nullopt;
    auto found = info_->find(key);
    if (found == info_->end()) return std::nullopt;
    // Returns a copy of the stored value.
    return found->second;
}

std::optional<std::string> Bundle::infoString(const std::string& key) const {
    auto value = object(key);
    return value ? value->asString() : std::nullopt;
}

std::optional<fs::path> Bundle::path(const std::string& name, const std::string& ext) const {
    if (name.empty() || resourcePath_.empty()) return std::nullopt;
    // "json" and ".json" both give "name.json"; an empty ext looks for the bare name.
    const std::string suffix = ext.empty() ? "" : (ext.front() == '.' ? ext : "." + ext);
    const std::string fileName = name + suffix;
    std::error_code error;
    // The resource folder itself first, then its subfolders in name order.
    if (const fs::path direct = resourcePath_ / fileName; fs::is_regular_file(direct, error)) return direct;
    // A name with a slash is only looked for at its direct path, never by search.
    if (fileName.find('/') != std::string::npos) return std::nullopt;
    std::vector<fs::path> matches;
    // An iteration error ends the walk and keeps the matches found so far; folders that deny
    // permission are skipped.
    for (fs::recursive_directory_iterator it(resourcePath_, fs::directory_options::skip_permission_denied, error), end;
         !error && it != end; it.increment(error)) {
        // Kept per entry so that one unreadable entry does not stop the walk.
        std::error_code fileError;
        if (it->path().filename() == fileName && it->is_regular_file(fileError)) matches.push_back(it->path());
    }
    if (matches.empty()) return std::nullopt;
    // Paths compare part by part, so "a/x.png" comes before "b/x.png", and the result does not
    // depend on the order the folder is listed in.
    return *std::min_element(matches.begin(), matches.end());
}
