#pragma once

#include <string>

#include "net/FormValue.h"

class Bundle;

// Signs a request's form: the "request_sign" field the service checks.
class HashHelper {
public:
    // Both keys from the build settings.
    HashHelper();
    HashHelper(std::string secretKey, std::string secretAltKey);

    // 43 characters of unpadded Base64url HMAC-SHA256 over the sorted form;
    // alt selects the alternative key (failure reports only).
    std::string sign(const net::FormParameters& params, bool alt) const;

    // The text that is signed: "key=value" pairs in key order joined by "&",
    // then every "true" replaced by "1" and every "false" by "0".
    static std::string signedText(const net::FormParameters& params);

private:
    explicit HashHelper(const Bundle& bundle);

    std::string secretKey_;
    std::string secretAltKey_;
};
