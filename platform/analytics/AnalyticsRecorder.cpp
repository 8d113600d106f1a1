/*
 * Holds records in the order they came, behind a mutex. Each reader returns a copy, so tests can
 * read while the client keeps recording.
 */
#include "analytics/AnalyticsRecorder.h"

void AnalyticsRecorder::record(AnalyticsRecord record) {
    std::lock_guard lock(mutex_);
    records_.push_back(std::move(record));
}

std::vector<AnalyticsRecord> AnalyticsRecorder::records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

std::vector<AnalyticsRecord> AnalyticsRecorder::events() const {
    std::lock_guard lock(mutex_);
    std::vector<AnalyticsRecord> events;
    // User-id and user-property records are dropped; events keep their order.
    for (const auto& record : records_)
        if (record.kind == AnalyticsRecord::Kind::event) events.push_back(record);
    return events;
}

std::optional<AnalyticsRecord> AnalyticsRecorder::lastEvent(const std::string& eventType) const {
    std::lock_guard lock(mutex_);
    // The walk runs from the newest record back, so of two events of one type the later one is
    // returned.
    for (auto record = records_.rbegin(); record != records_.rend(); ++record)
        if (record->kind == AnalyticsRecord::Kind::event && record->eventType == eventType) return *record;
    return std::nullopt;
}

void AnalyticsRecorder::clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
}
