#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>

#include "keychain/KeychainStore.h"

// A keychain held in memory, for tests of the keychain's callers. Like the real
// one, items are scoped by the data root, so one store installed for the whole
// process still gives each test case its own items. Faults can be injected.
class InMemoryKeychain final : public KeychainStore {
public:
    // Makes a new store current for the process and returns it.
    static std::shared_ptr<InMemoryKeychain> install();

    OSStatus copyMatching(const KeychainQuery& query, Data& value) override;
    OSStatus add(const KeychainQuery& query, const Data& value, KeychainAccessibility accessibility) override;
    OSStatus update(const KeychainQuery& query, const Data& value, KeychainAccessibility accessibility) override;
    OSStatus remove(const KeychainQuery& query) override;
    OSStatus copyAll(const std::string& accessGroup, std::map<std::string, Data>& items) override;

    // Faults: every later call of that kind answers status (errSecSuccess: none).
    void failReads(OSStatus status);
    void failAdds(OSStatus status);
    void failUpdates(OSStatus status);
    void failRemoves(OSStatus status);

    // Direct access for checks and for planting items (any bytes) under the current data root.
    void put(const KeychainQuery& query, Data value,
             KeychainAccessibility accessibility = KeychainAccessibility::whenUnlocked);
    std::optional<Data> data(const KeychainQuery& query) const;
    std::optional<KeychainAccessibility> accessibility(const KeychainQuery& query) const;
    std::size_t count() const;  // items under the current data root

private:
    struct Item {
        Data value;
        KeychainAccessibility accessibility;
    };
    using Key = std::tuple<std::string, std::string, std::string>;  // data root, group, account
    static Key keyFor(const KeychainQuery& query);

    mutable std::mutex mutex_;
    std::map<Key, Item> items_;
    OSStatus readFault_ = errSecSuccess;
    OSStatus addFault_ = errSecSuccess;
    OSStatus updateFault_ = errSecSuccess;
    OSStatus removeFault_ = errSecSuccess;
};
