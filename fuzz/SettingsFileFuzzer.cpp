// libFuzzer target: the settings file as a damaged or hostile run left it.
// It is read, or moved aside and read as empty; every typed read answers.
#include "FuzzSupport.h"
#include "foundation/UserDefaults.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::setUp();
    const auto file = Paths::dataRoot() / "settings" / "UserDefaults.json";
    fuzz::placeFile(file, fuzz::text(data, size));
    UserDefaults store(file);
    for (const auto& [key, value] : store.dictionaryRepresentation()) {
        (void)store.boolean(key);
        (void)store.integer(key);
        (void)store.doubleValue(key);
        (void)store.string(key);
        (void)store.data(key);
        (void)store.array(key);
    }
    store.set("kServer", "1");  // a write after a bad file must not fail
    return 0;
}
