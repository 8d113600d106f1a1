#include "foundation/Date.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "foundation/Scheduler.h"

Date Date::now() { return Date{Scheduler::current().clock().wallTime()}; }

double Date::timeIntervalSinceNow() const { return secondsSince1970 - now().secondsSince1970; }

std::string Date::description() const {
    // Whole seconds, rounded down (as the phone prints them); out-of-range
    // values are clamped to what the calendar functions accept.
    double seconds = std::floor(secondsSince1970);
    if (!(seconds > -62135596800.0)) seconds = -62135596800.0;  // 0001-01-01
    if (seconds > 253402300799.0) seconds = 253402300799.0;     // 9999-12-31 23:59:59
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    if (!gmtime_r(&time, &parts)) return "1970-01-01 00:00:00 +0000";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d +0000", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return buffer;
}
