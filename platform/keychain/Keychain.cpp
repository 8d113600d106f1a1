/*
 * Keeps the process's keychain choice. A store handed to install wins; otherwise current returns a
 * default store built on first use: a CachingKeychain over a SecretServiceKeychain. One mutex
 * guards the installed pointer, so a swap never interleaves with a read. The file also maps
 * accessibility values and refusal statuses to names.
 */
#include "keychain/Keychain.h"

#include <mutex>

#include "foundation/Paths.h"
#include "keychain/CachingKeychain.h"
#include "keychain/SecretServiceKeychain.h"

namespace {
std::mutex mutex;
std::shared_ptr<KeychainStore> installed;

std::shared_ptr<KeychainStore> defaultStore() {
    // This is a function-local static, so it is built once and kept for the process. Going back to
    // the default always returns this same store.
    static std::shared_ptr<KeychainStore> store = std::make_shared<CachingKeychain>(std::make_shared<SecretServiceKeychain>());
    return store;
}
}  // namespace

const char* keychainAccessibilityName(KeychainAccessibility accessibility) {
    switch (accessibility) {
    case KeychainAccessibility::whenUnlocked: return "whenUnlocked";
    case KeychainAccessibility::afterFirstUnlock: return "afterFirstUnlock";
    }
    // This line is reached only with a value outside the enum's cases. Such a value reads as
    // whenUnlocked.
    return "whenUnlocked";
}

bool isKeychainRefusal(OSStatus status) { return status == errSecNotAvailable || status == errSecInteractionNotAllowed; }

const char* keychainRefusalReason(OSStatus status) {
    switch (status) {
    case errSecNotAvailable: return "the keyring (the desktop's Secret Service) cannot be reached";
    case errSecInteractionNotAllowed: return "the keyring is locked";
    default: return "";
    }
}

namespace Keychain {
std::string defaultAccessGroup() { return Paths::appGroupIdentifier; }

std::shared_ptr<KeychainStore> current() {
    std::lock_guard lock(mutex);
    // When null is installed, which can happen by passing back install's result, this falls back
    // to the default store.
    return installed ? installed : defaultStore();
}

std::shared_ptr<KeychainStore> install(std::shared_ptr<KeychainStore> store) {
    std::lock_guard lock(mutex);
    auto previous = installed;
    installed = std::move(store);
    return previous;
}
}  // namespace Keychain
