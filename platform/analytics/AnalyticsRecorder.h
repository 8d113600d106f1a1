#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// What the analytics client was told, in order, for tests to read.
struct AnalyticsRecord {
    enum class Kind { event, userId, userProperties };
    Kind kind = Kind::event;
    std::string eventType;            // events only
    nlohmann::json properties;        // event or user properties
    std::optional<std::string> userId;  // the user id in force (or the one set)
};

class AnalyticsRecorder {
public:
    void record(AnalyticsRecord record);
    std::vector<AnalyticsRecord> records() const;
    std::vector<AnalyticsRecord> events() const;
    // The last event of that type, if any.
    std::optional<AnalyticsRecord> lastEvent(const std::string& eventType) const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<AnalyticsRecord> records_;
};
