/*
 * Puts a map keyed by data root, access group and account in front of another KeychainStore. A
 * read is answered from the map when it holds an entry, or as missing when the whole group was
 * prefetched for this root; otherwise the inner store is asked and its answer goes through
 * remember. Writes reach the inner store first, and the entry then follows their outcome.
 */
#include "keychain/CachingKeychain.h"

#include "foundation/Paths.h"
#include "keychain/Keychain.h"

CachingKeychain::Key CachingKeychain::keyFor(const KeychainQuery& query) {
    return {Paths::dataRoot().string(), query.accessGroup.value_or(Keychain::defaultAccessGroup()), query.account};
}

// Only success and not-found are firm answers. Any other status erases the entry, so the next read
// asks the inner store again.
void CachingKeychain::remember(const Key& key, OSStatus status, const Data& value) {
    if (status == errSecSuccess || status == errSecItemNotFound)
        entries_[key] = Entry{status, status == errSecSuccess ? value : Data{}};
    else
        entries_.erase(key);
}

OSStatus CachingKeychain::copyMatching(const KeychainQuery& query, Data& value) {
    std::lock_guard lock(mutex_);
    const Key key = keyFor(query);
    if (auto found = entries_.find(key); found != entries_.end()) {
        if (found->second.status == errSecSuccess) value = found->second.value;
        return found->second.status;
    }
    // A prefetched group holds every item the inner store had, so an account missing from entries
    // does not exist.
    if (wholeGroups_.count({std::get<0>(key), std::get<1>(key)})) {
        remember(key, errSecItemNotFound);
        return errSecItemNotFound;
    }
    Data read;
    const OSStatus status = inner_->copyMatching(query, read);
    remember(key, status, read);
    if (status == errSecSuccess) value = std::move(read);
    return status;
}

void CachingKeychain::prefetch(const std::string& accessGroup) {
    std::lock_guard lock(mutex_);
    const std::string root = Paths::dataRoot().string();
    if (wholeGroups_.count({root, accessGroup})) return;
    std::map<std::string, Data> items;
    if (inner_->copyAll(accessGroup, items) != errSecSuccess) return;
    for (const auto& [account, value] : items) remember({root, accessGroup, account}, errSecSuccess, value);
    wholeGroups_.insert({root, accessGroup});
}

OSStatus CachingKeychain::add(const KeychainQuery& query, const Data& value, KeychainAccessibility accessibility) {
    std::lock_guard lock(mutex_);
    const Key key = keyFor(query);
    const OSStatus status = inner_->add(query, value, accessibility);
    if (status == errSecSuccess)
        remember(key, status, value);
    else
        entries_.erase(key);  // a duplicate holds bytes this cache has not seen
    return status;
}

OSStatus CachingKeychain::update(const KeychainQuery& query, const Data& value, KeychainAccessibility accessibility) {
    std::lock_guard lock(mutex_);
    const Key key = keyFor(query);
    const OSStatus status = inner_->update(query, value, accessibility);
    // A not-found result records the item as missing, and a refusal erases the entry.
    remember(key, status, value);
    return status;
}

OSStatus CachingKeychain::remove(const KeychainQuery& query) {
    std::lock_guard lock(mutex_);
    const Key key = keyFor(query);
    const OSStatus status = inner_->remove(query);
    // A successful removal leaves the item missing; a failed one is passed to remember with its
    // own status.
    remember(key, status == errSecSuccess ? errSecItemNotFound : status);
    return status;
}
