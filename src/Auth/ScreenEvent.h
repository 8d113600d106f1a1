#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "analytics/AnalyticsClient.h"

// A screen's own event (its opening, a tap), with no properties.
inline void logScreenEvent(const std::string& name) { AnalyticsClient::shared().logEvent(name, nlohmann::json::object()); }
