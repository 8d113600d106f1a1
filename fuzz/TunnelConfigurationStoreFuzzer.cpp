// libFuzzer target: the file of saved tunnel configurations as a damaged or
// hostile run left it. Bad records are skipped, a bad file moved aside, and
// the store still takes a save.
#include "FuzzSupport.h"
#include "networkextension/NEPreferencesStore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::setUp();
    fuzz::placeFile(NEPreferencesStore::file(), fuzz::text(data, size));
    if (auto records = NEPreferencesStore::loadAll())
        for (const auto& record : *records) (void)NEPreferencesStore::find(record.identifier);
    NEPreferencesStore::Record record;
    record.identifier = "fuzz";
    (void)NEPreferencesStore::save(record);
    return 0;
}
