/*
 * Keeps items in a map keyed by data root, access group and account. The root is read from Paths
 * at each call, so changing it hides earlier items without erasing them. One mutex guards the
 * items and the four fault statuses. A fault set through a fail method makes each later call of
 * that kind return it before the map is touched, until it is set back to errSecSuccess. put, data,
 * accessibility and count ignore the faults.
 */
#include "keychain/InMemoryKeychain.h"

#include "foundation/Paths.h"
#include "keychain/Keychain.h"

std::shared_ptr<InMemoryKeychain> InMemoryKeychain::install() {
    auto store = std::make_shared<InMemoryKeychain>();
    Keychain::install(store);
    return store;
}

InMemoryKeychain::Key InMemoryKeychain::keyFor(const KeychainQuery& query) {
    return {Paths::dataRoot().string(), query.accessGroup.value_or(Keychain::defaultAccessGroup()), query.account};
}

OSStatus InMemoryKeychain::copyMatching(const KeychainQuery& query, Data& value) {
    std::lock_guard lock(mutex_);
    if (readFault_ != errSecSuccess) return readFault_;
    auto found = items_.find(keyFor(query));
    if (found == items_.end()) return errSecItemNotFound;
    value = found->second.value;
    return errSecSuccess;
}

OSStatus InMemoryKeychain::add(const KeychainQuery& query, const Data& value, KeychainAccessibility accessibility) {
    std::lock_guard lock(mutex_);
    // An empty account is refused before the fault is checked, so it gives errSecParam even while
    // adds are failing.
    if (query.account.empty()) return errSecParam;
    if (addFault_ != errSecSuccess) return addFault_;
    // try_emplace leaves an existing item as it was, so adding over one returns
    // errSecDuplicateItem and keeps its old bytes and accessibility.
    auto [position, inserted] = items_.try_emplace(keyFor(query), Item{value, accessibility});
    (void)position;
    return inserted ? errSecSuccess : errSecDuplicateItem;
}

OSStatus InMemoryKeychain::update(const KeychainQuery& query, const Data& value,
                                  KeychainAccessibility accessibility) {
    std::lock_guard lock(mutex_);
    if (updateFault_ != errSecSuccess) return updateFault_;
    auto found = items_.find(keyFor(query));
    if (found == items_.end()) return errSecItemNotFound;
    found->second = Item{value, accessibility};
    return errSecSuccess;
}

OSStatus InMemoryKeychain::remove(const KeychainQuery& query) {
    std::lock_guard lock(mutex_);
    if (removeFault_ != errSecSuccess) return removeFault_;
    // Removing an absent item returns errSecItemNotFound, not success.
    return items_.erase(keyFor(query)) ? errSecSuccess : errSecItemNotFound;
}

// The read fault applies here too. The caller's map is not cleared: one entry is written for each
// account of the group under the current root, and other entries stay.
OSStatus InMemoryKeychain::copyAll(const std::string& accessGroup, std::map<std::string, Data>& items) {
    std::lock_guard lock(mutex_);
    if (readFault_ != errSecSuccess) return readFault_;
    const std::string root = Paths::dataRoot().string();
    for (const auto& [key, item] : items_)
        if (std::get<0>(key) == root && std::get<1>(key) == accessGroup) items[std::get<2>(key)] = item.value;
    return errSecSuccess;
}

void InMemoryKeychain::failReads(OSStatus status) {
    std::lock_guard lock(mutex_);
    readFault_ = status;
}

void InMemoryKeychain::failAdds(OSStatus status) {
    std::lock_guard lock(mutex_);
    addFault_ = status;
}

void InMemoryKeychain::failUpdates(OSStatus status) {
    std::lock_guard lock(mutex_);
    updateFault_ = status;
}

void InMemoryKeychain::failRemoves(OSStatus status) {
    std::lock_guard lock(mutex_);
    removeFault_ = status;
}

void InMemoryKeychain::put(const KeychainQuery& query, Data value, KeychainAccessibility accessibility) {
    std::lock_guard lock(mutex_);
    // Unlike add, this overwrites an existing item and accepts an empty account.
    items_[keyFor(query)] = Item{std::move(value), accessibility};
}

std::optional<Data> InMemoryKeychain::data(const KeychainQuery& query) const {
    std::lock_guard lock(mutex_);
    auto found = items_.find(keyFor(query));
    if (found == items_.end()) return std::nullopt;
    return found->second.value;
}

std::optional<KeychainAccessibility> InMemoryKeychain::accessibility(const KeychainQuery& query) const {
    std::lock_guard lock(mutex_);
    auto found = items_.find(keyFor(query));
    if (found == items_.end()) return std::nullopt;
    return found->second.accessibility;
}

// Items planted under another data root are not counted.
std::size_t InMemoryKeychain::count() const {
    std::lock_guard lock(mutex_);
    auto root = Paths::dataRoot().string();
    std::size_t total = 0;
    for (const auto& [key, item] : items_)
        if (std::get<0>(key) == root) ++total;
    return total;
}
