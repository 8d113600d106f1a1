#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

// Reads the fields of one stored JSON record with their types checked. An
// absent field gives the fallback; a field of another type (or a number out
// of range) gives the fallback too and marks the record bad, so the reader
// can skip it instead of taking a value nobody wrote.
class JSONRecord {
public:
    explicit JSONRecord(const nlohmann::json& object);

    bool has(const char* key) const;
    std::optional<std::string> optionalString(const char* key);
    std::string string(const char* key, std::string fallback = {});
    bool boolean(const char* key, bool fallback = false);
    std::int64_t integer(const char* key, std::int64_t fallback, std::int64_t min = INT64_MIN, std::int64_t max = INT64_MAX);
    std::optional<double> optionalNumber(const char* key);
    // The raw value under key, none when absent.
    const nlohmann::json* value(const char* key) const;
    // Marks the record bad with a reason of the caller's own.
    void reject(std::string reason);

    bool ok() const { return problem_.empty(); }
    // Why the record is bad: the first wrong field.
    const std::string& problem() const { return problem_; }

private:
    const nlohmann::json* present(const char* key, bool (nlohmann::json::*isType)() const noexcept, const char* typeName);

    const nlohmann::json& object_;
    std::string problem_;
};
