/*
 * Maps bundle identifiers to host makers in three tables under one mutex: test factories, package
 * defaults and extension executables. makeHost consults them in that order, so a registered
 * factory hides a default, which hides an extension; an extension entry yields a new
 * ExtensionProcessHost for its located executable.
 */
#include "networkextension/NEProviderRegistry.h"

#include "networkextension/ExtensionProcessHost.h"

NEProviderRegistry& NEProviderRegistry::shared() {
    // A function-local static, built once on first call; the language makes that initialisation
    // thread-safe.
    static NEProviderRegistry registry;
    return registry;
}

// The packet-tunnel extension shipped with the app.
NEProviderRegistry::NEProviderRegistry() { extensions_["qalm.zuraruvov.team.Kestrin"] = "kestrin"; }

void NEProviderRegistry::setDefaultProvider(const std::string& bundleIdentifier, Factory factory) {
    std::lock_guard lock(mutex_);
    defaults_[bundleIdentifier] = std::move(factory);
}

void NEProviderRegistry::registerProvider(const std::string& bundleIdentifier, Factory factory) {
    std::lock_guard lock(mutex_);
    factories_[bundleIdentifier] = std::move(factory);
}

void NEProviderRegistry::unregisterProvider(const std::string& bundleIdentifier) {
    std::lock_guard lock(mutex_);
    factories_.erase(bundleIdentifier);
}

void NEProviderRegistry::registerExtension(const std::string& bundleIdentifier, const std::string& executableName) {
    std::lock_guard lock(mutex_);
    extensions_[bundleIdentifier] = executableName;
}

std::shared_ptr<NETunnelProviderHost> NEProviderRegistry::makeHost(const std::string& bundleIdentifier) const {
    std::lock_guard lock(mutex_);
    // Factories run while the lock is held, so a factory must not call back into the registry.
    if (auto found = factories_.find(bundleIdentifier); found != factories_.end()) return found->second();
    if (auto found = defaults_.find(bundleIdentifier); found != defaults_.end()) return found->second();
    if (auto found = extensions_.find(bundleIdentifier); found != extensions_.end())
        return std::make_shared<ExtensionProcessHost>(ExtensionProcessHost::locate(found->second));
    return nullptr;
}
