#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "support/ScratchFolder.h"

// Copies of our programs for UnprivilegedUser to run, some holding file
// capabilities as the README has a desktop user give them; the build's own
// binaries stay as they are. Programs that hold capabilities must not be
// left where anyone on a shared machine may run them: the copies live in a
// folder of their own under /tmp, the user's with mode 0700, each file the
// user's with mode 0500, and go with this object. A run killed before then
// leaves its folder, named after its process: the next copy made removes
// the folders whose process is gone.
class CapabilityCopy {
public:
    // from: one program, or a folder whose regular files are all copied (a
    // program with what it loads from beside it). capabilities: what a copy
    // holds, by file name, in setcap's words ("cap_net_admin+ep"); none for
    // a name left out or given "".
    CapabilityCopy(const std::filesystem::path& from, const std::map<std::string, std::string>& capabilities);
    CapabilityCopy(const CapabilityCopy&) = delete;
    CapabilityCopy& operator=(const CapabilityCopy&) = delete;

    // Why the copies could not all be made; empty when they were.
    const std::string& failure() const { return failure_; }
    // The copy of the file named name.
    std::filesystem::path operator/(const std::string& name) const { return folder_.path() / name; }

    // The prefix of the folders' names in /tmp.
    static constexpr const char* prefix = "corvel-capabilities-";

private:
    ScratchFolder folder_;
    std::string failure_;
};
