// libFuzzer target: a language file reply's "data" imported as a pack the way
// the first load imports it, then every lookup. Nothing crashes, nothing
// throws.
#include "FuzzSupport.h"
#include "Storage/LangManager.h"
#include "Storage/UserDefaultsHelper.h"
#include "foundation/JSONReading.h"

namespace {
nlohmann::ordered_json section(const nlohmann::ordered_json& data, const char* key) {
    auto found = data.find(key);
    return found != data.end() && found->is_object() ? *found : nlohmann::ordered_json::object();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::setUp();
    const auto reply = JSONReading::parse<nlohmann::ordered_json>(fuzz::text(data, size));
    if (!reply.is_object()) return 0;
    static LangManager languages({});  // in memory
    auto pack = LangModel::fromPack(UserDefaultsHelper::shared().appLanguage(), reply);
    languages.database()->write([&] {
        languages.addModel({pack});
        return true;
    });
    (void)languages.needsUpdate(3);
    const auto contents = section(reply, "contents");
    for (const auto& [key, value] : contents.items()) (void)languages.localized(key);
    (void)languages.errorText("E1");
    (void)languages.bannerTexts().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    const auto locations = section(reply, "locations");
    for (const auto& [country, value] : locations.items()) (void)languages.locationNames("c", country);
    (void)languages.ticketTopics();
    return 0;
}
