/*
 * Reads the three sign-in settings from the main bundle and checks them. fromBundle rejects only
 * empty values. isUsable is the stricter test that signIn applies before any flow starts: both
 * endpoints must parse, through libcurl's URL parser, as https addresses with a non-empty host.
 */
#include "googlesignin/GIDConfiguration.h"

#include <curl/curl.h>

namespace {
bool isHTTPSWithHost(const std::string& address) {
    CURLU* url = curl_url();
    bool usable = false;
    if (curl_url_set(url, CURLUPART_URL, address.c_str(), 0) == CURLUE_OK) {
        char* scheme = nullptr;
        char* host = nullptr;
        // If either part cannot be read, usable stays false. Both pointers start null, so both are
        // freed whether or not their get succeeded.
        if (curl_url_get(url, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(url, CURLUPART_HOST, &host, 0) == CURLUE_OK)
            usable = std::string(scheme) == "https" && host[0] != '\0';
        curl_free(scheme);
        curl_free(host);
    }
    curl_url_cleanup(url);
    return usable;
}
}  // namespace

std::optional<GIDConfiguration> GIDConfiguration::fromBundle(const Bundle& bundle) {
    GIDConfiguration configuration{bundle.infoString("CorvelGoogleClientID").value_or(""),
                                   bundle.infoString("CorvelGoogleAuthURL").value_or(""),
                                   bundle.infoString("CorvelGoogleTokenURL").value_or("")};
    if (configuration.clientID.empty() || configuration.authorizationEndpoint.empty() || configuration.tokenEndpoint.empty())
        return std::nullopt;
    return configuration;
}

bool GIDConfiguration::isUsable() const {
    return !clientID.empty() && isHTTPSWithHost(authorizationEndpoint) && isHTTPSWithHost(tokenEndpoint);
}
