#include "API/Models/UserDefaultsCodable.h"

#include <cstdint>
#include <mutex>

#include "API/Models/ModelCoding.h"
#include "foundation/JSONReading.h"
#include "foundation/StandardOutput.h"

namespace {
// The decoded reply every reader shares, and a reply the store could not keep.
struct Kept {
    std::mutex mutex;
    // loadSharedCodable's copy: the value of key at revision.
    std::string key;
    std::uint64_t revision = 0;
    std::shared_ptr<const MainItem> item;
    // A reply the store refused (too large for its file, a full disk): used in
    // this run in place of what the store holds, until the key changes there.
    const UserDefaults* refusedBy = nullptr;
    std::string refusedKey;
    std::uint64_t refusedAt = 0;
    std::shared_ptr<const MainItem> refused;
};

Kept& kept() {
    static auto& instance = *new Kept;
    return instance;
}

// The reply kept for this run in place of the stored one, if any (caller holds the mutex).
std::shared_ptr<const MainItem> keptForThisRun(Kept& k, const UserDefaults& defaults, const std::string& key) {
    if (!k.refused || k.refusedBy != &defaults || k.refusedKey != key) return nullptr;
    if (defaults.revision(key) == k.refusedAt) return k.refused;
    k.refused.reset();  // stored or removed since
    return nullptr;
}

std::optional<MainItem> decodeStored(UserDefaults& defaults, const std::string& key) {
    auto data = defaults.data(key);
    if (!data) {
        StandardOutput::print("Couldnt find key");
        return std::nullopt;
    }
    try {
        const auto json = JSONReading::parse<nlohmann::ordered_json>(
            std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
        if (!json.is_discarded()) return MainItem::decode(json);
    } catch (const ModelDecodingError&) {
    } catch (const nlohmann::json::exception&) {
    }
    StandardOutput::print("Couldnt decode object");
    return std::nullopt;
}
}  // namespace

void saveCodable(UserDefaults& defaults, const MainItem& item, const std::string& key) {
    saveCodable(defaults, std::make_shared<const MainItem>(item), key);
}

void saveCodable(UserDefaults& defaults, std::shared_ptr<const MainItem> shared, const std::string& key) {
    const auto text = ModelCoding::encoded(*shared);
    if (!text) return;  // the earlier stored reply stays
    const bool stored = defaults.set(key, Data(text->begin(), text->end()));
    auto& k = kept();
    std::lock_guard lock(k.mutex);
    // The next read would decode what was just encoded: readers share the item instead.
    if (stored) {
        k.key = key;
        k.revision = defaults.revision(key);
        k.item = std::move(shared);
        if (k.refusedBy == &defaults && k.refusedKey == key) k.refused.reset();
        return;
    }
    k.refusedBy = &defaults;
    k.refusedKey = key;
    k.refusedAt = defaults.revision(key);
    k.refused = std::move(shared);
}

std::optional<MainItem> loadCodable(UserDefaults& defaults, const std::string& key) {
    {
        auto& k = kept();
        std::lock_guard lock(k.mutex);
        if (auto item = keptForThisRun(k, defaults, key)) return *item;
    }
    return decodeStored(defaults, key);
}

std::shared_ptr<const MainItem> loadSharedCodable(UserDefaults& defaults, const std::string& key) {
    // Requests read the reply on every build, and a large location list makes
    // a decode cost milliseconds: one decoded reply is kept.
    auto& k = kept();
    std::lock_guard lock(k.mutex);
    if (auto item = keptForThisRun(k, defaults, key)) return item;
    // Read before the value: a write in between leaves a revision that no
    // longer matches, so the next call reads again.
    const std::uint64_t revision = defaults.revision(key);
    if (revision == k.revision && key == k.key) return k.item;
    auto item = decodeStored(defaults, key);
    k.item = item ? std::make_shared<const MainItem>(std::move(*item)) : nullptr;
    k.key = key;
    k.revision = revision;
    return k.item;
}
