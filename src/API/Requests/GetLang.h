#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "API/APIRequest.h"

namespace API::Lang {

// "get.langfile": the language pack of one language.
struct GetLang : APIRequestType<GetLang> {
    std::string method = "get.langfile";
    std::string deviceId;
    std::string needLang;

    std::optional<net::FormParameters> params() const override;
};

}  // namespace API::Lang
