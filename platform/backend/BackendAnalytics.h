#pragma once

#include <optional>
#include <string>

// The backend client's analytics: only the user id is used by the app.
class BackendAnalytics {
public:
    static void setUserID(std::optional<std::string> userID);
    static std::optional<std::string> userID();
};
