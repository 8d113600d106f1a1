/*
 * Builds the signed "auth.start" form from the device identifier and mail address, with
 * device_token sent empty when no start-up reply is cached.
 */
#include "API/Requests/AuthWithMail.h"

#include "API/RequestValues.h"

namespace API::Auth {

std::optional<net::FormParameters> AuthWithMail::params() const {
    net::FormParameters form{{"device_id", deviceId}, {"method", method}, {"user_email", email}};
    RequestValues::addDeviceTokenAlways(form);
    RequestValues::sign(form);
    return form;
}

}  // namespace API::Auth
