#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/Bundle.h"

// The app's identity with the mobile backend, read from its own resource
// Backend.json. Holds identifiers only: nothing here is a secret.
struct BackendOptions {
    std::string projectID;
    std::string appID;
    std::string senderID;
    std::string bundleID;

    // Reads a Backend.json file; none when it is missing, not JSON, or lacks
    // a non-empty text "projectID" or "appID".
    static std::optional<BackendOptions> fromFile(const std::filesystem::path& file);
};

// The configured backend client. configure() once at launch; the remote
// configuration and messaging work whether or not it was called.
class BackendApp {
public:
    // Configures from the bundle's Backend.json. False (and not configured)
    // when the resource is missing or unusable.
    static bool configure(const Bundle& bundle = Bundle::main());
    static bool configure(BackendOptions options);
    static std::optional<BackendOptions> options();
    static bool isConfigured() { return options().has_value(); }
    // Back to not configured (tests).
    static void resetForTesting();
};
