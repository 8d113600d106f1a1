#pragma once

#include <string>

// Why an authorization did not complete.
struct ASAuthorizationError {
    enum class Code { unknown = 1000, canceled = 1001, invalidResponse = 1002, notHandled = 1003, failed = 1004 };
    Code code = Code::unknown;
    std::string localizedDescription;
};
