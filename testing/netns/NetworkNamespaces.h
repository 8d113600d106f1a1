#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Subprocess.h"

// Two network namespaces made for one run, a client and a server, joined by
// a veth on 198.51.100.0/24 (client .2, server .1), loopback up in both.
// Names are unique (this process's id and start time, and a random part), so
// runs side by side never meet. They are deleted with this object, together
// with whatever still runs inside them, and the next run of the harness
// deletes what a crashed one left. The root namespace is never touched: the
// veth is made inside the client namespace with its peer in the server's.
class NetworkNamespaces {
public:
    enum class Side { client, server };
    static constexpr const char* clientAddress = "198.51.100.2";
    static constexpr const char* serverAddress = "198.51.100.1";
    static constexpr const char* namePrefix = "corvel-ns-";

    // None, and why in *reason, where namespaces cannot be made here.
    static std::unique_ptr<NetworkNamespaces> make(std::string* reason = nullptr);
    ~NetworkNamespaces();
    NetworkNamespaces(const NetworkNamespaces&) = delete;
    NetworkNamespaces& operator=(const NetworkNamespaces&) = delete;

    const std::string& name(Side side) const { return side == Side::client ? client_ : server_; }
    // argv run to its end inside the namespace (`ip netns exec`); argv[0] is a
    // system program's name or an absolute path.
    Subprocess::Result run(Side side, const std::vector<std::string>& argv, const std::string& input = {}) const;
    // Another address ("198.51.100.3/24") on the side's end of the veth.
    bool addAddress(Side side, const std::string& cidr) const;
    // Runs work on a thread of its own inside the namespace; false (work not
    // run) when the thread could not enter it.
    bool inside(Side side, const std::function<void()>& work) const;
    // The processes that run inside the namespace.
    std::vector<pid_t> processes(Side side) const;
    // The packets the first nftables counter in `nft list <listed>` has
    // counted in the namespace; -1 when there is none.
    long countedPackets(Side side, const std::vector<std::string>& listed) const;

    // Deletes the namespaces of runs whose process is gone, after killing what
    // still runs in them.
    static void removeLeftovers();

private:
    NetworkNamespaces(std::string client, std::string server);
    static void remove(const std::string& name);

    std::string client_;
    std::string server_;
};
