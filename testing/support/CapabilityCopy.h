#pragma once

#include <filesystem>
#include <string>

// A copy of one of our programs, with the programs and modules it finds
// beside it, in a folder that an unprivileged uid can reach, the program
// given file capabilities as the README tells a desktop user to
// (`setcap cap_net_admin+ep`). A process running it has AT_SECURE set.
class CapabilityCopy {
public:
    // Copies every regular file of from into folder (made, mode 0755), then
    // gives the copy of program the capabilities. ok() says whether all went.
    CapabilityCopy(const std::filesystem::path& from, const std::filesystem::path& folder, const std::string& program,
                   const std::string& capabilities);

    bool ok() const { return ok_; }
    std::filesystem::path program() const { return program_; }

private:
    std::filesystem::path program_;
    bool ok_ = false;
};
