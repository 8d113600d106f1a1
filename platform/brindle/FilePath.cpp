#include "brindle/FilePath.h"

#include "foundation/Paths.h"

std::filesystem::path FilePath::sharedDirectory() {
    auto folder = Paths::appGroup() / "Brindle";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return folder;
}
