#pragma once

#include <string>

// A point in time, as seconds since 1970 UTC, read from the scheduler's clock.
struct Date {
    double secondsSince1970 = 0;

    static Date now();
    Date addingTimeInterval(double seconds) const { return Date{secondsSince1970 + seconds}; }
    double timeIntervalSince(const Date& other) const { return secondsSince1970 - other.secondsSince1970; }
    double timeIntervalSinceNow() const;
    // The platform's default description, always UTC: "2024-05-01 10:20:30 +0000".
    std::string description() const;

    auto operator<=>(const Date&) const = default;
};
