/*
 * Reads and writes one keychain item per account through Keychain::current(), with no second query
 * field, and prints each outcome to standard output. A value is stored as the string's raw bytes
 * and read back only when those bytes form valid UTF-8.
 */
#include "Storage/KeychainAccess.h"

#include "foundation/StandardOutput.h"
#include "foundation/UTF8.h"
#include "keychain/Keychain.h"

std::optional<std::string> KeychainAccess::load(const std::string& account) {
    Data bytes;
    // Any status other than success, including a missing item, prints the status code and gives
    // none.
    OSStatus status = Keychain::current()->copyMatching({account, std::nullopt}, bytes);
    if (status != errSecSuccess) {
        StandardOutput::print("Keychain: unable to load data - " + std::to_string(status));
        return std::nullopt;
    }
    // Bytes that are not valid UTF-8 are refused, so callers only ever get text.
    if (!isValidUTF8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))) {
        StandardOutput::print("Keychain: error parsing keychain result - 0");
        return std::nullopt;
    }
    return std::string(bytes.begin(), bytes.end());
}

void KeychainAccess::remove(const std::string& account) {
    OSStatus status = Keychain::current()->remove({account, std::nullopt});
    if (status == errSecSuccess)
        StandardOutput::print("Keychain: successfully deleted item");
    else
        StandardOutput::print("Keychain: unable to delete from keychain: " + std::to_string(status));
}

OSStatus KeychainAccess::save(const std::string& account, const std::string& value,
                              KeychainAccessibility accessibility) {
    Data bytes(value.begin(), value.end());
    auto store = Keychain::current();
    KeychainQuery query{account, std::nullopt};
    // Update comes first, so a failed update leaves the stored value as it was.
    OSStatus status = store->update(query, bytes, accessibility);
    if (status == errSecSuccess) {
        StandardOutput::print("Keychain: value updated successfully");
        return status;
    }
    // Only a missing item falls through to add; any other error is printed and returned as is.
    if (status != errSecItemNotFound) {
        StandardOutput::print("Keychain: value not updated - Error: " + std::to_string(status));
        return status;
    }
    status = store->add(query, bytes, accessibility);
    if (status == errSecSuccess)
        StandardOutput::print("Keychain: value added successfully");
    else
        StandardOutput::print("Keychain: value not added - Error: " + std::to_string(status));
    return status;
}
