/*
 * Keeps the analytics client's state under one mutex and writes each call as a JSON line to a file
 * that is opened on first use. shared() keeps one client per data root. initialize, setUserId,
 * setUserProperties and logEvent each lock, update their state and append a line. The last three
 * also hand a record to the recorder. append runs only while its caller holds mutex_.
 */
#include "analytics/AnalyticsClient.h"

#include <vector>

#include "foundation/Date.h"
#include "foundation/Paths.h"

std::filesystem::path AnalyticsClient::defaultFile() { return Paths::library() / "Analytics" / "events.jsonl"; }

AnalyticsClient& AnalyticsClient::shared() {
    static std::mutex mutex;
    // Clients of earlier data roots are kept so a reference handed out before
    // the root changed stays valid.
    static std::vector<std::unique_ptr<AnalyticsClient>> clients;
    // The path is worked out before locking. A new client is made only when the newest one writes
    // to another file, so repeated calls under one root return the same object.
    auto file = defaultFile();
    std::lock_guard lock(mutex);
    if (clients.empty() || clients.back()->file() != file) clients.push_back(std::make_unique<AnalyticsClient>(file));
    return *clients.back();
}

AnalyticsClient::AnalyticsClient(std::filesystem::path file) : file_(std::move(file)) {}

void AnalyticsClient::initialize(const std::string& apiKey) {
    std::lock_guard lock(mutex_);
    // Any non-empty key counts. The lines record only whether a key was given.
    initialized_ = !apiKey.empty();
    append({{"type", "init"}, {"time", Date::now().secondsSince1970}, {"has_api_key", initialized_}});
}

bool AnalyticsClient::isInitialized() const {
    std::lock_guard lock(mutex_);
    return initialized_;
}

void AnalyticsClient::setUserId(const std::string& userId) {
    std::lock_guard lock(mutex_);
    userId_ = userId;
    append({{"type", "user_id"}, {"time", Date::now().secondsSince1970}, {"user_id", userId}});
    // A user-id record has no event type and empty properties; its userId is the one just set.
    recorder_.record({AnalyticsRecord::Kind::userId, "", nlohmann::json::object(), userId_});
}

std::optional<std::string> AnalyticsClient::userId() const {
    std::lock_guard lock(mutex_);
    return userId_;
}

void AnalyticsClient::setUserProperties(const nlohmann::json& properties) {
    std::lock_guard lock(mutex_);
    // Properties that are not an object are still written and recorded, but they leave the stored
    // properties unchanged. update overwrites top-level keys, so a key set again replaces its old
    // value.
    if (properties.is_object()) userProperties_.update(properties);
    append({{"type", "identify"}, {"time", Date::now().secondsSince1970}, {"user_properties", properties}});
    recorder_.record({AnalyticsRecord::Kind::userProperties, "", properties, userId_});
}

nlohmann::json AnalyticsClient::userProperties() const {
    std::lock_guard lock(mutex_);
    return userProperties_;
}

void AnalyticsClient::logEvent(const std::string& eventType, const nlohmann::json& properties) {
    std::lock_guard lock(mutex_);
    nlohmann::json line{{"type", "event"},
                        {"time", Date::now().secondsSince1970},
                        {"event_type", eventType},
                        {"event_properties", properties}};
    // Before any setUserId the event line has no user_id at all, not a null one.
    if (userId_) line["user_id"] = *userId_;
    append(line);
    recorder_.record({AnalyticsRecord::Kind::event, eventType, properties, userId_});
}

void AnalyticsClient::append(const nlohmann::json& line) {
    // The file is opened only on the first append, so a client that never logs never opens it.
    if (!out_) out_.emplace(file_);
    // Text that is not UTF-8 is replaced rather than losing the whole line.
    out_->append(line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + '\n');
}
