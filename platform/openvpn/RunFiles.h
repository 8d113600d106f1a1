#pragma once

#include <filesystem>
#include <string>

namespace OpenVPN {

// The files one run of openvpn keeps in the app group's folder, named after
// the app's process (ovpn-<app pid>-<random>): the configuration, until
// openvpn has read it, the management socket, and the pid file (openvpn's
// process id and start time). openvpn is handed them in the walked folder it
// inherits as descriptor 3.
class RunFiles {
public:
    // New names for a run of this process.
    RunFiles();

    std::string configuration() const { return stem_ + ".conf"; }
    std::string socket() const { return stem_ + ".sock"; }
    std::string pid() const { return stem_ + ".pid"; }
    // Where openvpn finds name: in the folder it inherits as descriptor 3,
    // never through a link put on the folder's path after the walk.
    static std::string inherited(const std::string& name);

    // Removes from folder the files of runs whose process is gone, and ends
    // an openvpn such a run left running: only one whose command line names
    // that run's files in this very folder, signalled through a pidfd, so
    // that no other process is hit, whatever a planted pid file says.
    static void removeLeftovers(const std::filesystem::path& folder);

private:
    std::string stem_;
};

}  // namespace OpenVPN
