/*
 * Builds the signed "auth.code" form from mail and code, adding the verification pair that the
 * settings store holds.
 */
#include "API/Requests/CheckCode.h"

#include "API/RequestValues.h"
#include "Storage/UserDefaultsHelper.h"

namespace API::Auth {

std::optional<net::FormParameters> CheckCode::params() const {
    net::FormParameters form{{"device_id", deviceId}, {"method", method}, {"user_email", email}, {"verification_code", code}};
    RequestValues::addDeviceTokenAlways(form);
    auto& settings = UserDefaultsHelper::shared();
    auto id = settings.verificationId();
    auto token = settings.verificationToken();
    // The pair goes in only whole: with either the id or the token missing, neither key is sent.
    if (id && token) {
        form["verification_id"] = *id;
        form["verification_token"] = *token;
    }
    RequestValues::sign(form);
    return form;
}

}  // namespace API::Auth
