// The log level openvpn runs at: from 5 on it logs every packet, at 7 the
// data channel's keys, into the debug log a support ticket attaches; 4 is
// the most a configuration gets.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "TunnelHostLabTest.h"

namespace {
class TunnelHostVerbosityTest : public TunnelHostLabTest {};

TEST_F(TunnelHostVerbosityTest, AConfigurationAskingForVerb9RunsOpenVPNAtVerb4) {
    start(false, lab->profile().clientConfiguration() + "verb 9\n");
    ASSERT_TRUE(connects()) << log();
    std::string commandLine = readText("/proc/" + std::to_string(host->openVPNProcess()) + "/cmdline");
    std::replace(commandLine.begin(), commandLine.end(), '\0', ' ');
    EXPECT_NE(commandLine.find(" --verb 4 "), std::string::npos) << commandLine;
    EXPECT_EQ(commandLine.find(" --verb 9"), std::string::npos) << commandLine;
}
}  // namespace
