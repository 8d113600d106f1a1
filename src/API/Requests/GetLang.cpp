/*
 * Builds the signed "get.langfile" form for one language; the user token and id are added only
 * when both are stored.
 */
#include "API/Requests/GetLang.h"

#include "API/RequestValues.h"

namespace API::Lang {

std::optional<net::FormParameters> GetLang::params() const {
    net::FormParameters form{{"device_id", deviceId}, {"method", method}, {"need_lang", needLang}};
    RequestValues::addDeviceTokenAlways(form);
    RequestValues::addUserTokenAndIdIfBoth(form);
    RequestValues::sign(form);
    return form;
}

}  // namespace API::Lang
