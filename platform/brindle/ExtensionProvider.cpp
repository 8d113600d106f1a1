/*
 * Runs the engine as the packet tunnel. Both startTunnel and reloadService go through
 * startService, which reads the selected profile from the store and checks its text. It then
 * creates the log bridge, a command server and a BoxService, and starts the service. The service's
 * events are moved onto the main queue and dropped unless that service is still the current one,
 * so a service that was replaced or stopped cannot report into its successor. stopService closes
 * and drops these members; it runs on stop, on reload and on destruction.
 */
#include "brindle/ExtensionProvider.h"

#include <iostream>

#include "brindle/ProfileManager.h"
#include "brindle/SharedPreferences.h"
#include "foundation/DispatchQueue.h"

ExtensionProvider::ExtensionProvider() = default;

ExtensionProvider::~ExtensionProvider() { stopService(); }

void ExtensionProvider::startTunnel(const PropertyDictionary&, StartCompletion completionHandler) {
    username = protocolConfiguration().username;
    startService([this, completionHandler](std::optional<std::string> failure) {
        if (failure) {
            // On failure the tunnel is cancelled with the message instead of being completed.
            writeFatalError(*failure);
            return;
        }
        completionHandler(std::nullopt);
    });
}

void ExtensionProvider::stopTunnel(NEProviderStopReason, std::function<void()> completionHandler) {
    // The service is torn down before the system is told that the tunnel stopped.
    stopService();
    completionHandler();
}

void ExtensionProvider::writeMessage(const std::string& message) { std::cerr << message << std::endl; }

void ExtensionProvider::writeError(const std::string& message) { std::cerr << message << std::endl; }

void ExtensionProvider::writeFatalError(const std::string& message) {
    writeError(message);
    // Cancelling with providerFailed carries the message as the tunnel's error.
    cancelTunnelWithError(NEVPNError{NEVPNError::Code::providerFailed, message});
}

void ExtensionProvider::reloadService() {
    // Stopping first closes the old service and clears it, so it is no longer current when the new
    // one starts.
    stopService();
    startService([this](std::optional<std::string> failure) {
        if (failure) writeFatalError(*failure);
    });
}

void ExtensionProvider::startService(std::function<void(std::optional<std::string>)> completion) {
    const auto id = SharedPreferences::selectedProfileID();
    auto found = ProfileManager::get(id);
    // Each failed step reports a prefixed reason and returns before any member is set.
    if (auto* error = std::get_if<BrindleError>(&found)) return completion("(packet-tunnel) error: " + error->localizedDescription);
    const auto& profile = std::get<std::optional<Profile>>(found);
    if (!profile) return completion(std::string("(packet-tunnel) error: missing default profile"));
    auto content = profile->read();
    if (!content) return completion("(packet-tunnel) error: read config file " + profile->path);
    if (auto problem = Profile::check(*content))
        return completion("(packet-tunnel) error: invalid config: " + problem->localizedDescription);

    platformInterface = std::make_shared<ExtensionPlatformInterface>(*this);
    commandServer = std::make_shared<CommandServer>();
    commandServer->start();
    // The service gets the profile's text and whether the protocol configuration includes all
    // networks.
    auto service = std::make_shared<BoxService>(*content, BoxService::Options{protocolConfiguration().includeAllNetworks});
    boxService = service;
    // The service's events come from its own thread; they count only while
    // it is still this provider's service (stopService drops it on this queue).
    std::weak_ptr<BoxService> weak = service;
    // onMain captures only a weak pointer, so a queued event does not keep a closed service alive.
    auto onMain = [this, weak](std::function<void()> work) {
        DispatchQueue::main().async([this, weak, work] {
            if (auto current = weak.lock(); current && current == boxService) work();
        });
    };
    // The name is copied now because profile is a local that is gone by the time the started event
    // arrives.
    const std::string name = profile->name;
    service->start(BoxService::Events{
        [onMain, this](const std::string& line) {
            onMain([this, line] {
                if (platformInterface) platformInterface->writeLog(line);
            });
        },
        [onMain, this, completion, name](std::optional<std::string> failure) {
            onMain([this, completion, failure, name] {
                // A successful start is logged before the completion runs, so the log shows the
                // start first.
                if (!failure && platformInterface) platformInterface->writeLog("(packet-tunnel) started profile " + name);
                completion(failure ? std::optional<std::string>("(packet-tunnel) error: " + *failure)
                                   : std::optional<std::string>());
            });
        },
        [onMain, this](const std::string& reason) {
            // The third event, which carries a reason, ends the tunnel with that reason.
            onMain([this, reason] { writeFatalError("(packet-tunnel) error: " + reason); });
        }});
}

void ExtensionProvider::stopService() {
    // Each member is closed before it is dropped, and only when present, so a second call, or a
    // call before any start, does nothing more.
    if (boxService) {
        boxService->close();
        boxService.reset();
    }
    if (commandServer) {
        commandServer->close();
        commandServer.reset();
    }
    // With platformInterface null, the log and start handlers skip writing.
    platformInterface.reset();
}
