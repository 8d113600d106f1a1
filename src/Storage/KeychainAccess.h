#pragma once

#include <optional>
#include <string>

#include "keychain/KeychainStore.h"

// Loads, saves and deletes one generic-password item by account in the app's
// default access group. Failures show only as a printed line (and, for a
// read, as no value). Holds no state: use a fresh one per call.
class KeychainAccess {
public:
    // None when the item is missing, refused or not UTF-8 text.
    std::optional<std::string> load(const std::string& account);
    void remove(const std::string& account);
    // Replaces the item's value in place, adding the item only when it is
    // missing, so a failed write never loses the previous value. Returns the
    // keychain's status (callers may ignore it).
    OSStatus save(const std::string& account, const std::string& value,
                  KeychainAccessibility accessibility = KeychainAccessibility::whenUnlocked);
};
