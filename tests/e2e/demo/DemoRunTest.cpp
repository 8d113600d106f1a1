/*
 * Runs the demo script end to end with this build's binaries and checks what it leaves behind. The
 * demo must exit with status 0, and its log must show a stored push, the tunnel lab, a connect and
 * disconnect for each of two tunnel kinds with the answer from the host behind each server, and
 * the picture folder's name. Each of 24 expected PNGs must then be present, upright, not blank and
 * of one shared size.
 */
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "netns/OpenVPNLab.h"
#include "netns/VLESSLab.h"
#include "render/RenderedImage.h"
#include "support/TestEnvironment.h"

namespace {
// Runs the demo into folder with this build's binaries; its exit status.
int runDemo(const std::filesystem::path& folder, const std::filesystem::path& log) {
    // The binary folder and the script path are compile-time string literals joined into one shell
    // line; the demo's output and errors both go to log.
    std::string command = "CORVEL_DEMO_BIN='" CORVEL_DEMO_BIN_DIR "' '" CORVEL_DEMO_SCRIPT "' '" + folder.string() + "' >'" +
                          log.string() + "' 2>&1";
    int raw = std::system(command.c_str());
    // std::system returns a wait status; a demo killed by a signal counts as -1, never 0.
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

std::string fileText(const std::filesystem::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A picture of a whole screen shows more than one colour.
size_t distinctColours(const RenderedImage& image) {
    std::set<uint32_t> colours;
    // Only every eighth pixel in each direction is sampled: a 1080 by 1920 image gives 135 times
    // 240, which is 32400 samples.
    for (int y = 0; y < image.height(); y += 8)
        for (int x = 0; x < image.width(); x += 8) {
            auto p = image.pixel(x, y);
            // Red, green, blue and alpha are packed into one 32-bit key, so pixels that differ in
            // any channel count as different colours.
            colours.insert(uint32_t(p.red) << 24 | uint32_t(p.green) << 16 | uint32_t(p.blue) << 8 | p.alpha);
        }
    return colours.size();
}
}  // namespace

class DemoRunTest : public CorvelTest {};

TEST_F(DemoRunTest, WalksTheFirstStartAndLeavesAPictureOfEachScreen) {
    auto folder = env.root() / "pictures";
    auto log = env.root() / "demo.log";
    // The log's text goes with a failure, so a broken demo shows why.
    ASSERT_EQ(runDemo(folder, log), 0) << fileText(log);

    auto output = fileText(log);
    EXPECT_NE(output.find("Push \"change_server_domen\" is accepted and stored ... ok"), std::string::npos) << output;
    // The connect road for both tunnel kinds; each step also waits for kestrin to be gone after the disconnect.
    EXPECT_NE(output.find("Network namespaces with a real OpenVPN server and a VLESS server (corvel-tunnel-lab) ... ok"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("Connect and disconnect: OpenVPN location Frankfurt ... ok"), std::string::npos) << output;
    // What the host behind the VPN server answered, through the tunnel alone.
    EXPECT_NE(output.find(std::string("answered: \"") + OpenVPNLab::insideAnswer + "\""), std::string::npos) << output;
    EXPECT_NE(output.find("Connect and disconnect: VLESS location Amsterdam ... ok"), std::string::npos) << output;
    // What the host behind the VLESS server answered, through the engine alone.
    EXPECT_NE(output.find(std::string("answered: \"") + VLESSLab::insideAnswer + "\""), std::string::npos) << output;
    EXPECT_NE(output.find(folder.string()), std::string::npos) << "the demo names its picture folder\n" << output;

    std::set<std::pair<int, int>> sizes;
    for (const char* name : {"01-splash.png", "02-privacy.png", "03-onboarding-1.png", "03-onboarding-2.png", "03-onboarding-3.png",
                             "04-home.png", "05-settings.png", "06-locations-openvpn.png", "06-main-openvpn.png",
                             "06-main-connected-openvpn.png", "07-locations-vless.png", "07-main-vless.png",
                             "07-main-connected-vless.png", "10-sign-in.png", "11-code-entry.png", "12-account.png",
                             "13-settings-application.png", "14-settings-theme-dark.png", "15-settings-proxy-checked.png",
                             "16-settings-fa.png", "17-support-ticket.png", "18-support-ticket-sent.png", "19-about.png",
                             "20-share-sheet.png"}) {
        SCOPED_TRACE(name);
        auto image = RenderedImage::readPNG(folder / name);
        ASSERT_TRUE(image) << "missing or not a PNG";
        EXPECT_GT(image->height(), image->width()) << "a phone screen stands upright";
        EXPECT_GT(distinctColours(*image), 2u) << "a blank screen";
        // Each distinct width and height pair is kept once; the check after the loop allows only
        // one.
        sizes.emplace(image->width(), image->height());
    }
    EXPECT_EQ(sizes.size(), 1u) << "every picture shows the whole window";
}
