/*
 * Builds the signed "auth.social" form from values fixed at construction; the device token is
 * always sent and the Apple code only when one was given.
 */
#include "API/Requests/AuthWithSocial.h"

#include "API/RequestValues.h"

namespace API::Auth {

// The device identifier and lower-cased system name are read once here, so params() sends their
// values from construction time, not from sending time.
AuthWithSocial::AuthWithSocial(std::string email_, std::string social_, std::string authId_,
                               std::optional<std::string> appleAuthCode_)
    : deviceId(RequestValues::deviceId()),
      email(std::move(email_)),
      social(std::move(social_)),
      authId(std::move(authId_)),
      appleAuthCode(std::move(appleAuthCode_)),
      os(RequestValues::systemName()) {}

std::optional<net::FormParameters> AuthWithSocial::params() const {
    net::FormParameters form{{"device_id", deviceId}, {"method", method}, {"social", social},
                             {"auth_id", authId},     {"os_type", os},     {"user_email", email}};
    RequestValues::addDeviceTokenAlways(form);
    // Added before sign(), so the code is among the fields the signature sees.
    if (appleAuthCode) form["auth_code"] = *appleAuthCode;
    RequestValues::sign(form);
    return form;
}

}  // namespace API::Auth
