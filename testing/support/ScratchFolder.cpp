/*
 * Makes a uniquely named folder with mkdtemp and removes it, with everything in it, when the owner
 * goes; a move hands the folder over.
 */
#include "support/ScratchFolder.h"

#include <stdlib.h>

#include <cerrno>
#include <system_error>
#include <utility>

ScratchFolder::ScratchFolder(const std::string& prefix, const std::filesystem::path& parent) {
    std::string name = (parent / (prefix + "XXXXXX")).string();
    if (!::mkdtemp(name.data())) throw std::system_error(errno, std::generic_category(), "no scratch folder in " + parent.string());
    path_ = name;
}

// The moved-from object is left with an empty path, which its destructor skips.
ScratchFolder::ScratchFolder(ScratchFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}

ScratchFolder::~ScratchFolder() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}
