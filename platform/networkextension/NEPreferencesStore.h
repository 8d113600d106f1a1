#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "networkextension/NETunnelProviderProtocol.h"

// The system's VPN preferences: every tunnel configuration the app saved, in
// one JSON file under the data root, so they outlive the app as on the phone.
// Writes are atomic; safe from any thread of one process.
class NEPreferencesStore {
public:
    struct Record {
        std::string identifier;
        std::string localizedDescription;
        bool enabled = false;
        bool onDemandEnabled = false;
        std::optional<NETunnelProviderProtocol> protocolConfiguration;
    };

    static std::filesystem::path file();
    // All records in save order; none when the file exists but cannot be read.
    static std::optional<std::vector<Record>> loadAll();
    static std::optional<Record> find(const std::string& identifier);
    // Inserts or replaces the record with the same identifier.
    static bool save(const Record& record);
    // False when there was no such record or the write failed.
    static bool remove(const std::string& identifier);
};
