#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/FileDescriptor.h"

// A device on a home network that answers for its own name by the LAN's
// multicast name protocols, as a printer or a NAS does: inside a named
// network namespace, on one link, it listens for LLMNR (UDP 5355 at
// 224.0.0.252 and ff02::1:3) and mDNS (UDP 5353 at 224.0.0.251 and ff02::fb),
// answers A queries for its names with their IPv4 addresses (LLMNR straight
// back; mDNS to the group, or straight back to a one-shot query from another
// port), answers other queries for them with no record, and counts every query
// it hears. It answers on a thread of its own until this object goes.
class MulticastNameResponder {
public:
    static constexpr int llmnrPort = 5355;
    static constexpr int mdnsPort = 5353;
    static constexpr const char* llmnrGroup4 = "224.0.0.252";
    static constexpr const char* llmnrGroup6 = "ff02::1:3";
    static constexpr const char* mdnsGroup4 = "224.0.0.251";
    static constexpr const char* mdnsGroup6 = "ff02::fb";

    // answers: names ("printer", "printer.local") and their IPv4 addresses.
    MulticastNameResponder(const std::string& netns, const std::string& link,
                           std::map<std::string, std::string> answers);
    ~MulticastNameResponder();
    MulticastNameResponder(const MulticastNameResponder&) = delete;
    MulticastNameResponder& operator=(const MulticastNameResponder&) = delete;

    // "" once it listens on both protocols and families, else why not.
    const std::string& failure() const { return failure_; }
    // The queries for name (any type, either protocol and family) heard up
    // to the call: what waited in its sockets is read first.
    int queries(const std::string& name);

    // Waits (real time, up to seconds) until link in netns has an IPv6
    // link-local address past duplicate address detection, which an IPv6
    // multicast query or answer leaves from.
    static bool linkLocalReady(const std::string& netns, const std::string& link, double seconds = 10);

private:
    void wake();
    void serve();
    void answer(int fd, int port);

    std::map<std::string, std::string> answers_;
    std::string failure_;
    std::vector<std::pair<FileDescriptor, int>> sockets_;  // with their ports
    unsigned index_ = 0;                                   // the link's
    FileDescriptor wake_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, int> heard_;
    unsigned long long asked_ = 0;  // reads asked for, and done
    unsigned long long read_ = 0;
    bool stopping_ = false;
};
