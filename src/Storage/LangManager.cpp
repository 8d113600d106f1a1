/*
 * Stores downloaded language packs in an ObjectDatabase and answers lookups for the language
 * UserDefaultsHelper reports as the app language. addModel writes packs in one write, replacing
 * each pack's row, its ordered word list and its indexed content strings. Readers take the
 * database lock and reset each cached statement before and after use, so no caller sees another's
 * bindings or row. Location names are cached per language in locations_ and dropped when a write
 * starts. With no database, calls give empty or false answers or do nothing, except needsUpdate,
 * which gives true.
 */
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

// Lookups are keyed by pack key and content key, which together are the primary key of
// LangModel_contents.
const char* selectText = "SELECT text FROM LangModel_contents WHERE model = ? AND key = ?";
const char* selectVersion = "SELECT version FROM LangModel WHERE key = ?";
const char* selectErrors = "SELECT errorsData FROM LangModel WHERE key = ?";
const char* selectBanner = "SELECT bannerData FROM LangModel WHERE key = ?";
const char* selectTopics = "SELECT ticket_topicData FROM LangModel WHERE key = ?";
const char* selectLocations = "SELECT locationsData FROM LangModel WHERE key = ?";
// An upsert keeps the existing LangModel row instead of deleting it, so its ON DELETE CASCADE
// children are not dropped here; addModel clears and refills them itself.
const char* upsertPack =
    "INSERT INTO LangModel (key, version, errorsData, bannerData, locationsData, ticket_topicData, contentsData) "
    "VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT(key) DO UPDATE SET version = excluded.version, "
    "errorsData = excluded.errorsData, bannerData = excluded.bannerData, locationsData = excluded.locationsData, "
    "ticket_topicData = excluded.ticket_topicData, contentsData = excluded.contentsData";
const char* clearWords = "DELETE FROM LangModel_wordDictionary WHERE model = ?";
// Word rows are shared by key: saving a word overwrites its text for every pack that links to that
// key.
const char* upsertWord =
    "INSERT INTO LangWordModel (key, word) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET word = excluded.word";
const char* linkWord = "INSERT INTO LangModel_wordDictionary (model, position, word) VALUES (?, ?, ?)";
const char* clearTexts = "DELETE FROM LangModel_contents WHERE model = ?";
const char* insertText = "INSERT INTO LangModel_contents (model, key, text) VALUES (?, ?, ?)";

// Gives "" when the key is missing or its value is not a string.
std::string stringOf(const nlohmann::json& object, const std::string& key) {
    auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}
}  // namespace

// Keeps one manager per data root: when Paths::dataRoot() changes, the old manager is destroyed
// and a new one opens the default file. The mutex covers only this check.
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
    return {file, 0, schema, true, /*moveAsideIfDamaged=*/true};
}

// On success the store's folder is printed; otherwise the store is reopened from an empty path,
// and if that also fails database_ stays empty and the null checks answer.
LangManager::LangManager(const std::filesystem::path& file) {
    std::string error;
    database_ = ObjectDatabase::open(configuration(file), &error);
    if (database_) {
        StandardOutput::print(file.parent_path().string());
        return;
    }
    // A damaged store was moved aside and replaced when it opened; what is
    // left (a full disk, a file held by another process) goes on with empty
    // answers, and the packs load again into memory.
    StandardOutput::print("Language store could not be opened (" + error + "); using an empty in-memory store");
    database_ = ObjectDatabase::open(configuration({}), &error);
}

// The caller must hold the database lock and database_ must exist. Reads one column of the app
// language's pack row and returns whether the row exists; bytes is none when it does not.
bool LangManager::readSection(const char* query, std::optional<Data>& bytes) {
    auto& select = database_->statement(query);
    select.reset();
    select.bind(1, UserDefaultsHelper::shared().appLanguage());
    const bool found = select.step();
    bytes = found ? select.blob(0) : std::nullopt;
    select.reset();
    return found;
}

// Checks the given code, not the app language, by whether its LangModel row exists.
bool LangManager::hasPack(const std::string& code) {
    if (!database_) return false;
    auto guard = database_->lock();
    auto& select = database_->statement(selectVersion);
    select.reset();
    select.bind(1, code);
    const bool found = select.step();
    select.reset();
    return found;
}

// True when the app language has no stored pack, or when its stored version, truncated, is below
// version.
bool LangManager::needsUpdate(std::int64_t version) {
    if (!database_) return true;
    auto guard = database_->lock();
    auto& select = database_->statement(selectVersion);
    select.reset();
    select.bind(1, UserDefaultsHelper::shared().appLanguage());
    const bool found = select.step();
    const double stored = found ? select.real(0) : 0;
    select.reset();
    // A version that is not a number cannot be compared; load the pack again.
    if (!found || std::isnan(stored)) return true;
    // Example: a stored 3.7 truncates to 3, so version 4 needs an update and version 3 does not.
    return std::trunc(stored) < static_cast<double>(version);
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

// Decodes the whole errors section on each call and gives "" when the pack, the key or a string
// value is missing.
std::string LangManager::errorText(const std::string& key) {
    if (!database_) return {};
    auto guard = database_->lock();
    std::optional<Data> bytes;
    if (!readSection(selectErrors, bytes)) return {};
    return stringOf(LangModel::decodeSection(bytes), key);
}

// Keeps the section's key order; the result of readSection is not checked, so a missing pack
// passes none to decodeOrderedSection.
nlohmann::ordered_json LangManager::bannerTexts() {
    if (!database_) return nlohmann::ordered_json::object();
    auto guard = database_->lock();
    std::optional<Data> bytes;
    readSection(selectBanner, bytes);
    return LangModel::decodeOrderedSection(bytes);
}

// The caller holds the lock. Cached names are reused only while the app language stays the same;
// otherwise the section is read again, and hasPack records whether a pack row exists.
std::shared_ptr<const LocationNames> LangManager::lockedLocations() {
    auto language = UserDefaultsHelper::shared().appLanguage();
    if (locations_ && locations_->language() == language) return locations_;
    std::optional<Data> bytes;
    const bool hasPack = readSection(selectLocations, bytes);
    auto read = std::make_shared<const LocationNames>(std::move(language), hasPack, LangModel::decodeSection(bytes));
    // Rows read inside a write transaction may still be rolled back: not kept.
    locations_ = database_->isInWriteTransaction() ? nullptr : read;
    return read;
}

std::shared_ptr<const LocationNames> LangManager::locations() {
    if (!database_) {
        // Without a database, every caller shares one empty LocationNames.
        static const auto none = std::make_shared<const LocationNames>();
        return none;
    }
    auto guard = database_->lock();
    return lockedLocations();
}

// Gives a single entry mapping the country's name to the city's name, or nothing when the language
// has no pack.
std::map<std::string, std::string> LangManager::locationNames(const std::string& cityCode,
                                                              const std::string& countryCode) {
    if (!database_) return {};
    auto guard = database_->lock();
    const auto current = lockedLocations();
    if (!current->hasPack()) return {};
    const auto place = current->find(cityCode, countryCode);
    return {{current->name(place.country), current->name(place.city)}};
}

std::vector<LangManager::Topic> LangManager::ticketTopics() {
    if (!database_) return {};
    std::optional<Data> bytes;
    {
        auto guard = database_->lock();
        if (!readSection(selectTopics, bytes)) return {};
    }
    const auto section = LangModel::decodeOrderedSection(bytes);
    std::vector<Topic> topics;
    // Topics keep the section's key order, and an entry is skipped unless it is an object with a
    // string "name".
    for (const auto& [key, value] : section.items()) {
        if (!value.is_object()) continue;
        auto name = value.find("name");
        if (name != value.end() && name->is_string()) topics.push_back({key, name->get<std::string>()});
    }
    return topics;
}

// Writes each model in turn: its pack row, then its word list, then its content index. The first
// failed statement makes the write callback return false; otherwise it returns true.
void LangManager::addModel(const std::vector<LangModel>& models) {
    if (!database_) return;
    database_->write([&] {
        // Cached location names are dropped before any row changes, so later reads do not reuse
        // names from the old pack.
        locations_.reset();
        for (const auto& model : models) {
            auto& pack = database_->statement(upsertPack);
            pack.reset();
            pack.bind(1, model.key).bind(2, model.version).bind(3, model.errorsData).bind(4, model.bannerData);
            pack.bind(5, model.locationsData).bind(6, model.ticket_topicData).bind(7, model.contentsData);
            bool ok = pack.run();
            pack.reset();
            if (!ok) return false;

            // The word list is rebuilt from nothing, so positions run from 0 to size-1 in
            // wordDictionary order.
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

            // Old content strings are cleared, so keys missing from the new pack do not linger.
            auto& clear = database_->statement(clearTexts);
            clear.reset();
            clear.bind(1, model.key);
            ok = clear.run();
            clear.reset();
            if (!ok) return false;
            auto contents = model.contents();
            for (const auto& [key, value] : contents.items()) {
                // Only string values are indexed for localized; other values are skipped.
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
