/*
 * Sets and reverts systemd-resolved's per-link DNS settings over D-Bus, each time on a fresh
 * private system bus connection that ConnectionRelease closes and frees. apply checks that the
 * interface exists, connects, and compares resolved's network namespace with this thread's. It
 * then sends SetLinkDNS, SetLinkDomains and SetLinkDefaultRoute in that order, undoing the link
 * with RevertLink if either of the last two fails. interface_ and index_ are recorded once the
 * servers are set, and revert uses them only while the name still leads to the same index.
 */
#include "openvpn/ResolvedLink.h"

#include <arpa/inet.h>
#include <gio/gio.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <memory>

namespace OpenVPN {
namespace {
constexpr const char* resolvedName = "org.freedesktop.resolve1";
// Each call waits at most this long, so a resolved that does not answer cannot hold up apply or
// revert indefinitely.
constexpr int callTimeoutMs = 5000;

struct ConnectionRelease {
    void operator()(GDBusConnection* connection) const {
        // The connection is private, not the process's shared one, so closing it affects nothing
        // else. unique_ptr never calls this for a null connection.
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
    }
};
using Connection = std::unique_ptr<GDBusConnection, ConnectionRelease>;

// Takes ownership of error and frees it; a null error gives "unknown error".
std::string takeMessage(GError* error) {
    std::string text = error && error->message ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
}

// A connection of our own to the system bus; none and why in *why.
Connection systemBus(std::string* why) {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    if (!address) {
        *why = takeMessage(error);
        return nullptr;
    }
    // MESSAGE_BUS_CONNECTION makes this a bus client that registers with the bus daemon, as a
    // method call to resolved needs.
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    // On failure the returned Connection is null and why holds the reason.
    if (!connection) *why = takeMessage(error);
    return Connection(connection);
}

// Calls method with parameters (consumed); none when it answered, else the error.
std::optional<std::string> call(GDBusConnection* connection, const char* destination, const char* path,
                                const char* interface, const char* method, GVariant* parameters,
                                GVariant** reply = nullptr) {
    GError* error = nullptr;
    // NO_AUTO_START makes a call to a resolved that is not running fail instead of starting it.
    // call_sync consumes the floating parameters, and a reply handed back belongs to the caller,
    // who must unref it.
    GVariant* result =
        g_dbus_connection_call_sync(connection, destination, path, interface, method, parameters, nullptr,
                                    G_DBUS_CALL_FLAGS_NO_AUTO_START, callTimeoutMs, nullptr, &error);
    if (!result) return takeMessage(error);
    if (reply)
        *reply = result;
    else
        g_variant_unref(result);
    return std::nullopt;
}

std::optional<std::string> callResolved(GDBusConnection* connection, const char* method, GVariant* parameters) {
    return call(connection, resolvedName, "/org/freedesktop/resolve1", "org.freedesktop.resolve1.Manager", method,
                parameters);
}

bool sameNetworkNamespace(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether resolved runs at all (none), or why its links are not ours to set.
std::optional<std::string> reachableResolved(GDBusConnection* connection) {
    GVariant* reply = nullptr;
    // The bus daemon reports the process that owns resolved's name, and fails when nobody owns it.
    if (auto error = call(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "GetConnectionUnixProcessID", g_variant_new("(s)", resolvedName), &reply))
        return "systemd-resolved is not running (" + *error + ")";
    guint32 pid = 0;
    g_variant_get(reply, "(u)", &pid);
    g_variant_unref(reply);
    // Interface indexes are per network namespace. Where its namespace cannot
    // be read (another user's process, without the privilege), it is ours, as
    // on any desktop.
    struct stat theirs {};
    struct stat ours {};
    // Two namespace files are the same namespace when their device and inode match. thread-self is
    // used because a network namespace belongs to a thread, not the whole process.
    if (::stat(("/proc/" + std::to_string(pid) + "/ns/net").c_str(), &theirs) == 0 &&
        ::stat("/proc/thread-self/ns/net", &ours) == 0 && !sameNetworkNamespace(theirs, ours))
        return "the systemd-resolved on the system bus serves another network namespace";
    return std::nullopt;
}

// SetLinkDNS takes the link index and, for each server, its family and raw address bytes (4 or
// 16). Text that parses as neither family is skipped.
GVariant* serverList(unsigned index, const std::vector<std::string>& servers) {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(iay)"));
    for (const auto& server : servers) {
        unsigned char bytes[16];
        int family = AF_INET;
        size_t size = 4;
        if (::inet_pton(AF_INET, server.c_str(), bytes) != 1) {
            if (::inet_pton(AF_INET6, server.c_str(), bytes) != 1) continue;
            family = AF_INET6;
            size = 16;
        }
        g_variant_builder_add(&list, "(i@ay)", family,
                              g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes, size, sizeof(unsigned char)));
    }
    // Passing the builder to g_variant_new ends it, and its array becomes part of the result.
    return g_variant_new("(ia(iay))", static_cast<gint32>(index), &list);
}

GVariant* domainList(unsigned index, const std::vector<std::string>& domains) {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(sb)"));
    g_variant_builder_add(&list, "(sb)", ".", TRUE);  // "~.": every name goes to this link
    // The pushed domains go in with FALSE, so they become search domains beside the routing-only
    // "~.".
    for (const auto& domain : domains) g_variant_builder_add(&list, "(sb)", domain.c_str(), FALSE);
    return g_variant_new("(ia(sb))", static_cast<gint32>(index), &list);
}
}  // namespace

std::optional<std::string> ResolvedLink::apply(const std::string& interfaceName,
                                               const PushedNameServers::Settings& settings) {
    // With no servers nothing is set, so revert has nothing to undo.
    if (settings.servers.empty()) return "the server pushed no name server";
    const unsigned index = ::if_nametoindex(interfaceName.c_str());
    // if_nametoindex gives 0 when no interface has that name.
    if (index == 0) return "the tunnel's interface " + interfaceName + " is gone";
    std::string why;
    auto bus = systemBus(&why);
    if (!bus) return "systemd-resolved is not running (no system bus: " + why + ")";
    if (auto error = reachableResolved(bus.get())) return error;
    if (auto error = callResolved(bus.get(), "SetLinkDNS", serverList(index, settings.servers)))
        return "systemd-resolved refused the name servers (" + *error + ")";
    // The link is recorded only once resolved holds its servers.
    interface_ = interfaceName;
    index_ = index;
    auto error = callResolved(bus.get(), "SetLinkDomains", domainList(index, settings.domains));
    // SetLinkDefaultRoute is sent only when SetLinkDomains succeeded; either failure leads to the
    // revert below.
    if (!error)
        error = callResolved(bus.get(), "SetLinkDefaultRoute", g_variant_new("(ib)", static_cast<gint32>(index), TRUE));
    if (error) {
        // Servers without the routing would get only some names: all or nothing.
        callResolved(bus.get(), "RevertLink", g_variant_new("(i)", static_cast<gint32>(index)));
        // The link is already reverted, so a later revert does nothing.
        index_ = 0;
        return "systemd-resolved refused the tunnel's routing of names (" + *error + ")";
    }
    return std::nullopt;
}

void ResolvedLink::revert() {
    // Nothing was applied, or it has already been reverted.
    if (index_ == 0) return;
    const unsigned index = index_;
    // index_ is cleared before any call, so a revert runs at most once for each apply, even when
    // the bus cannot be reached.
    index_ = 0;
    // A link that went away took its settings with it, and its index may be another's by now.
    if (::if_nametoindex(interface_.c_str()) != index) return;
    std::string why;
    // Failure to connect or to revert is ignored; there is no caller to report it to.
    if (auto bus = systemBus(&why))
        callResolved(bus.get(), "RevertLink", g_variant_new("(i)", static_cast<gint32>(index)));
}

}  // namespace OpenVPN
