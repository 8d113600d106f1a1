#include "support/CapabilityCopy.h"

#include "foundation/Subprocess.h"

namespace fs = std::filesystem;

CapabilityCopy::CapabilityCopy(const fs::path& from, const fs::path& folder, const std::string& program,
                               const std::string& capabilities)
    : program_(folder / program) {
    std::error_code error;
    fs::create_directories(folder, error);
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec,
                    error);
    for (const auto& entry : fs::directory_iterator(from, error))
        if (entry.is_regular_file()) fs::copy_file(entry.path(), folder / entry.path().filename(), fs::copy_options::overwrite_existing, error);
    if (error) return;
    ok_ = Subprocess::run({"setcap", capabilities, program_.string()}).succeeded();
}
