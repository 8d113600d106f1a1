#pragma once

#include <optional>
#include <string>
#include <variant>

#include "foundation/PropertyValue.h"
#include "keychain/KeychainStore.h"

namespace OpenVPN {

struct KeychainError {
    OSStatus status = errSecParam;
    std::string localizedDescription;
};

// Passwords of tunnel configurations, kept as generic-password items in one
// keychain access group so the tunnel extension can read them. One item per
// account and context; the caller keeps a persistent reference to it.
class Keychain {
public:
    using SetResult = std::variant<Data, KeychainError>;

    explicit Keychain(std::string accessGroup);

    // Stores password for the account in the context and returns the item's
    // persistent reference. An equal password keeps the item as it is.
    SetResult set(const std::string& password, const std::string& username, const std::string& context);
    std::optional<std::string> password(const std::string& username, const std::string& context) const;
    // Reads a password through a reference made by set().
    std::optional<std::string> password(const Data& reference) const;
    bool removePassword(const std::string& username, const std::string& context);

    const std::string& accessGroup() const { return accessGroup_; }

private:
    KeychainQuery query(const std::string& username, const std::string& context) const;
    std::string accessGroup_;
};

}  // namespace OpenVPN
