#include "nftables/NftablesTable.h"

#include <linux/netfilter/nf_tables.h>
#include <linux/netfilter/nfnetlink.h>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

std::optional<bool> NftablesTable::exists(std::uint8_t family, const std::string& name) {
    if (name.empty() || name.size() >= NFT_TABLE_MAXNAMELEN) return std::nullopt;
    struct {
        nlmsghdr header;
        nfgenmsg generic;
        char attributes[NLA_HDRLEN + NLA_ALIGN(NFT_TABLE_MAXNAMELEN)];
    } request{};
    auto* tableName = reinterpret_cast<nlattr*>(request.attributes);
    tableName->nla_type = NFTA_TABLE_NAME;
    tableName->nla_len = static_cast<std::uint16_t>(NLA_HDRLEN + name.size() + 1);
    std::memcpy(request.attributes + NLA_HDRLEN, name.c_str(), name.size() + 1);
    request.header.nlmsg_len =
        static_cast<std::uint32_t>(NLMSG_LENGTH(sizeof(nfgenmsg)) + NLA_ALIGN(tableName->nla_len));
    request.header.nlmsg_type = (NFNL_SUBSYS_NFTABLES << 8) | NFT_MSG_GETTABLE;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.header.nlmsg_seq = 1;
    request.generic.nfgen_family = family;
    request.generic.version = NFNETLINK_V0;

    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_NETFILTER);
    if (fd < 0) return std::nullopt;
    alignas(nlmsghdr) char reply[8192];
    ssize_t got = -1;
    if (::send(fd, &request, request.header.nlmsg_len, 0) >= 0) {
        do got = ::recv(fd, reply, sizeof reply, 0);
        while (got < 0 && errno == EINTR);
    }
    ::close(fd);
    // The table itself, or an error: ENOENT when there is none.
    const auto* header = reinterpret_cast<const nlmsghdr*>(reply);
    if (got <= 0 || !NLMSG_OK(header, static_cast<unsigned>(got))) return std::nullopt;
    if (header->nlmsg_type == ((NFNL_SUBSYS_NFTABLES << 8) | NFT_MSG_NEWTABLE)) return true;
    if (header->nlmsg_type == NLMSG_ERROR && static_cast<const nlmsgerr*>(NLMSG_DATA(header))->error == -ENOENT)
        return false;
    return std::nullopt;
}
