#include "openvpn/TunnelSimulation.h"

#include <fcntl.h>

#include "foundation/DataFile.h"
#include "foundation/Date.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "networkextension/NEProviderRegistry.h"
#include "openvpn/ProviderConfiguration.h"
#include "openvpn/VPNManager.h"

namespace OpenVPN {
namespace {
// Shared by every instance; a change affects only start() calls made after it.
std::atomic<double> delaySeconds{1.0};
}  // namespace

TunnelSimulation::Registration::Registration() {
    // Each request gets a new instance as a shared_ptr, which start() relies on for
    // shared_from_this.
    NEProviderRegistry::shared().registerProvider(VPNManager::tunnelBundleIdentifier,
                                                  [] { return std::make_shared<TunnelSimulation>(); });
}

TunnelSimulation::Registration::~Registration() {
    NEProviderRegistry::shared().unregisterProvider(VPNManager::tunnelBundleIdentifier);
}

void TunnelSimulation::setConnectDelay(double seconds) { delaySeconds = seconds; }
double TunnelSimulation::connectDelay() { return delaySeconds; }

void TunnelSimulation::start(const NETunnelProviderProtocol& protocol, const PropertyDictionary&, Events events) {
    auto configuration = ProviderConfiguration::fromProviderConfiguration(protocol.providerConfiguration);
    if (!configuration) {
        events.stopped(NEVPNError{NEVPNError::Code::providerFailed, "The OpenVPN configuration could not be parsed."});
        return;
    }
    {
        std::lock_guard lock(mutex_);
        // Stored under the lock because the delayed callback and stop() read them from other
        // threads.
        events_ = events;
        if (configuration->shouldDebug && !configuration->appGroup.empty()) {
            const auto name = configuration->debugLogFileName();
            logFile_ = DataFile::open(Paths::appGroup(configuration->appGroup) / name, O_WRONLY | O_CREAT | O_APPEND);
            // The log's file name is recorded in the shared defaults, so a reader finds the log
            // inside the app group's container.
            UserDefaults(ProviderConfiguration::sharedDefaultsFile(configuration->appGroup))
                .set(ProviderConfiguration::debugLogPathKey, name);
        }
    }
    const auto remotes = configuration->configuration.remotes();
    log("Starting tunnel to " + (remotes.empty() ? std::string("?") : remotes.front().host));

    // A weak pointer, so a pending callback neither keeps the tunnel alive nor runs after it is
    // gone.
    std::weak_ptr<TunnelSimulation> weak = shared_from_this();
    DispatchQueue::main().asyncAfter(connectDelay(), [weak] {
        auto self = weak.lock();
        if (!self) return;
        Events events;
        {
            std::lock_guard lock(self->mutex_);
            if (self->ended_) return;
            events = self->events_;
        }
        self->log("Connected");
        // Called outside the lock, so a handler that calls stop() does not deadlock on the mutex.
        events.connected();
    });
}

void TunnelSimulation::stop() {
    Events events;
    {
        std::lock_guard lock(mutex_);
        if (ended_) return;
        ended_ = true;
        // ended_ makes stop() act once; a second call does nothing.
        events = events_;
    }
    log("Disconnected");
    // stopped may be empty if stop() comes before start() stored events; nullopt reports an end
    // without an error.
    if (events.stopped) events.stopped(std::nullopt);
}

// Takes the mutex itself, so callers must not hold it.
void TunnelSimulation::log(const std::string& line) {
    std::lock_guard lock(mutex_);
    if (!logFile_) return;
    DataFile::writeAll(logFile_.get(), Date::now().description() + " " + line + "\n");
}

}  // namespace OpenVPN
