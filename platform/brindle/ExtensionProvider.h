#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "brindle/BoxService.h"
#include "brindle/CommandServer.h"
#include "brindle/ExtensionPlatformInterface.h"
#include "networkextension/NEPacketTunnelProvider.h"

// The framework's packet-tunnel provider: runs the engine on the profile that
// SharedPreferences selects, read from the shared directory. The tunnel is
// started once the engine carries traffic; a profile that cannot be read or
// run, or an engine that fails or ends, ends the tunnel with a fatal message.
class ExtensionProvider : public NEPacketTunnelProvider {
public:
    ExtensionProvider();
    ~ExtensionProvider() override;

    std::optional<std::string> username;

    void startTunnel(const PropertyDictionary& options, StartCompletion completionHandler) override;
    void stopTunnel(NEProviderStopReason reason, std::function<void()> completionHandler) override;

    void writeMessage(const std::string& message);
    void writeError(const std::string& message);
    // Writes the error and ends the tunnel with it.
    void writeFatalError(const std::string& message);
    // Restarts the engine on the selected profile as it is now.
    void reloadService();

private:
    // Starts the engine on the selected profile; completion gets the reason it
    // could not, or none once it runs. Completion runs on the main queue.
    void startService(std::function<void(std::optional<std::string>)> completion);
    void stopService();

    std::shared_ptr<CommandServer> commandServer;
    std::shared_ptr<BoxService> boxService;
    bool systemProxyAvailable = false;
    bool systemProxyEnabled = false;
    std::shared_ptr<ExtensionPlatformInterface> platformInterface;
};
