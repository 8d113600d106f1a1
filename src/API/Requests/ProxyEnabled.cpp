/*
 * Builds the signed "proxy.info" form from the shared proxy manager's address, type and on/off
 * state, read when params() runs.
 */
#include "API/Requests/ProxyEnabled.h"

#include "API/RequestValues.h"
#include "API/ProxyManager.h"

namespace API::Proxy {

std::optional<net::FormParameters> ProxyEnabled::params() const {
    auto& proxy = ProxyManager::shared();
    net::FormParameters form{{"device_id", deviceId},
                             {"method", method},
                             {"proxy_ip", proxy.server()},
                             {"proxy_type", proxy.typeProxy() == TypeProxy::socks5 ? "socks5" : "https"},
                             {"proxy_status", proxy.enabledProxy()}};
    // device_token goes in even when empty; the user token and id only when both are stored.
    RequestValues::addDeviceTokenAlways(form);
    RequestValues::addUserTokenAndIdIfBoth(form);
    RequestValues::sign(form);
    return form;
}

}  // namespace API::Proxy
