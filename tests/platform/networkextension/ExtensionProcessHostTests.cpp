#include <algorithm>
#include <atomic>
#include <memory>

#include <gtest/gtest.h>

#include "networkextension/ExtensionProcessHost.h"
#include "support/InheritedDescriptor.h"
#include "support/TestEnvironment.h"

namespace {
class ExtensionProcessHostTest : public CorvelTest {};

// Kestrin runs as long as the tunnel, with the privilege to change the
// network: it inherits no connection or file of the app's.
TEST_F(ExtensionProcessHostTest, TheExtensionInheritsNothingOfTheApps) {
    const InheritedDescriptor leak(env.root() / "lister", env.root() / "descriptors.txt");
    auto host = std::make_shared<ExtensionProcessHost>(leak.program());
    auto stopped = std::make_shared<std::atomic<bool>>(false);
    NETunnelProviderHost::Events events{[] {}, [stopped](std::optional<NEVPNError>) { *stopped = true; }, nullptr, nullptr};
    host->start(NETunnelProviderProtocol{}, {}, events);
    // It ends without calling back, which the host reports.
    ASSERT_TRUE(env.scheduler().waitUntil([&] { return stopped->load(); }, 20));
    EXPECT_TRUE(leak.notHeld());
}
}  // namespace
