/*
 * Builds the failure report form from device values fixed at construction, sends it to the reserve
 * address instead of the default and signs it with the alternative key.
 */
#include "API/Requests/SendBackError.h"

#include "API/RequestValues.h"
#include "API/APIAddress.h"

namespace API::Main {

// The default constructor leaves all these fields empty; this one fills everything but the method
// from the device.
SendBackError::SendBackError(std::string info_)
    : deviceId(RequestValues::deviceId()),
      iosVersion(RequestValues::systemVersion()),
      os(RequestValues::systemName()),
      langDevice(RequestValues::deviceLanguage()),
      langApp(RequestValues::appLanguage()),
      country(RequestValues::regionCode()),
      appVersion(RequestValues::appVersion()),
      info(std::move(info_)) {}

// Overriding the address sends every report to reserveBaseURL().
std::string SendBackError::address() const { return reserveBaseURL(); }

std::optional<net::FormParameters> SendBackError::params() const {
    net::FormParameters form{{"device_id", deviceId},   {"method", method},         {"os_type", os},
                             {"os_version", iosVersion}, {"device_lang", langDevice}, {"setting_lang", langApp},
                             {"user_country", country},  {"error_info", info},       {"app_version", appVersion}};
    // Token and id are each added when stored; device_token only when a start-up reply is cached.
    RequestValues::addUserTokenAndId(form);
    RequestValues::addDeviceTokenIfCached(form);
    // true selects the alternative signing key.
    RequestValues::sign(form, true);
    return form;
}

}  // namespace API::Main
