// corvel-vpn: the app.
#include <cstdlib>
#include <iostream>

#include "Shell/ApplicationMain.h"
#include "foundation/CommandLine.h"
#include "foundation/DataFile.h"
#include "foundation/InstanceLock.h"
#include "foundation/Paths.h"
#include "foundation/Signpost.h"

namespace {
// A display counts only when WAYLAND_DISPLAY or DISPLAY is set and not empty; either one is
// enough.
bool displayPresent() {
    for (const char* name : {"WAYLAND_DISPLAY", "DISPLAY"})
        if (const char* value = std::getenv(name); value && *value) return true;
    return false;
}
}  // namespace

int main(int argc, char** argv) {
    Signpost::mark("main");
    const CommandLine::Program program{
        "corvel-vpn", "[--headless]",
        "Runs Corvel VPN in a window on the desktop (X11 or Wayland) on its data root ($CORVEL_HOME, else\n"
        "$XDG_DATA_HOME/corvel-vpn, else ~/.local/share/corvel-vpn); corvel-ctl drives it through the control\n"
        "socket there.\n"
        "  --headless  run without a window, for drivers (also when no display is set)"};
    // The arguments after the program name; a help or version request ends the run with its own
    // status before any option is checked.
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (auto status = CommandLine::helpOrVersion(program, arguments)) return *status;
    bool headless = false;
    // Any argument other than --headless refuses the run; giving --headless more than once does no
    // harm.
    for (const auto& argument : arguments) {
        if (argument != "--headless") return CommandLine::refuse(program, "unknown option \"" + argument + "\"");
        headless = true;
    }
    Paths::restrictToOwner();
    // One app per data root, found out before anything of the launch runs.
    std::string problem;
    const auto lock = InstanceLock::acquire(Paths::dataRoot() / "corvel-vpn.lock", &problem);
    // With no lock, an empty problem means another instance holds the lock, and a non-empty one
    // means the lock could not be taken at all; either way the app exits with 1.
    if (!lock) {
        if (problem.empty())
            std::cerr << "corvel-vpn: already running on " << Paths::dataRoot().string() << "\n";
        else
            std::cerr << "corvel-vpn: cannot take the data root's lock: " << problem << "\n";
        return 1;
    }
    // Writes that a kill cut short leave temporary files; a running Kestrin keeps its own.
    DataFile::removeStaleTemporaries(Paths::dataRoot());
    // A window is used only when --headless was not given and a display is present; otherwise the
    // app runs headless.
    return applicationMain(!headless && displayPresent());
}
