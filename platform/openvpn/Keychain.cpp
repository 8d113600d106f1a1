/*
 * Stores and reads tunnel passwords in a keychain store, one item per context and account, whose
 * account name joins the two with "|". set() reads the item first: an equal password is left as it
 * is, a different one is removed and added again with after-first-unlock accessibility, and any
 * store status other than success or not-found becomes a KeychainError. The reference it returns
 * is "ovpn-ref:" followed by JSON naming the group, context and account, never the password.
 * password(reference) reads that back, refuses another access group, and then looks the item up by
 * account and context.
 */
#include "openvpn/Keychain.h"

#include <nlohmann/json.hpp>

#include "keychain/Keychain.h"
#include "foundation/JSONReading.h"

namespace OpenVPN {
namespace {
constexpr const char* referencePrefix = "ovpn-ref:";

Data bytes(const std::string& text) { return Data(text.begin(), text.end()); }
std::string text(const Data& data) { return std::string(data.begin(), data.end()); }

KeychainError failure(OSStatus status, const char* what) {
    std::string reason = keychainRefusalReason(status);
    if (!reason.empty()) reason = ": " + reason;
    // With a reason the text reads "Could not store the password: <reason> (OSStatus n)"; without
    // one, the colon part is left out.
    return KeychainError{status, what + reason + " (OSStatus " + std::to_string(status) + ")"};
}
}  // namespace

Keychain::Keychain(std::string accessGroup) : accessGroup_(std::move(accessGroup)) {}

// The store addresses items by account only, so the context is part of the account name.
KeychainQuery Keychain::query(const std::string& username, const std::string& context) const {
    // Example: context "work" and user "ann" give the account "work|ann".
    return KeychainQuery{context + "|" + username, accessGroup_};
}

Keychain::SetResult Keychain::set(const std::string& password, const std::string& username,
                                  const std::string& context) {
    auto store = ::Keychain::current();
    const auto item = query(username, context);
    // Built before any store call, so both the unchanged and the newly added item return the same
    // bytes.
    const auto reference = bytes(
        referencePrefix + nlohmann::json{{"group", accessGroup_}, {"context", context}, {"account", username}}.dump());

    Data existing;
    const OSStatus read = store->copyMatching(item, existing);
    if (read == errSecSuccess && existing == bytes(password)) return reference;
    if (read == errSecSuccess) {
        const OSStatus removed = store->remove(item);
        // A not-found answer counts as already gone, so the add still follows.
        if (removed != errSecSuccess && removed != errSecItemNotFound)
            return failure(removed, "Could not replace the password");
    } else if (read != errSecItemNotFound) {
        return failure(read, "Could not read the password");
    }
    const OSStatus added = store->add(item, bytes(password), KeychainAccessibility::afterFirstUnlock);
    if (added != errSecSuccess) return failure(added, "Could not store the password");
    return reference;
}

std::optional<std::string> Keychain::password(const std::string& username, const std::string& context) const {
    Data value;
    // Any status other than success, not-found included, gives none.
    if (::Keychain::current()->copyMatching(query(username, context), value) != errSecSuccess) return std::nullopt;
    return text(value);
}

std::optional<std::string> Keychain::password(const Data& reference) const {
    const std::string raw = text(reference);
    if (raw.rfind(referencePrefix, 0) != 0) return std::nullopt;
    auto json = JSONReading::parse(std::string_view(raw).substr(std::string_view(referencePrefix).size()));
    if (!json.is_object() || json.value("group", "") != accessGroup_) return std::nullopt;
    // value() would turn a missing key into "", so both keys must be present.
    if (!json.contains("context") || !json.contains("account")) return std::nullopt;
    return password(json.value("account", ""), json.value("context", ""));
}

bool Keychain::removePassword(const std::string& username, const std::string& context) {
    // Not-found gives false as well as any other failure.
    return ::Keychain::current()->remove(query(username, context)) == errSecSuccess;
}

}  // namespace OpenVPN
