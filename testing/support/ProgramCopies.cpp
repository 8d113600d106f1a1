/*
 * Makes a root-owned folder in the temporary directory that only one group may read and search,
 * copies programs into it with file capabilities, and removes the folder when the object goes. The
 * folder's name carries the making process's pid and start time, so a later make can remove
 * folders whose process is gone while a live run's folder stays.
 */
#include "support/ProgramCopies.h"

#include <unistd.h>

#include <random>

#include "foundation/Subprocess.h"
#include "support/FileCapabilities.h"

namespace {
constexpr const char* namePrefix = "corvel-programs-";

// Folders of runs whose process is gone: <prefix><pid>.<start time>-<random>.
void removeLeftovers(const std::filesystem::path& base) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(base, error)) {
        const auto name = entry.path().filename().string();
        if (name.rfind(namePrefix, 0) != 0) continue;
        // The owner part lies between the prefix and the last dash: for
        // "corvel-programs-1234.5678-99" it is "1234.5678", which gives pid 1234 and start time
        // "5678".
        const auto owner = name.substr(std::string(namePrefix).size(), name.rfind('-') - std::string(namePrefix).size());
        const auto dot = owner.find('.');
        if (dot == std::string::npos) continue;
        const pid_t pid = static_cast<pid_t>(std::atol(owner.substr(0, dot).c_str()));
        // Matching the start time as well as the pid keeps a reused pid from saving a dead run's
        // folder.
        if (pid > 0 && Subprocess::startTime(pid) == owner.substr(dot + 1)) continue;  // its run goes on
        std::filesystem::remove_all(entry.path(), error);
    }
}
}  // namespace

std::unique_ptr<ProgramCopies> ProgramCopies::make(gid_t group, std::string* why) {
    auto because = [why](std::string text) {
        if (why) *why = std::move(text);
        return nullptr;
    };
    std::error_code error;
    const auto base = std::filesystem::temp_directory_path(error);
    removeLeftovers(base);
    std::random_device random;
    const auto folder = base / (namePrefix + std::to_string(::getpid()) + "." + Subprocess::startTime(::getpid()) +
                                "-" + std::to_string(random()));
    if (!std::filesystem::create_directory(folder, error) || ::chown(folder.c_str(), 0, group) != 0)
        return because("the programs' folder " + folder.string() + " could not be made");
    // The folder is owned from here on, so when setting its mode fails below, returning null
    // destroys this object and the folder with it.
    std::unique_ptr<ProgramCopies> copies(new ProgramCopies(folder));
    using std::filesystem::perms;
    std::filesystem::permissions(folder, perms::owner_all | perms::group_read | perms::group_exec, error);
    if (error) return because("the programs' folder " + folder.string() + " could not be opened to its group");
    return copies;
}

ProgramCopies::~ProgramCopies() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::filesystem::path ProgramCopies::add(const std::filesystem::path& source, const std::string& capabilities,
                                         std::string* why) {
    return FileCapabilities::copy(source, folder_, capabilities, why).value_or(std::filesystem::path());
}
