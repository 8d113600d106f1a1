/*
 * Builds the signed "load.main" form: the constructor captures every device and settings value,
 * and params() only formats them and adds the optional keys.
 */
#include "API/Requests/GetMain.h"

#include "API/RequestValues.h"
#include "Storage/UserDefaultsHelper.h"

namespace API::Main {

// Each value is read once here, so a GetMain kept for later sends the push token, languages and
// region as they were at construction.
GetMain::GetMain()
    : fcm(UserDefaultsHelper::shared().pushFCMToken()),
      deviceId(RequestValues::deviceId()),
      iosVersion(RequestValues::systemVersion()),
      os(RequestValues::systemName()),
      device(RequestValues::deviceModel()),
      scale(RequestValues::screenScale()),
      resolution(RequestValues::screenResolution()),
      langDevice(RequestValues::deviceLanguage()),
      langApp(RequestValues::appLanguage()),
      country(RequestValues::regionCode()),
      appVersion(RequestValues::appVersion()) {}

std::optional<net::FormParameters> GetMain::params() const {
    // decimalText gives the scale a fraction: 3 is sent as "3.0".
    net::FormParameters form{{"device_id", deviceId},
                             {"method", method},
                             {"os_type", os},
                             {"os_version", iosVersion},
                             {"device_scale", RequestValues::decimalText(scale)},
                             {"device_screen", resolution},
                             {"device_model", device},
                             {"device_lang", langDevice},
                             {"setting_lang", langApp},
                             {"user_country", country},
                             {"app_version", appVersion}};
    // Token and id are each added when stored, not only as a pair; on a first launch no start-up
    // reply is cached, so no device_token key is sent.
    RequestValues::addUserTokenAndId(form);
    // push_token appears only when an FCM token was stored at construction.
    if (fcm) form["push_token"] = *fcm;
    RequestValues::addDeviceTokenIfCached(form);
    RequestValues::sign(form);
    return form;
}

}  // namespace API::Main
