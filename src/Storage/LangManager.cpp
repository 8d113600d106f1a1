#include "Storage/LangManager.h"

#include <cmath>
#include <mutex>

#include "Storage/UserDefaultsHelper.h"
#include "foundation/Paths.h"
#include "foundation/StandardOutput.h"

namespace {
// Schema version 0. LangModel_contents indexes the string values of each
// pack's contents section, so a text lookup is one keyed read.
const std::vector<std::string> schema = {
    "CREATE TABLE LangModel (key TEXT NOT NULL PRIMARY KEY, version REAL NOT NULL DEFAULT 0, errorsData BLOB, "
    "bannerData BLOB, locationsData BLOB, ticket_topicData BLOB, contentsData BLOB)",
    "CREATE TABLE LangWordModel (key TEXT NOT NULL PRIMARY KEY, word TEXT NOT NULL DEFAULT '')",
    "CREATE TABLE LangModel_wordDictionary (model TEXT NOT NULL REFERENCES LangModel(key) ON DELETE CASCADE, "
    "position INTEGER NOT NULL, word TEXT NOT NULL REFERENCES LangWordModel(key), PRIMARY KEY (model, position))",
    "CREATE TABLE LangModel_contents (model TEXT NOT NULL REFERENCES LangModel(key) ON DELETE CASCADE, "
    "key TEXT NOT NULL, text TEXT NOT NULL, PRIMARY KEY (model, key)) WITHOUT ROWID",
};

const char* selectText = "SELECT text FROM LangModel_contents WHERE model = ? AND key = ?";
const char* selectPack =
    "SELECT key, version, errorsData, bannerData, locationsData, ticket_topicData, contentsData "
    "FROM LangModel WHERE key = ?";
const char* selectWords =
    "SELECT w.key, w.word FROM LangModel_wordDictionary d JOIN LangWordModel w ON w.key = d.word "
    "WHERE d.model = ? ORDER BY d.position";
const char* upsertPack =
    "INSERT INTO LangModel (key, version, errorsData, bannerData, locationsData, ticket_topicData, contentsData) "
    "VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT(key) DO UPDATE SET version = excluded.version, "
    "errorsData = excluded.errorsData, bannerData = excluded.bannerData, locationsData = excluded.locationsData, "
    "ticket_topicData = excluded.ticket_topicData, contentsData = excluded.contentsData";
const char* clearWords = "DELETE FROM LangModel_wordDictionary WHERE model = ?";
const char* upsertWord =
    "INSERT INTO LangWordModel (key, word) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET word = excluded.word";
const char* linkWord = "INSERT INTO LangModel_wordDictionary (model, position, word) VALUES (?, ?, ?)";
const char* clearTexts = "DELETE FROM LangModel_contents WHERE model = ?";
const char* insertText = "INSERT INTO LangModel_contents (model, key, text) VALUES (?, ?, ?)";

std::string stringOf(const nlohmann::json& object, const std::string& key) {
    auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}
}  // namespace

LangManager& LangManager::shared() {
    static std::mutex mutex;
    static std::unique_ptr<LangManager> manager;
    static std::filesystem::path root;
    std::lock_guard lock(mutex);
    auto current = Paths::dataRoot();
    if (!manager || root != current) {
        manager.reset();
        manager = std::make_unique<LangManager>(ObjectDatabase::defaultFile());
        root = current;
    }
    return *manager;
}

ObjectDatabase::Configuration LangManager::configuration(const std::filesystem::path& file) {
    return {file, 0, schema, true};
}

LangManager::LangManager(const std::filesystem::path& file) {
    std::string error;
    database_ = ObjectDatabase::open(configuration(file), &error);
    if (database_) {
        StandardOutput::print(file.parent_path().string());
        return;
    }
    // A damaged store is left in place for inspection; the app goes on with
    // empty answers and the packs load again into memory.
    StandardOutput::print("Language store could not be opened (" + error + "); using an empty in-memory store");
    database_ = ObjectDatabase::open(configuration({}), &error);
}

std::optional<LangModel> LangManager::pack(const std::string& language) {
    if (!database_) return std::nullopt;
    auto guard = database_->lock();
    auto& query = database_->statement(selectPack);
    query.reset();
    query.bind(1, language);
    if (!query.step()) return std::nullopt;
    LangModel model;
    model.key = query.text(0);
    model.version = query.real(1);
    model.errorsData = query.blob(2);
    model.bannerData = query.blob(3);
    model.locationsData = query.blob(4);
    model.ticket_topicData = query.blob(5);
    model.contentsData = query.blob(6);
    query.reset();

    auto& words = database_->statement(selectWords);
    words.reset();
    words.bind(1, language);
    while (words.step()) model.wordDictionary.push_back({words.text(0), words.text(1)});
    words.reset();
    return model;
}

bool LangManager::needsUpdate(std::int64_t version) {
    auto model = pack(UserDefaultsHelper::shared().appLanguage());
    if (!model) return true;
    // A version that is not a number cannot be compared; load the pack again.
    if (std::isnan(model->version)) return true;
    return std::trunc(model->version) < static_cast<double>(version);
}

std::string LangManager::localized(const std::string& key) {
    if (!database_) return {};
    auto language = UserDefaultsHelper::shared().appLanguage();
    auto guard = database_->lock();
    auto& query = database_->statement(selectText);
    query.reset();
    query.bind(1, language).bind(2, key);
    std::string text = query.step() ? query.text(0) : std::string();
    query.reset();
    return text;
}

std::string LangManager::errorText(const std::string& key) {
    auto model = pack(UserDefaultsHelper::shared().appLanguage());
    return model ? stringOf(model->errors(), key) : std::string();
}

nlohmann::json LangManager::bannerTexts() {
    auto model = pack(UserDefaultsHelper::shared().appLanguage());
    return model ? model->banner() : nlohmann::json::object();
}

std::map<std::string, std::string> LangManager::locationNames(const std::string& cityCode,
                                                              const std::string& countryCode) {
    auto model = pack(UserDefaultsHelper::shared().appLanguage());
    if (!model) return {};
    auto locations = model->locations();
    std::string country, city;
    auto found = locations.find(countryCode);
    if (found != locations.end() && found->is_object()) {
        auto name = found->find("name");
        if (name != found->end() && name->is_string()) {
            country = name->get<std::string>();
            auto cities = found->find("cities");
            if (cities != found->end() && cities->is_object()) {
                auto entry = cities->find(cityCode);
                if (entry != cities->end() && entry->is_object()) city = stringOf(*entry, "name");
            }
        }
    }
    return {{country, city}};
}

std::map<std::string, std::string> LangManager::ticketTopics() {
    auto model = pack(UserDefaultsHelper::shared().appLanguage());
    if (!model) return {};
    std::map<std::string, std::string> topics;
    auto section = model->ticket_topic();
    for (const auto& [key, value] : section.items()) {
        if (!value.is_object()) continue;
        auto name = value.find("name");
        if (name != value.end() && name->is_string()) topics[key] = name->get<std::string>();
    }
    return topics;
}

void LangManager::addModel(const std::vector<LangModel>& models) {
    if (!database_) return;
    database_->write([&] {
        for (const auto& model : models) {
            auto& pack = database_->statement(upsertPack);
            pack.reset();
            pack.bind(1, model.key).bind(2, model.version).bind(3, model.errorsData).bind(4, model.bannerData);
            pack.bind(5, model.locationsData).bind(6, model.ticket_topicData).bind(7, model.contentsData);
            bool ok = pack.run();
            pack.reset();
            if (!ok) return false;

            auto& unlink = database_->statement(clearWords);
            unlink.reset();
            unlink.bind(1, model.key);
            ok = unlink.run();
            unlink.reset();
            if (!ok) return false;
            for (std::size_t position = 0; position < model.wordDictionary.size(); ++position) {
                const auto& word = model.wordDictionary[position];
                auto& save = database_->statement(upsertWord);
                save.reset();
                save.bind(1, word.key).bind(2, word.word);
                ok = save.run();
                save.reset();
                auto& link = database_->statement(linkWord);
                link.reset();
                link.bind(1, model.key).bind(2, static_cast<std::int64_t>(position)).bind(3, word.key);
                ok = ok && link.run();
                link.reset();
                if (!ok) return false;
            }

            auto& clear = database_->statement(clearTexts);
            clear.reset();
            clear.bind(1, model.key);
            ok = clear.run();
            clear.reset();
            if (!ok) return false;
            auto contents = model.contents();
            for (const auto& [key, value] : contents.items()) {
                if (!value.is_string()) continue;
                auto& insert = database_->statement(insertText);
                insert.reset();
                insert.bind(1, model.key).bind(2, key).bind(3, value.get_ref<const std::string&>());
                ok = insert.run();
                insert.reset();
                if (!ok) return false;
            }
        }
        return true;
    });
}
