/*
 * Starts dnsmasq inside a network namespace as a NamespaceProcess and counts the queries it logs
 * for a name. The constructor gives it an empty configuration, no upstream and no hosts file, and
 * one --address rule per answer. It counts as listening once its start message appears while it
 * still runs. queries() first looks up a fresh mark name and waits for that lookup in the log, so
 * every earlier query is in the output before any counting.
 */
#include "netns/NamespaceNameServer.h"

#include <vector>

#include "foundation/Subprocess.h"

NamespaceNameServer::NamespaceNameServer(const std::string& netns, const std::string& address,
                                         const std::map<std::string, std::string>& answers,
                                         const std::filesystem::path& log)
    : netns_(netns), address_(address) {
    const auto dnsmasq = Subprocess::systemProgram("dnsmasq");
    if (dnsmasq.empty()) return;
    std::vector<std::string> argv{
        dnsmasq,       "--keep-in-foreground", "--log-facility=-", "--log-queries",     "--conf-file=/dev/null",
        "--no-resolv", "--no-hosts",           "--pid-file",       "--bind-interfaces", "--listen-address=" + address};
    for (const auto& [name, answer] : answers) argv.push_back("--address=/" + name + "/" + answer);
    process_ = std::make_unique<NamespaceProcess>(netns, argv, log);
    // It says so once it listens; one that cannot bind ends first.
    listening_ = process_->waitForOutput("started, version", 10) && process_->running();
}

int NamespaceNameServer::queries(const std::string& name) {
    if (!process_) return 0;
    // Its log reaches us through a pipe: once the mark is in, so is every query before it.
    const std::string mark = "mark-" + std::to_string(++marks_) + ".corvel-lab.invalid";
    Subprocess::run({"ip", "netns", "exec", netns_, Subprocess::systemProgram("busybox"), "nslookup", mark, address_});
    if (!process_->waitForOutput("] " + mark + " from", 10)) return -1;
    const std::string text = output();
    int count = 0;
    for (size_t at = 0; (at = text.find("query[", at)) != std::string::npos; ++at) {
        const auto end = text.find('\n', at);
        const auto line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // The "] " before the name keeps a.example from matching a line for b.a.example.
        if (line.find("] " + name + " from") != std::string::npos) ++count;
    }
    return count;
}
