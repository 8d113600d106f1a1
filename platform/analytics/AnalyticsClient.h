#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "analytics/AnalyticsRecorder.h"
#include "foundation/SharedLogFile.h"

// The product-analytics client. It sends nothing over the network: every call
// is appended as one JSON line to a file under the data root (a SharedLogFile,
// so a line never lands in a file that has gained another name, a snapshot's,
// since it was opened) and kept in a recorder that tests read. The API key is
// only checked for presence, never written anywhere.
class AnalyticsClient {
public:
    // The client of the current data root (a new one when the root changes, so
    // each test case starts with an empty recorder).
    static AnalyticsClient& shared();

    explicit AnalyticsClient(std::filesystem::path file);

    void initialize(const std::string& apiKey);
    bool isInitialized() const;

    void setUserId(const std::string& userId);
    std::optional<std::string> userId() const;
    // Properties of the user, merged into those set before.
    void setUserProperties(const nlohmann::json& properties);
    nlohmann::json userProperties() const;
    void logEvent(const std::string& eventType, const nlohmann::json& properties = nlohmann::json::object());

    AnalyticsRecorder& recorder() { return recorder_; }
    const std::filesystem::path& file() const { return file_; }

    // events.jsonl in the Analytics folder of the data root's Library.
    static std::filesystem::path defaultFile();

private:
    void append(const nlohmann::json& line);

    std::filesystem::path file_;
    std::optional<SharedLogFile> out_;  // opened on the first event
    mutable std::mutex mutex_;
    bool initialized_ = false;
    std::optional<std::string> userId_;
    nlohmann::json userProperties_ = nlohmann::json::object();
    AnalyticsRecorder recorder_;
};
