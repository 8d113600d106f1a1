#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

// What the service checks of a request before it answers, written from the
// API contract: fields travel only in a form-encoded body, each key once; the
// API address takes every method but the failure report, the reserve address
// only the failure report; and per method, which fields must be present,
// which may be, which go together, and how each value is written. Any other
// field is refused.
namespace RequestRules {
enum class Endpoint { api, reserve };

struct Form {
    std::map<std::string, std::string> fields;
    // Why the form itself is refused (empty: it was read).
    std::string refusal;
};

// The fields of a request whose target (path and query) and body arrived
// with contentType.
Form read(const std::string& target, const std::string& contentType, const std::string& body);

// Why the service refuses fields sent to endpoint; empty when it takes them.
std::string check(Endpoint endpoint, const std::map<std::string, std::string>& fields);

// True when "tech_info" is left out of the method's signature.
bool techInfoUnsigned(const std::string& method);

// Every method the service knows.
std::vector<std::string> methods();
}  // namespace RequestRules
