/*
 * Builds the signed "user.delete" form; device_token only when cached, the user token and id only
 * as a pair.
 */
#include "API/Requests/RemoveUser.h"

#include "API/RequestValues.h"

namespace API::Auth {

std::optional<net::FormParameters> RemoveUser::params() const {
    net::FormParameters form{{"device_id", deviceId}, {"method", method}};
    RequestValues::addDeviceTokenIfCached(form);
    RequestValues::addUserTokenAndIdIfBoth(form);
    RequestValues::sign(form);
    return form;
}

}  // namespace API::Auth
