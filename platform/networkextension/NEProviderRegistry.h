#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "networkextension/NETunnelProviderHost.h"

// Which provider the system runs for a provider bundle identifier. The app's
// embedded extensions run as their own executables; a package that brings
// its own tunnel host sets it as the identifier's default; a test that must
// steer a tunnel registers a factory over whatever is there, and
// unregistering it brings that back.
class NEProviderRegistry {
public:
    using Factory = std::function<std::shared_ptr<NETunnelProviderHost>()>;

    static NEProviderRegistry& shared();

    void setDefaultProvider(const std::string& bundleIdentifier, Factory factory);
    void registerProvider(const std::string& bundleIdentifier, Factory factory);
    void unregisterProvider(const std::string& bundleIdentifier);
    // An extension executable that the system launches for bundleIdentifier.
    void registerExtension(const std::string& bundleIdentifier, const std::string& executableName);
    // A new host for the identifier, or none when nothing provides it.
    std::shared_ptr<NETunnelProviderHost> makeHost(const std::string& bundleIdentifier) const;

private:
    NEProviderRegistry();
    mutable std::mutex mutex_;
    std::map<std::string, Factory> factories_;
    std::map<std::string, Factory> defaults_;
    std::map<std::string, std::string> extensions_;
};
