#include "brindle/FilePath.h"

#include "foundation/Paths.h"

std::filesystem::path FilePath::sharedDirectory() {
    // Through the data root's walk, once for the root: a link planted for the
    // app group, or for this folder, gets no folder made where it points. What
    // is then written here fails the same walk.
    return Paths::madeFolder(Paths::appGroup() / "Brindle");
}
