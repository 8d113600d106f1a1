#pragma once

#include <optional>
#include <string>

#include "foundation/Bundle.h"

// Who the app is to the Google-account issuer and where the issuer answers.
struct GIDConfiguration {
    std::string clientID;
    std::string authorizationEndpoint;
    std::string tokenEndpoint;

    // From the Info values "CorvelGoogleClientID", "CorvelGoogleAuthURL" and
    // "CorvelGoogleTokenURL" (build settings). None when one is missing or empty.
    static std::optional<GIDConfiguration> fromBundle(const Bundle& bundle);

    // A client id and two https endpoints with a host: nothing else is used,
    // so the code and the tokens only ever travel over verified TLS.
    bool isUsable() const;
};
