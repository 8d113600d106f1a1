#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/PropertyValue.h"

// The standard user-defaults store: typed values per key in one file
// (mode 0600), written atomically before a write returns. A write that cannot
// reach the file (a full disk, or a file past DataFile::sizeLimit) changes
// nothing, in memory either, and answers false, so what is read is always
// what the next start reads. A missing file reads as empty; a corrupt one, or
// one the read refuses (a link, a FIFO, a device, another user's file), reads
// as empty and is moved aside (to "<file>.corrupt-N"), never overwritten in
// place. One that could not be read for another reason (EMFILE, EIO) reads as
// empty and stays: a write reads it again first, and fails while it cannot.
// Safe from any thread. Typed reads answer none when the key is absent or
// holds another type (doubleValue also reads integers).
class UserDefaults {
public:
    explicit UserDefaults(std::filesystem::path file);

    // The store under the current data root (Paths::userDefaultsFile()).
    // Re-opened when the data root changes, so each test case gets its own.
    static UserDefaults& standard();

    // Each answers whether the change is stored; setting the value a key
    // already holds writes nothing and answers true.
    bool set(const std::string& key, PropertyValue value);
    bool removeObject(const std::string& key);
    // Several changes as one write: all are stored or none. A key given none
    // is removed.
    using Changes = std::map<std::string, std::optional<PropertyValue>>;
    bool set(Changes changes);

    std::optional<PropertyValue> object(const std::string& key) const;
    std::optional<bool> boolean(const std::string& key) const;
    std::optional<std::int64_t> integer(const std::string& key) const;
    std::optional<double> doubleValue(const std::string& key) const;
    std::optional<std::string> string(const std::string& key) const;
    std::optional<Data> data(const std::string& key) const;
    std::optional<PropertyArray> array(const std::string& key) const;
    std::optional<PropertyDictionary> dictionary(const std::string& key) const;

    PropertyDictionary dictionaryRepresentation() const;

    // Changes whenever the value under key is changed or removed, and never
    // repeats in this process (across stores too), so a reader may keep what
    // it derived from a value for as long as its revision stays.
    std::uint64_t revision(const std::string& key) const;
    const std::filesystem::path& file() const { return file_; }

private:
    void load();
    // The file into values_ (caller holds mutex_).
    void read();
    // Writes values_ as the store's file; false when it could not.
    bool save() const;

    bool moveAside() const;
    // Every change of values_ goes through here (caller holds mutex_).
    void changed(const std::string& key);

    std::filesystem::path file_;
    mutable std::mutex mutex_;
    PropertyDictionary values_;
    // Of the keys changed since the file was read; the others have loaded_.
    std::map<std::string, std::uint64_t, std::less<>> revisions_;
    std::uint64_t loaded_ = 0;
    // Set while a bad file still sits at file_ (moving it aside failed): it is
    // moved before the next write, and not written over while it stays.
    mutable bool badFileInPlace_ = false;
    // Set while the file could not be read (not refused, not damaged): it is
    // read again before a write, which never replaces it unread.
    bool unread_ = false;
};
