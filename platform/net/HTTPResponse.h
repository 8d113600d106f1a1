#pragma once

#include <map>
#include <string>

namespace net {

struct HTTPResponse {
    long statusCode = 0;
    std::string url;
    // Header names in lower case.
    std::map<std::string, std::string> headers;
};

}  // namespace net
