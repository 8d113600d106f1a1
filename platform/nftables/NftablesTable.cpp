/*
 * Asks the kernel whether one nftables table exists. A netfilter netlink socket sends one GETTABLE
 * request naming the table in the given family, one reply is read, and onTable marks whether a
 * table came back. An ENOENT error reply means there is no table, and any other failure gives
 * none.
 */
#include "nftables/NftablesTable.h"

#include <libmnl/libmnl.h>
#include <linux/netfilter/nf_tables.h>
#include <linux/netfilter/nfnetlink.h>
#include <sys/socket.h>

#include <cerrno>
#include <memory>

namespace {
int onTable(const nlmsghdr* header, void* found) {
    // A found table comes back as a NEWTABLE message, with the nftables subsystem in the high byte
    // of the type.
    if (header->nlmsg_type == ((NFNL_SUBSYS_NFTABLES << 8) | NFT_MSG_NEWTABLE)) *static_cast<bool*>(found) = true;
    return MNL_CB_OK;
}
}  // namespace

std::optional<bool> NftablesTable::exists(std::uint8_t family, const std::string& name) {
    // NFT_TABLE_MAXNAMELEN counts the closing NUL, so a name of that length or longer cannot be
    // sent.
    if (name.empty() || name.size() >= NFT_TABLE_MAXNAMELEN) return std::nullopt;
    const std::unique_ptr<mnl_socket, decltype(&mnl_socket_close)> socket(
        mnl_socket_open2(NETLINK_NETFILTER, SOCK_CLOEXEC), &mnl_socket_close);
    if (!socket || mnl_socket_bind(socket.get(), 0, MNL_SOCKET_AUTOPID) < 0) return std::nullopt;

    alignas(nlmsghdr) char buffer[8192];
    nlmsghdr* request = mnl_nlmsg_put_header(buffer);
    request->nlmsg_type = (NFNL_SUBSYS_NFTABLES << 8) | NFT_MSG_GETTABLE;
    request->nlmsg_flags = NLM_F_REQUEST;
    request->nlmsg_seq = 1;
    auto* generic = static_cast<nfgenmsg*>(mnl_nlmsg_put_extra_header(request, sizeof(nfgenmsg)));
    generic->nfgen_family = family;
    generic->version = NFNETLINK_V0;
    mnl_attr_put_strz(request, NFTA_TABLE_NAME, name.c_str());
    if (mnl_socket_sendto(socket.get(), request, request->nlmsg_len) < 0) return std::nullopt;

    ssize_t got;
    do got = mnl_socket_recvfrom(socket.get(), buffer, sizeof buffer);
    while (got < 0 && errno == EINTR);
    if (got <= 0) return std::nullopt;
    // The table itself, or an error: ENOENT when there is none.
    bool found = false;
    // The reply must carry the request's sequence 1 and this socket's port id. A kernel error
    // reply fails the run with errno set to the kernel's code.
    if (mnl_cb_run(buffer, static_cast<std::size_t>(got), 1, mnl_socket_get_portid(socket.get()), onTable, &found) < 0)
        return errno == ENOENT ? std::optional<bool>(false) : std::nullopt;
    return found;
}
