#pragma once

#include <vector>

#include "authservices/ASAuthorization.h"

// A request for an Apple ID credential; made by ASAuthorizationAppleIDProvider.
struct ASAuthorizationAppleIDRequest {
    std::vector<ASAuthorizationScope> requestedScopes;
};

class ASAuthorizationAppleIDProvider {
public:
    // A request with no scopes; the caller names what it needs.
    ASAuthorizationAppleIDRequest createRequest() const { return {}; }
};
