#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "foundation/PropertyValue.h"

// Status codes of the keychain, as the app's callers expect them.
using OSStatus = std::int32_t;
inline constexpr OSStatus errSecSuccess = 0;
inline constexpr OSStatus errSecParam = -50;
inline constexpr OSStatus errSecNotAvailable = -25291;
inline constexpr OSStatus errSecDuplicateItem = -25299;
inline constexpr OSStatus errSecItemNotFound = -25300;
inline constexpr OSStatus errSecInteractionNotAllowed = -25308;

// When an item may be read.
enum class KeychainAccessibility { whenUnlocked, afterFirstUnlock };

const char* keychainAccessibilityName(KeychainAccessibility accessibility);

// Whether status says the keychain could not be asked at all (not reached,
// or locked), rather than what it holds.
bool isKeychainRefusal(OSStatus status);
// What a refusal means, for a log line; empty for any other status.
const char* keychainRefusalReason(OSStatus status);

// A generic-password item is addressed by its account inside an access group.
// No group means the app's default group.
struct KeychainQuery {
    std::string account;
    std::optional<std::string> accessGroup;
};

// Generic-password items of one keychain. Implementations are safe from any thread.
class KeychainStore {
public:
    virtual ~KeychainStore() = default;

    // Copies the item's data into value; errSecItemNotFound when there is none.
    virtual OSStatus copyMatching(const KeychainQuery& query, Data& value) = 0;
    // Adds a new item; errSecDuplicateItem when one exists already.
    virtual OSStatus add(const KeychainQuery& query, const Data& value, KeychainAccessibility accessibility) = 0;
    // Replaces the data of an existing item in place; errSecItemNotFound when there is none.
    virtual OSStatus update(const KeychainQuery& query, const Data& value, KeychainAccessibility accessibility) = 0;
    // Deletes the item; errSecItemNotFound when there is none.
    virtual OSStatus remove(const KeychainQuery& query) = 0;
    // Copies every item of the access group at once, by account. A keychain
    // that cannot (or has locked items among them) answers another status.
    virtual OSStatus copyAll(const std::string& accessGroup, std::map<std::string, Data>& items) {
        (void)accessGroup;
        (void)items;
        return errSecParam;
    }
    // A hint that the group's items are about to be read; a keychain may fetch them now.
    virtual void prefetch(const std::string& accessGroup) { (void)accessGroup; }
};
