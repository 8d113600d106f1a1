#include "openvpn/RouteLookup.h"

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "foundation/FileDescriptor.h"

namespace OpenVPN {

std::optional<std::string> RouteLookup::linkFor(const std::string& address) {
    struct {
        nlmsghdr header;
        rtmsg route;
        char attributes[64];
    } request{};
    unsigned char bytes[16];
    int family = AF_INET;
    size_t size = 4;
    if (::inet_pton(AF_INET, address.c_str(), bytes) != 1) {
        if (::inet_pton(AF_INET6, address.c_str(), bytes) != 1) return std::nullopt;
        family = AF_INET6;
        size = 16;
    }
    auto* destination = reinterpret_cast<rtattr*>(request.attributes);
    destination->rta_type = RTA_DST;
    destination->rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
    std::memcpy(RTA_DATA(destination), bytes, size);
    request.header.nlmsg_len = static_cast<unsigned>(NLMSG_LENGTH(sizeof(rtmsg)) + RTA_ALIGN(destination->rta_len));
    request.header.nlmsg_type = RTM_GETROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.header.nlmsg_seq = 1;
    request.route.rtm_family = static_cast<unsigned char>(family);
    request.route.rtm_dst_len = static_cast<unsigned char>(size * 8);

    FileDescriptor socket(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (!socket || ::send(socket.get(), &request, request.header.nlmsg_len, 0) < 0) return std::nullopt;
    alignas(nlmsghdr) char reply[8192];
    ssize_t got;
    do got = ::recv(socket.get(), reply, sizeof reply, 0);
    while (got < 0 && errno == EINTR);
    if (got <= 0) return std::nullopt;
    // The answer is the route (RTM_NEWROUTE), or an error such as ENETUNREACH.
    const auto* header = reinterpret_cast<const nlmsghdr*>(reply);
    if (!NLMSG_OK(header, static_cast<unsigned>(got)) || header->nlmsg_type != RTM_NEWROUTE) return std::nullopt;
    const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(header));
    if (route->rtm_type != RTN_UNICAST && route->rtm_type != RTN_LOCAL) return std::nullopt;
    int length = static_cast<int>(RTM_PAYLOAD(header));
    for (const auto* attribute = RTM_RTA(route); RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
        if (attribute->rta_type != RTA_OIF) continue;
        char name[IF_NAMESIZE];
        if (::if_indextoname(*static_cast<const unsigned*>(RTA_DATA(attribute)), name)) return std::string(name);
    }
    return std::nullopt;
}

}  // namespace OpenVPN
