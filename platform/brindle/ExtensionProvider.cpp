#include "brindle/ExtensionProvider.h"

#include <iostream>

#include "brindle/ProfileManager.h"
#include "brindle/SharedPreferences.h"

ExtensionProvider::ExtensionProvider() = default;

ExtensionProvider::~ExtensionProvider() { stopService(); }

void ExtensionProvider::startTunnel(const PropertyDictionary&, StartCompletion completionHandler) {
    username = protocolConfiguration().username;
    if (auto failure = startService()) {
        writeFatalError(*failure);
        return;
    }
    completionHandler(std::nullopt);
}

void ExtensionProvider::stopTunnel(NEProviderStopReason, std::function<void()> completionHandler) {
    stopService();
    completionHandler();
}

void ExtensionProvider::writeMessage(const std::string& message) { std::cerr << message << std::endl; }

void ExtensionProvider::writeError(const std::string& message) { std::cerr << message << std::endl; }

void ExtensionProvider::writeFatalError(const std::string& message) {
    writeError(message);
    cancelTunnelWithError(NEVPNError{NEVPNError::Code::providerFailed, message});
}

void ExtensionProvider::reloadService() {
    stopService();
    if (auto failure = startService()) writeFatalError(*failure);
}

std::optional<std::string> ExtensionProvider::startService() {
    const auto id = SharedPreferences::selectedProfileID();
    auto found = ProfileManager::get(id);
    if (auto* error = std::get_if<BrindleError>(&found)) return "(packet-tunnel) error: " + error->localizedDescription;
    const auto& profile = std::get<std::optional<Profile>>(found);
    if (!profile) return std::string("(packet-tunnel) error: missing default profile");
    auto content = profile->read();
    if (!content) return "(packet-tunnel) error: read config file " + profile->path;
    if (auto problem = Profile::check(*content))
        return "(packet-tunnel) error: invalid config: " + problem->localizedDescription;

    platformInterface = std::make_shared<ExtensionPlatformInterface>(*this);
    commandServer = std::make_shared<CommandServer>();
    commandServer->start();
    boxService = std::make_shared<BoxService>(*content);
    boxService->start();
    platformInterface->writeLog("(packet-tunnel) started profile " + profile->name);
    return std::nullopt;
}

void ExtensionProvider::stopService() {
    if (boxService) {
        boxService->close();
        boxService.reset();
    }
    if (commandServer) {
        commandServer->close();
        commandServer.reset();
    }
    platformInterface.reset();
}
