#include "API/Models/UserDefaultsCodable.h"

#include "API/Models/ModelCoding.h"
#include "foundation/StandardOutput.h"
#include "foundation/JSONReading.h"

void saveCodable(UserDefaults& defaults, const MainItem& item, const std::string& key) {
    std::string text;
    try {
        text = item.toJSON().dump();
    } catch (const nlohmann::json::exception&) {
        return;  // the earlier stored reply stays
    }
    defaults.set(key, Data(text.begin(), text.end()));
}

std::optional<MainItem> loadCodable(UserDefaults& defaults, const std::string& key) {
    auto data = defaults.data(key);
    if (!data) {
        StandardOutput::print("Couldnt find key");
        return std::nullopt;
    }
    try {
        auto json = JSONReading::parse(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
        if (!json.is_discarded()) return MainItem::decode(json);
    } catch (const ModelDecodingError&) {
    } catch (const nlohmann::json::exception&) {
    }
    StandardOutput::print("Couldnt decode object");
    return std::nullopt;
}
