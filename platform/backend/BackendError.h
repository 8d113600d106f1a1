#pragma once

#include <string>

// An error reported by the mobile backend client.
struct BackendError {
    std::string domain = "Backend";
    int code = 0;
    std::string localizedDescription;

    // Debug text, e.g. Error Domain=Backend Code=8003 "activation failed".
    std::string description() const {
        return "Error Domain=" + domain + " Code=" + std::to_string(code) + " \"" + localizedDescription + "\"";
    }
    bool operator==(const BackendError&) const = default;
};
