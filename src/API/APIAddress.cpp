/*
 * Builds the two base addresses that requests go to, both over https.
 */
#include "API/APIAddress.h"

#include "Storage/UserDefaultsHelper.h"
#include "foundation/Bundle.h"

std::string apiBaseURL() {
    const std::string stored = UserDefaultsHelper::shared().mainDomain();
    static constexpr std::string_view scheme = "https://";
    if (stored.compare(0, scheme.size(), scheme) == 0) return stored;
    return std::string(scheme) + stored;
}

std::string reserveBaseURL() {
    auto value = Bundle::main().object("CorvelReserveHost");
    const std::string host = value ? value->asString().value_or("") : "";
    return "https://" + host + "/v1/";
}
