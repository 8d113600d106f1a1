#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "netns/NamespaceProcess.h"
#include "netns/NetworkNamespaces.h"

// systemd-resolved as a desktop runs it, for the client namespace of a lab:
// the Debian package unpacked by scripts/setup (never installed, which would
// take over the machine's resolver), run with a system bus of its own in a
// private mount namespace: a tmpfs on /run, copies of /etc/passwd and
// /etc/group with its user, its D-Bus policy and a resolv.conf naming its stub
// (127.0.0.53) mounted over the machine's. Programs that run inside (the app,
// getent, resolvectl) enter that mount namespace after the network one; the
// machine's own files are never touched. Everything ends with this object.
class ResolvedSandbox {
public:
    static constexpr const char* stubAddress = "127.0.0.53";
    static constexpr const char* lanInterface = "veth0";

    // The unpacked package for the machine's systemd version.
    static std::filesystem::path packageFolder();
    // folder: a private folder for its files and logs. None, and why, when it cannot run here.
    static std::unique_ptr<ResolvedSandbox> make(const NetworkNamespaces& namespaces,
                                                 const std::filesystem::path& folder, std::string* why = nullptr);
    ~ResolvedSandbox();
    ResolvedSandbox(const ResolvedSandbox&) = delete;
    ResolvedSandbox& operator=(const ResolvedSandbox&) = delete;

    // What runs a program inside, once in the client namespace: nsenter into the mount namespace.
    std::vector<std::string> enter() const;
    // argv (a system program's name or an absolute path first) run to its end inside.
    Subprocess::Result run(const std::vector<std::string>& argv) const;
    // The package's resolvectl inside.
    Subprocess::Result resolvectl(const std::vector<std::string>& arguments) const;
    // Gives the LAN link its name server, as a desktop's network manager does.
    bool useLanResolver(const std::string& address) const;
    std::string log() const;
    // The sandbox's system bus as this process reaches it from outside (through /proc).
    std::string busAddress() const;

private:
    explicit ResolvedSandbox(const NetworkNamespaces& namespaces) : namespaces_(namespaces) {}
    bool start(const std::filesystem::path& folder, std::string* why);

    const NetworkNamespaces& namespaces_;
    std::unique_ptr<NamespaceProcess> holder_;
    std::unique_ptr<NamespaceProcess> bus_;
    std::unique_ptr<NamespaceProcess> resolved_;
};
