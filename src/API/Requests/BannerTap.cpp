/*
 * Builds the signed "banner.info" form from banner id and action; device_token is always present,
 * the user token and id only as a pair.
 */
#include "API/Requests/BannerTap.h"

#include "API/RequestValues.h"

namespace API::Banner {

std::optional<net::FormParameters> BannerTap::params() const {
    net::FormParameters form{{"device_id", deviceId}, {"method", method}, {"banner_id", bannerId}, {"banner_action", action}};
    RequestValues::addDeviceTokenAlways(form);
    RequestValues::addUserTokenAndIdIfBoth(form);
    RequestValues::sign(form);
    return form;
}

}  // namespace API::Banner
