#pragma once

#include <mutex>

#include "keychain/KeychainStore.h"

// Generic-password items kept in the desktop's Secret Service (libsecret).
// Each item carries its account, access group and the data root as attributes,
// so two isolated instances of the app never see each other's items. Items go
// into the default collection; nothing ever falls back to a plain file.
class SecretServiceKeychain final : public KeychainStore {
public:
    OSStatus copyMatching(const KeychainQuery& query, Data& value) override;
    OSStatus add(const KeychainQuery& query, const Data& value, KeychainAccessibility accessibility) override;
    OSStatus update(const KeychainQuery& query, const Data& value, KeychainAccessibility accessibility) override;
    OSStatus remove(const KeychainQuery& query) override;
    // One search for the whole group (every item and its secret in a few D-Bus calls).
    OSStatus copyAll(const std::string& accessGroup, std::map<std::string, Data>& items) override;

private:
    // libsecret's synchronous calls are serialised so a delete-and-add or a
    // search-and-update of one item never interleaves with another.
    std::mutex mutex_;
};
