#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "netns/NamespaceProcess.h"

// A name server inside a named network namespace: dnsmasq (Debian's
// dnsmasq-base, which installs no service) on one address of it, port 53,
// answering the given names with the given IPv4 addresses and nothing else
// (no upstream, no hosts file). It logs every query it gets, which counts
// them; busybox's nslookup marks how far the log has come. It goes with this
// object.
class NamespaceNameServer {
public:
    NamespaceNameServer(const std::string& netns, const std::string& address,
                        const std::map<std::string, std::string>& answers, const std::filesystem::path& log);

    bool listening() const { return listening_; }
    // The queries for name it got so far, of any type: all that came before
    // the call, as it answers in order and a query of its own is sent first
    // (-1 when that one never came).
    int queries(const std::string& name);
    std::string output() const { return process_ ? process_->output() : std::string(); }

private:
    std::string netns_;
    std::string address_;
    std::unique_ptr<NamespaceProcess> process_;
    bool listening_ = false;
    int marks_ = 0;
};
