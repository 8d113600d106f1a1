/*
 * Converts a provider configuration to and from a property dictionary and finds where its debug
 * log is kept. providerConfiguration() always writes the title, app group, configuration text and
 * debug flag, and the optional fields only when set. fromProviderConfiguration() requires
 * configuration text that ConfigurationParser accepts; other missing fields fall back to empty,
 * false or none. urlForDebugLog() takes the log path recorded in the app group's shared defaults
 * file and keeps it only when it resolves inside the group's container.
 */
#include "openvpn/ProviderConfiguration.h"

#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "openvpn/ConfigurationParser.h"

namespace OpenVPN {
namespace {
void setOptional(PropertyDictionary& dictionary, const char* key, const std::optional<std::string>& value) {
    // An unset value leaves the key out, so reading it back gives none rather than "".
    if (value) dictionary[key] = *value;
}

std::optional<std::string> text(const PropertyDictionary& dictionary, const char* key) {
    auto found = dictionary.find(key);
    if (found == dictionary.end()) return std::nullopt;
    return found->second.asString();
}

// True when path lies within folder once both are resolved (links and "..").
bool isInside(const std::filesystem::path& path, const std::filesystem::path& folder) {
    std::error_code error;
    // weakly_canonical resolves links in the part that exists and folds "." and ".." in the rest,
    // so the path need not exist yet.
    const auto resolvedFolder = std::filesystem::weakly_canonical(folder, error);
    if (error) return false;
    const auto resolvedPath = std::filesystem::weakly_canonical(path, error);
    if (error) return false;
    auto folderPart = resolvedFolder.begin();
    auto pathPart = resolvedPath.begin();
    // Each folder component must equal the path's at the same place. Example: folder /g/a holds
    // /g/a/x, but not /g/ab, since "ab" differs from "a".
    for (; folderPart != resolvedFolder.end(); ++folderPart, ++pathPart) {
        if (folderPart->empty()) continue;  // trailing separator
        if (pathPart == resolvedPath.end() || *pathPart != *folderPart) return false;
    }
    // The path needs a component beyond the folder, so the folder itself does not count as inside
    // it.
    return pathPart != resolvedPath.end();
}
}  // namespace

ProviderConfiguration::ProviderConfiguration(std::string title, std::string appGroup, Configuration configuration)
    : title(std::move(title)), appGroup(std::move(appGroup)), configuration(std::move(configuration)) {}

PropertyDictionary ProviderConfiguration::providerConfiguration() const {
    PropertyDictionary dictionary{{"title", title},
                                  {"appGroup", appGroup},
                                  {"configuration", configuration.text()},
                                  {"shouldDebug", shouldDebug}};
    setOptional(dictionary, "debugLogPath", debugLogPath);
    // Written only when set, so false stays distinct from unset.
    if (masksPrivateData) dictionary["masksPrivateData"] = *masksPrivateData;
    setOptional(dictionary, "username", username);
    setOptional(dictionary, "versionIdentifier", versionIdentifier);
    setOptional(dictionary, "debugLogFormat", debugLogFormat);
    return dictionary;
}

std::optional<ProviderConfiguration> ProviderConfiguration::fromProviderConfiguration(
    const PropertyDictionary& dictionary) {
    auto configurationText = text(dictionary, "configuration");
    if (!configurationText) return std::nullopt;
    auto parsed = ConfigurationParser::parsed(*configurationText);
    // Unparseable text rejects the whole dictionary, not just the configuration.
    if (!parsed) return std::nullopt;
    ProviderConfiguration result(text(dictionary, "title").value_or(""), text(dictionary, "appGroup").value_or(""),
                                 std::move(*parsed.configuration));
    if (auto found = dictionary.find("shouldDebug"); found != dictionary.end())
        result.shouldDebug = found->second.asBool().value_or(false);
    result.debugLogPath = text(dictionary, "debugLogPath");
    if (auto found = dictionary.find("masksPrivateData"); found != dictionary.end())
        result.masksPrivateData = found->second.asBool();
    result.username = text(dictionary, "username");
    result.versionIdentifier = text(dictionary, "versionIdentifier");
    result.debugLogFormat = text(dictionary, "debugLogFormat");
    return result;
}

std::string ProviderConfiguration::debugLogFileName() const {
    std::string path = debugLogPath.value_or("");
    if (path.rfind("file://", 0) == 0) path.erase(0, 7);
    auto name = std::filesystem::path(path).filename().string();
    // A path ending in a separator, such as "logs/", has an empty file name and also gets
    // "debug.log".
    if (name.empty() || name == "." || name == "..") name = "debug.log";
    return name;
}

std::optional<std::filesystem::path> ProviderConfiguration::urlForDebugLog() const {
    if (appGroup.empty()) return std::nullopt;
    // Reads the path recorded in the shared defaults, not debugLogPath.
    const auto recorded = UserDefaults(sharedDefaultsFile(appGroup)).string(debugLogPathKey);
    if (!recorded || recorded->empty()) return std::nullopt;
    const auto container = Paths::appGroup(appGroup);
    const auto candidate = container / *recorded;  // an absolute record replaces the container
    // A record that leaves the container through "..", a link or an absolute path gives none.
    if (!isInside(candidate, container)) return std::nullopt;
    std::error_code error;
    return std::filesystem::weakly_canonical(candidate, error);
}

std::filesystem::path ProviderConfiguration::sharedDefaultsFile(const std::string& appGroup) {
    // Example: group "group.x" gives <container>/Library/Preferences/group.x.json.
    return Paths::appGroup(appGroup) / "Library" / "Preferences" / (appGroup + ".json");
}

}  // namespace OpenVPN
