/*
 * Prepares the session in three steps, stopping at the first that fails and returning none with
 * its reason in why. Inside the sandbox it mounts a fresh tmpfs on /dev/net and makes a tun node
 * there that every user may open. It then starts the user's bus and keyring with folder as home,
 * folder/runtime as runtime folder and folder/runtime/bus as the bus. The destructor stops the bus
 * before it removes the folder.
 */
#include "netns/DesktopSession.h"

std::unique_ptr<DesktopSession> DesktopSession::make(const ResolvedSandbox& sandbox, const std::filesystem::path& folder,
                                                     std::string* why) {
    auto failed = [why](std::string text) {
        if (why) *why = std::move(text);
        return nullptr;
    };
    std::unique_ptr<DesktopSession> session(new DesktopSession(folder));
    // The mount must come first, since the node is made inside it.
    for (const auto& step : std::vector<std::vector<std::string>>{
             {"mount", "-t", "tmpfs", "-o", "mode=0755", "tmpfs", "/dev/net"},
             {"mknod", "-m", "0666", "/dev/net/tun", "c", "10", "200"}}) {
        const auto done = sandbox.run(step);
        if (!done.succeeded()) return failed(step.front() + " " + step.back() + " in the sandbox failed: " + done.output);
    }
    session->bus_ = std::make_unique<UserSessionBus>(folder, folder / "runtime", folder / "runtime" / "bus");
    if (!session->bus_->ready()) return failed("the user's session bus and keyring did not come up: " + session->bus_->output());
    return session;
}

DesktopSession::~DesktopSession() {
    // The bus is stopped while its folder still exists. A failing remove is ignored, since a
    // destructor has no way to report it.
    bus_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}
