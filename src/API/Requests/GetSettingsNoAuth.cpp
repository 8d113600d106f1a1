/*
 * Builds the signed "server.get.no_auth" form for one location; device id and the only_social flag
 * come from storage at each call.
 */
#include "API/Requests/GetSettingsNoAuth.h"

#include "API/RequestValues.h"
#include "Storage/UserDefaultsHelper.h"

namespace API::VPN {

std::optional<net::FormParameters> GetSettingsNoAuth::params() const {
    // Nothing but the location is kept in the request, so a reused request sends the current
    // device id and flag.
    net::FormParameters form{{"device_id", RequestValues::deviceId()},
                             {"method", method},
                             {"location_id", serverId},
                             {"only_social", UserDefaultsHelper::shared().onlySocialVPN()}};
    RequestValues::addDeviceTokenIfCached(form);
    RequestValues::sign(form);
    return form;
}

}  // namespace API::VPN
