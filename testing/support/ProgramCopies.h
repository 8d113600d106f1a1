#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>

// Copies of the build's programs side by side in a folder of their own, as a
// desktop user's installation: a program that looks for its companions
// beside itself (the app for kestrin and its modules) finds the copies. Each
// copy carries the file capabilities it is given (FileCapabilities) or none.
// Only the group the folder is made for reaches it, so a capability-holding
// copy serves no one else; the folder goes with this object, and one a
// crashed run left goes with the next.
class ProgramCopies {
public:
    // None, and why, where the folder cannot be made.
    static std::unique_ptr<ProgramCopies> make(gid_t group, std::string* why = nullptr);
    ~ProgramCopies();
    ProgramCopies(const ProgramCopies&) = delete;
    ProgramCopies& operator=(const ProgramCopies&) = delete;

    // source copied into the folder under its own name, with capabilities
    // in setcap's words ("cap_net_admin+ep") or none; empty, and why, when it
    // could not be.
    std::filesystem::path add(const std::filesystem::path& source, const std::string& capabilities = {},
                              std::string* why = nullptr);
    const std::filesystem::path& folder() const { return folder_; }

private:
    explicit ProgramCopies(std::filesystem::path folder) : folder_(std::move(folder)) {}

    std::filesystem::path folder_;
};
