// libFuzzer target: the proxy-engine configuration a "server.get" reply
// carries, as the app checks it and reads the first outbound's server.
#include "FuzzSupport.h"
#include "Utility/VPNManager/ProxyProfileStore.h"
#include "brindle/Profile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::setUp();
    const std::string config(fuzz::text(data, size));
    (void)Profile::check(config);
    (void)ProxyProfileStore::serverAddress(config);
    return 0;
}
