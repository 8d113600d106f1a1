#include "foundation/UserDefaults.h"

#include <atomic>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/DataFile.h"
#include "foundation/JSONReading.h"
#include "foundation/Paths.h"

namespace fs = std::filesystem;

namespace {
// Revisions are drawn from one counter, so no two values of any store share one.
std::uint64_t nextRevision() {
    static std::atomic<std::uint64_t> counter{0};
    return ++counter;
}
}  // namespace

UserDefaults::UserDefaults(fs::path file) : file_(std::move(file)) { load(); }

UserDefaults& UserDefaults::standard() {
    static std::mutex mutex;
    // Stores of earlier data roots are kept (not destroyed) so a reference
    // handed out before the root changed stays valid.
    static std::vector<std::unique_ptr<UserDefaults>> stores;
    const fs::path file = Paths::userDefaultsFile();
    std::lock_guard lock(mutex);
    // Compared as text: a path comparison walks both paths component by
    // component, and every settings read comes through here.
    if (stores.empty() || stores.back()->file().native() != file.native()) stores.push_back(std::make_unique<UserDefaults>(file));
    return *stores.back();
}

void UserDefaults::load() {
    std::lock_guard lock(mutex_);
    read();
}

void UserDefaults::read() {
    values_.clear();
    revisions_.clear();
    loaded_ = nextRevision();
    unread_ = false;
    // Read as every store is: a link, a FIFO or a device at the path is refused without blocking.
    auto contents = DataFile::read(file_);
    if (contents.missing()) return;
    if (contents.bytes) {
        auto json = JSONReading::parse(*contents.bytes);
        contents.bytes.reset();
        if (json.is_object()) {
            if (auto value = PropertyValue::fromJSON(json)) {
                if (auto dictionary = value->asDictionary()) {
                    values_ = std::move(*dictionary);
                    return;
                }
            }
        }
    } else if (!contents.refused()) {
        // Nothing is known of the file (EMFILE, EIO): it stays, and is not written over unread.
        unread_ = true;
        return;
    }
    badFileInPlace_ = true;
    moveAside();
}

bool UserDefaults::moveAside() const {
    if (badFileInPlace_ && Paths::moveAside(file_)) badFileInPlace_ = false;
    return !badFileInPlace_;
}

bool UserDefaults::save() const {
    // Caller holds mutex_.
    if (!moveAside()) return false;  // never written over the bad file
    // Compact: a cached reply of megabytes is written as its base64, once.
    return Paths::writeFileAtomically(file_, PropertyValue::toJSONText(values_) + "\n", 0600);
}

bool UserDefaults::set(const std::string& key, PropertyValue value) {
    Changes changes;
    changes.emplace(key, std::move(value));
    return set(std::move(changes));
}

bool UserDefaults::removeObject(const std::string& key) {
    Changes changes;
    changes.emplace(key, std::nullopt);
    return set(std::move(changes));
}

bool UserDefaults::set(Changes changes) {
    std::lock_guard lock(mutex_);
    if (unread_) read();
    if (unread_) return false;
    // Applied in place, keeping what each changed key held to put back: a
    // value of megabytes is moved, never copied.
    std::vector<std::pair<std::string, std::optional<PropertyValue>>> before;
    for (auto& [key, value] : changes) {
        const auto found = values_.find(key);
        if (found == values_.end()) {
            if (!value) continue;
            before.emplace_back(key, std::nullopt);
            values_.emplace(key, std::move(*value));
        } else if (!value) {
            before.emplace_back(key, std::move(found->second));
            values_.erase(found);
        } else if (found->second != *value) {
            before.emplace_back(key, std::move(found->second));
            found->second = std::move(*value);
        }
    }
    if (before.empty()) return true;
    if (!save()) {
        for (auto& [key, value] : before) {
            if (value)
                values_.insert_or_assign(key, std::move(*value));
            else
                values_.erase(key);
        }
        return false;
    }
    for (const auto& change : before) changed(change.first);
    return true;
}

void UserDefaults::changed(const std::string& key) { revisions_[key] = nextRevision(); }

std::uint64_t UserDefaults::revision(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto found = revisions_.find(key);
    return found == revisions_.end() ? loaded_ : found->second;
}

std::optional<PropertyValue> UserDefaults::object(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto found = values_.find(key);
    if (found == values_.end()) return std::nullopt;
    return found->second;
}

std::optional<bool> UserDefaults::boolean(const std::string& key) const {
    auto value = object(key);
    return value ? value->asBool() : std::nullopt;
}

std::optional<std::int64_t> UserDefaults::integer(const std::string& key) const {
    auto value = object(key);
    return value ? value->asInteger() : std::nullopt;
}

std::optional<double> UserDefaults::doubleValue(const std::string& key) const {
    auto value = object(key);
    return value ? value->asDouble() : std::nullopt;
}

std::optional<std::string> UserDefaults::string(const std::string& key) const {
    auto value = object(key);
    return value ? value->asString() : std::nullopt;
}

std::optional<Data> UserDefaults::data(const std::string& key) const {
    auto value = object(key);
    return value ? value->asData() : std::nullopt;
}

std::optional<PropertyArray> UserDefaults::array(const std::string& key) const {
    auto value = object(key);
    return value ? value->asArray() : std::nullopt;
}

std::optional<PropertyDictionary> UserDefaults::dictionary(const std::string& key) const {
    auto value = object(key);
    return value ? value->asDictionary() : std::nullopt;
}

PropertyDictionary UserDefaults::dictionaryRepresentation() const {
    std::lock_guard lock(mutex_);
    return values_;
}
