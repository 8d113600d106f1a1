// libFuzzer target: the proxy engine's profile store as a damaged or hostile
// run left it, looked up as Kestrin's start and the app's do.
#include "FuzzSupport.h"
#include "brindle/FilePath.h"
#include "brindle/ProfileManager.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::setUp();
    fuzz::placeFile(FilePath::sharedDirectory() / "profiles.json", fuzz::text(data, size));
    for (std::int64_t id : {0, 1, 2, 3}) (void)ProfileManager::get(id);
    (void)ProfileManager::nextID();
    return 0;
}
