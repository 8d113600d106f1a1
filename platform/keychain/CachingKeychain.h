#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>

#include "keychain/KeychainStore.h"

// A keychain that remembers what it read and wrote, so each item costs one
// query of the keychain below per process: the Secret Service answers over
// D-Bus, and every API request reads the device id and the user token. Only
// answers the keychain would give again are kept, an item's bytes or that it
// is missing; a refusal (a locked keyring, no session bus) is asked again.
// Items are kept per data root, as the keychain below scopes them. Writes go
// through at once. Calls are serialised, like the Secret Service's own.
class CachingKeychain final : public KeychainStore {
public:
    explicit CachingKeychain(std::shared_ptr<KeychainStore> inner) : inner_(std::move(inner)) {}

    OSStatus copyMatching(const KeychainQuery& query, Data& value) override;
    OSStatus add(const KeychainQuery& query, const Data& value, KeychainAccessibility accessibility) override;
    OSStatus update(const KeychainQuery& query, const Data& value, KeychainAccessibility accessibility) override;
    OSStatus remove(const KeychainQuery& query) override;
    // Reads the whole group in one go: its items are kept, and any other
    // account of it is known to be missing, until the data root changes.
    void prefetch(const std::string& accessGroup) override;

private:
    struct Entry {
        OSStatus status;  // errSecSuccess or errSecItemNotFound
        Data value;
    };
    using Key = std::tuple<std::string, std::string, std::string>;  // data root, group, account
    static Key keyFor(const KeychainQuery& query);
    // Keeps what status says of the item, or forgets the item when it says nothing sure.
    void remember(const Key& key, OSStatus status, const Data& value = {});

    std::shared_ptr<KeychainStore> inner_;
    std::mutex mutex_;
    std::map<Key, Entry> entries_;
    std::set<std::pair<std::string, std::string>> wholeGroups_;  // data root, group: every item kept
};
