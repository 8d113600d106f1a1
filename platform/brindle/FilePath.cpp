#include "brindle/FilePath.h"

#include "foundation/DataFile.h"
#include "foundation/Paths.h"

std::filesystem::path FilePath::sharedDirectory() {
    auto folder = Paths::appGroup() / "Brindle";
    // Through the data root's walk: a link planted for the app group, or for
    // this folder, gets no folder made where it points. What is then written
    // here fails the same walk.
    DataFile::createFolder(folder);
    return folder;
}
