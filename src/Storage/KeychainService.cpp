#include "Storage/KeychainService.h"

#include <map>
#include <mutex>

#include "Storage/KeychainAccess.h"
#include "foundation/Paths.h"
#include "foundation/UUID.h"
#include "keychain/Keychain.h"

namespace {
// Load-or-create runs one at a time, so two first calls agree on one identifier.
std::mutex deviceIdMutex;
// Identifiers made while the keychain refused to store them, per data root:
// the process keeps using the one it made instead of a new one on every call.
std::map<std::string, std::string> unsavedDeviceIds;
}  // namespace

void KeychainService::prefetch() {
    Keychain::current()->prefetch(Keychain::defaultAccessGroup());
    KeychainService().getDeviceId();
}

bool KeychainService::reachable() {
    Data ignored;
    return !isKeychainRefusal(Keychain::current()->copyMatching({deviceIdAccount, std::nullopt}, ignored));
}

std::string KeychainService::getDeviceId() {
    std::lock_guard lock(deviceIdMutex);
    KeychainAccess keychain;
    auto stored = keychain.load(deviceIdAccount);
    if (stored && stored->find('|') == std::string::npos) return *stored;

    auto root = Paths::dataRoot().string();
    auto unsaved = unsavedDeviceIds.find(root);
    std::string deviceId = unsaved != unsavedDeviceIds.end() ? unsaved->second : UUID::make();
    if (keychain.save(deviceIdAccount, deviceId, KeychainAccessibility::whenUnlocked) == errSecSuccess)
        unsavedDeviceIds.erase(root);
    else
        unsavedDeviceIds[root] = deviceId;
    return deviceId;
}

std::string KeychainService::appleEmail(const std::string& appleUserId) {
    if (appleUserId.empty()) return "";
    return KeychainAccess().load(appleEmailAccount + appleUserId).value_or("");
}

void KeychainService::saveAppleEmail(const std::string& appleUserId, const std::string& email) {
    if (appleUserId.empty()) return;
    KeychainAccess().save(appleEmailAccount + appleUserId, email, KeychainAccessibility::whenUnlocked);
}
