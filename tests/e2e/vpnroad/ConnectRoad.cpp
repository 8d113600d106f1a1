// connect-road: the app's road to a tunnel as a process of its own, so a test
// can kill it mid-way. The connection controller runs under a live run loop
// on the environment's data root and stand-in, asks for the location given
// and prints "connected" once the proxy-engine tunnel is up, "failed" for each
// failConnected and "disconnected" when a tunnel that was up went down;
// SIGTERM disconnects and ends it.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <memory>
#include <thread>
#include <utility>

#include "Storage/UserDefaultsHelper.h"
#include "Utility/VPNManager/OpenVPNManager.h"
#include "foundation/DispatchQueue.h"
#include "foundation/LiveScheduler.h"
#include "foundation/Paths.h"
#include "networkextension/NEPreferencesStore.h"
#include "networkextension/NEVPNConnection.h"

namespace {
constexpr const char* kestrinBundle = "qalm.zuraruvov.team.Kestrin";

NEVPNStatus kestrinStatus() {
    for (const auto& record : NEPreferencesStore::loadAll().value_or(std::vector<NEPreferencesStore::Record>{}))
        if (record.protocolConfiguration && record.protocolConfiguration->providerBundleIdentifier == kestrinBundle)
            return NEVPNConnection::forConfiguration(record.identifier)->status();
    return NEVPNStatus::invalid;
}

void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// The tunnel was said to be up and not yet to be down.
bool saidUp = false;

void sayDownOnce() {
    if (std::exchange(saidUp, false)) say("disconnected");
}

void reportWhenDisconnected() {
    if (kestrinStatus() == NEVPNStatus::disconnected) return sayDownOnce();
    DispatchQueue::main().asyncAfter(0.05, reportWhenDisconnected);
}

void reportWhenConnected() {
    if (kestrinStatus() == NEVPNStatus::connected) {
        say("connected");
        saidUp = true;
        return reportWhenDisconnected();
    }
    DispatchQueue::main().asyncAfter(0.05, reportWhenConnected);
}

// Ends the loop once the tunnel has stopped, or after a while in any case.
// The end is said here too: the report's own look may come after the loop
// ended, and it once did on a busy machine.
void stopWhenDisconnected(LiveScheduler& scheduler, int looksLeft) {
    const auto status = kestrinStatus();
    if (status == NEVPNStatus::disconnected) sayDownOnce();
    if (looksLeft == 0 || status == NEVPNStatus::disconnected || status == NEVPNStatus::invalid) return scheduler.stop();
    DispatchQueue::main().asyncAfter(0.05, [&scheduler, looksLeft] { stopWhenDisconnected(scheduler, looksLeft - 1); });
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    Paths::restrictToOwner();
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    auto scheduler = std::make_shared<LiveScheduler>();
    Scheduler::install(scheduler);

    std::shared_ptr<OpenVPNManager> manager;
    DispatchQueue::main().async([&] {
        UserDefaultsHelper::shared().setServerId(argv[1]);
        manager = std::make_shared<OpenVPNManager>();
        manager->failConnected.subscribe([](bool) { say("failed"); });
        manager->requestConfig(0);
        reportWhenConnected();
    });
    std::thread waiter([&] {
        int received = 0;
        sigwait(&stop, &received);
        DispatchQueue::main().async([&] {
            manager->disconnect();
            DispatchQueue::main().asyncAfter(0.05, [&] { stopWhenDisconnected(*scheduler, 200); });
        });
    });
    scheduler->run();
    waiter.join();
    return 0;
}
