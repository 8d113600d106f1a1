// corvel-vpn: the app.
#include <iostream>

#include "Shell/ApplicationMain.h"
#include "foundation/CommandLine.h"
#include "foundation/DataFile.h"
#include "foundation/InstanceLock.h"
#include "foundation/Paths.h"
#include "foundation/Signpost.h"

int main(int argc, char** argv) {
    Signpost::mark("main");
    const CommandLine::Program program{
        "corvel-vpn", "",
        "Runs Corvel VPN without a window on its data root ($CORVEL_HOME, else $XDG_DATA_HOME/corvel-vpn,\n"
        "else ~/.local/share/corvel-vpn); corvel-ctl drives it through the control socket there."};
    if (auto status = CommandLine::answerWithoutArguments(program, argc, argv)) return *status;
    Paths::restrictToOwner();
    // One app per data root, found out before anything of the launch runs.
    const auto lock = InstanceLock::acquire(Paths::dataRoot() / "corvel-vpn.lock");
    if (!lock) {
        std::cerr << "corvel-vpn: already running on " << Paths::dataRoot().string() << "\n";
        return 1;
    }
    // Writes that a kill cut short leave temporary files; a running Kestrin keeps its own.
    DataFile::removeStaleTemporaries(Paths::dataRoot());
    return applicationMain(argc, argv);
}
