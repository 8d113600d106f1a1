/*
 * Loads the backend identifiers from the bundle's Backend.json into a single process-wide optional
 * guarded by a mutex. configure writes it, options copies it out under the lock, and
 * resetForTesting empties it again.
 */
#include "backend/BackendApp.h"
#include "foundation/JSONReading.h"

#include <fstream>

#include <nlohmann/json.hpp>

namespace {
// Function-local statics are built on first use, so configure can run from any other static
// initialiser.
std::mutex& optionsMutex() {
    static std::mutex mutex;
    return mutex;
}
std::optional<BackendOptions>& current() {
    static std::optional<BackendOptions> options;
    return options;
}
// A missing key and a non-string value both give an empty string, which fromFile then rejects for
// projectID and appID.
std::string text(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}
}  // namespace

std::optional<BackendOptions> BackendOptions::fromFile(const std::filesystem::path& file) {
    auto json = JSONReading::parseFile(file);
    if (!json.is_object()) return std::nullopt;
    BackendOptions options{text(json, "projectID"), text(json, "appID"), text(json, "senderID"), text(json, "bundleID")};
    if (options.projectID.empty() || options.appID.empty()) return std::nullopt;
    return options;
}

bool BackendApp::configure(const Bundle& bundle) {
    auto file = bundle.path("Backend", "json");
    if (!file) return false;
    auto options = BackendOptions::fromFile(*file);
    // Short-circuits: a file that cannot be read never reaches configure, so any options set
    // earlier stay in place.
    return options && configure(std::move(*options));
}

bool BackendApp::configure(BackendOptions options) {
    std::lock_guard lock(optionsMutex());
    current() = std::move(options);
    return true;
}

std::optional<BackendOptions> BackendApp::options() {
    std::lock_guard lock(optionsMutex());
    return current();
}

void BackendApp::resetForTesting() {
    std::lock_guard lock(optionsMutex());
    current().reset();
}
