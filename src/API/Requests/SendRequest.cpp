/*
 * Builds the "ticket.send" form, signing every field but the connection log, which is added
 * afterwards when not empty.
 */
#include "API/Requests/SendRequest.h"

#include "API/RequestValues.h"

namespace API::Main {

std::optional<net::FormParameters> SendRequest::params() const {
    // The device id is read when params() runs, not stored in the request.
    net::FormParameters form{{"device_id", RequestValues::deviceId()},
                             {"method", method},
                             {"subject_id", subjectId},
                             {"message", message},
                             {"user_email", userEmail}};
    // The user token and id each go in when stored, so a signed-out user can still send a ticket.
    RequestValues::addUserTokenAndId(form);
    RequestValues::addDeviceTokenIfCached(form);
    RequestValues::sign(form);
    // The log rides outside the signature.
    if (!techInfo.empty()) form["tech_info"] = techInfo;
    return form;
}

}  // namespace API::Main
