#include "API/Models/UserDefaultsCodable.h"

#include <cstdint>
#include <mutex>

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

std::shared_ptr<const MainItem> loadSharedCodable(UserDefaults& defaults, const std::string& key) {
    // Requests read the reply on every build, and a large location list makes
    // a decode cost milliseconds: one decoded reply is kept.
    static std::mutex mutex;
    static std::string keptKey;
    static std::uint64_t keptRevision = 0;
    static std::shared_ptr<const MainItem> kept;
    std::lock_guard lock(mutex);
    // Read before the value: a write in between leaves a revision that no
    // longer matches, so the next call reads again.
    const std::uint64_t revision = defaults.revision(key);
    if (revision == keptRevision && key == keptKey) return kept;
    auto item = loadCodable(defaults, key);
    kept = item ? std::make_shared<const MainItem>(std::move(*item)) : nullptr;
    keptKey = key;
    keptRevision = revision;
    return kept;
}
