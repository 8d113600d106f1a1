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
    InheritedDescriptor leak;
    const auto program = env.root() / "lister";
    const auto list = env.root() / "descriptors.txt";
    InheritedDescriptor::writeLister(program, list);
    auto host = std::make_shared<ExtensionProcessHost>(program);
    auto stopped = std::make_shared<std::atomic<bool>>(false);
    NETunnelProviderHost::Events events{[] {}, [stopped](std::optional<NEVPNError>) { *stopped = true; }, nullptr, nullptr};
    host->start(NETunnelProviderProtocol{}, {}, events);
    // It ends without calling back, which the host reports.
    ASSERT_TRUE(env.scheduler().waitUntil([&] { return stopped->load(); }, 20));
    const auto held = InheritedDescriptor::listed(list);
    ASSERT_FALSE(held.empty());
    EXPECT_EQ(std::count(held.begin(), held.end(), leak.name()), 0) << testing::PrintToString(held);
}
}  // namespace
