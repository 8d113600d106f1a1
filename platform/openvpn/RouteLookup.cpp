/*
 * Asks the kernel over rtnetlink for the route to one address and names the interface it leaves
 * by. linkFor sends a single RTM_GETROUTE request on a fresh netlink socket and passes the answer
 * to mnl_cb_run. mnl_cb_run calls onRoute for the route message, which records whether the route
 * delivers, and onRouteAttribute takes the output interface index from RTA_OIF into the same
 * RouteFound.
 */
#include "openvpn/RouteLookup.h"

#include <arpa/inet.h>
#include <libmnl/libmnl.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>

#include <cerrno>
#include <memory>

namespace OpenVPN {
namespace {
// What the kernel's answer says of the route.
struct RouteFound {
    // RTN_LOCAL counts: it is the route to this host's own addresses, which leaves by lo.
    bool routed = false;  // a route that delivers (not unreachable, prohibited, a black hole)
    std::optional<unsigned> link;
};

int onRouteAttribute(const nlattr* attribute, void* data) {
    // The attribute is checked to be a u32 before it is read, so a short one is ignored.
    if (mnl_attr_get_type(attribute) == RTA_OIF && mnl_attr_validate(attribute, MNL_TYPE_U32) >= 0)
        static_cast<RouteFound*>(data)->link = mnl_attr_get_u32(attribute);
    return MNL_CB_OK;
}

int onRoute(const nlmsghdr* header, void* data) {
    auto& found = *static_cast<RouteFound*>(data);
    const auto* route = static_cast<const rtmsg*>(mnl_nlmsg_get_payload(header));
    found.routed = route->rtm_type == RTN_UNICAST || route->rtm_type == RTN_LOCAL;
    return mnl_attr_parse(header, sizeof(rtmsg), onRouteAttribute, data);
}
}  // namespace

std::optional<std::string> RouteLookup::linkFor(const std::string& address) {
    unsigned char bytes[16];
    int family = AF_INET;
    std::size_t size = 4;
    // IPv4 is tried first; text that is neither family gives none before any socket is opened.
    if (::inet_pton(AF_INET, address.c_str(), bytes) != 1) {
        if (::inet_pton(AF_INET6, address.c_str(), bytes) != 1) return std::nullopt;
        family = AF_INET6;
        size = 16;
    }
    const std::unique_ptr<mnl_socket, decltype(&mnl_socket_close)> socket(
        mnl_socket_open2(NETLINK_ROUTE, SOCK_CLOEXEC), &mnl_socket_close);
    // Binding with MNL_SOCKET_AUTOPID lets the kernel pick the port id that mnl_cb_run checks the
    // answer against.
    if (!socket || mnl_socket_bind(socket.get(), 0, MNL_SOCKET_AUTOPID) < 0) return std::nullopt;

    alignas(nlmsghdr) char buffer[8192];
    nlmsghdr* request = mnl_nlmsg_put_header(buffer);
    request->nlmsg_type = RTM_GETROUTE;
    request->nlmsg_flags = NLM_F_REQUEST;
    // mnl_cb_run below is given this same sequence number and the socket's port id, so it refuses
    // a message that answers anything else.
    request->nlmsg_seq = 1;
    auto* route = static_cast<rtmsg*>(mnl_nlmsg_put_extra_header(request, sizeof(rtmsg)));
    route->rtm_family = static_cast<unsigned char>(family);
    // The full length, 32 or 128 bits, asks for the route to this one host.
    route->rtm_dst_len = static_cast<unsigned char>(size * 8);
    mnl_attr_put(request, RTA_DST, size, bytes);
    if (mnl_socket_sendto(socket.get(), request, request->nlmsg_len) < 0) return std::nullopt;

    ssize_t got;
    // Only an interrupted receive is retried; any other error gives none.
    do got = mnl_socket_recvfrom(socket.get(), buffer, sizeof buffer);
    while (got < 0 && errno == EINTR);
    // The answer is the route, or an error such as ENETUNREACH.
    RouteFound found;
    // A netlink error answer, such as one for an unreachable network, makes mnl_cb_run return a
    // negative value, and that also gives none.
    if (got <= 0 || mnl_cb_run(buffer, static_cast<std::size_t>(got), 1, mnl_socket_get_portid(socket.get()), onRoute,
                               &found) < 0 ||
        !found.routed || !found.link)
        return std::nullopt;
    char name[IF_NAMESIZE];
    // The interface can vanish between the answer and this call; then there is no name and none is
    // returned.
    if (!::if_indextoname(*found.link, name)) return std::nullopt;
    return std::string(name);
}

}  // namespace OpenVPN
