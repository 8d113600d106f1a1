/*
 * Implements KeychainStore on the Secret Service through libsecret's synchronous calls. Each
 * single-item operation first rejects an empty account, then refuses when there is no session bus.
 * It then takes the instance mutex and searches by identity attributes: account, access group and
 * data root. add, update and remove build on that search. A libsecret error maps to the locked
 * status when the collection is locked, and to the unreachable status otherwise. Holder types
 * release GLib tables, lists, values and errors on every return path.
 */
#include "keychain/SecretServiceKeychain.h"

#include <sys/auxv.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <libsecret/secret.h>

#include "foundation/Paths.h"
#include "keychain/Keychain.h"

namespace {
const SecretSchema* itemSchema() {
    // The schema is static, so the pointer passed to libsecret stays valid for the whole process.
    // The entry with a null name ends the attribute list.
    static const SecretSchema schema = {
        "org.corvel.vpn.GenericPassword",
        SECRET_SCHEMA_NONE,
        {
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"access-group", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"data-root", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"accessibility", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

// Each holder owns one GLib or libsecret reference and releases it in its destructor, so the early
// returns below free everything.
struct HashTableDeleter {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using Attributes = std::unique_ptr<GHashTable, HashTableDeleter>;

struct ErrorHolder {
    GError* error = nullptr;
    ~ErrorHolder() {
        if (error) g_error_free(error);
    }
};

struct ItemListHolder {
    GList* items = nullptr;
    ~ItemListHolder() { g_list_free_full(items, g_object_unref); }
    // A search may return several items; single-item lookups only ever use the first one.
    SecretItem* first() const { return items ? SECRET_ITEM(items->data) : nullptr; }
};

struct ValueHolder {
    SecretValue* value = nullptr;
    ~ValueHolder() {
        if (value) secret_value_unref(value);
    }
};

// Attributes that identify an item: account, group and the instance's data root.
Attributes identity(const KeychainQuery& query) {
    // Keys and values are g_strdup copies, which the table frees with g_free. The temporary
    // strings passed to put can therefore go away.
    Attributes table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    auto put = [&](const char* name, const std::string& value) {
        g_hash_table_insert(table.get(), g_strdup(name), g_strdup(value.c_str()));
    };
    put("account", query.account);
    // An absent group is filled in with the default group. A query with no group and a query
    // naming the default group address the same item.
    put("access-group", query.accessGroup.value_or(Keychain::defaultAccessGroup()));
    // Tagging each item with the data root keeps instances with different roots apart, even when
    // they share an access group.
    put("data-root", Paths::dataRoot().string());
    return table;
}

Attributes fullAttributes(const KeychainQuery& query, KeychainAccessibility accessibility) {
    auto table = identity(query);
    // Accessibility is written on add and update but is left out of identity. A lookup therefore
    // finds an item whatever accessibility it was stored with.
    g_hash_table_insert(table.get(), g_strdup("accessibility"), g_strdup(keychainAccessibilityName(accessibility)));
    return table;
}

// Without a session bus libsecret would try to auto-launch one; refuse instead.
// A process with AT_SECURE set (given file capabilities) has GLib ignore
// DBUS_SESSION_BUS_ADDRESS: only $XDG_RUNTIME_DIR/bus counts for it.
bool sessionBusAvailable() {
    // While AT_SECURE is set, the environment address is not read at all. An empty variable counts
    // as unset.
    const char* address = ::getauxval(AT_SECURE) ? nullptr : std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return true;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        std::error_code ignored;
        // The error code is discarded, so an unreadable runtime directory reads as no bus.
        return std::filesystem::exists(std::filesystem::path(runtime) / "bus", ignored);
    }
    return false;
}

OSStatus statusFor(const GError* error) {
    // Only a locked collection maps to errSecInteractionNotAllowed. Any other error, and a null
    // one, reports the keychain as unreachable.
    if (error && error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED)
        return errSecInteractionNotAllowed;
    return errSecNotAvailable;
}

// The first item matching query, or none; status reports a refusal.
OSStatus findItem(const KeychainQuery& query, bool loadSecret, ItemListHolder& found) {
    auto attributes = identity(query);
    ErrorHolder error;
    int flags = SECRET_SEARCH_NONE;
    // Loading secrets during the search saves a second round trip when the data is read. add and
    // update only need to know the item exists.
    if (loadSecret) flags |= SECRET_SEARCH_LOAD_SECRETS;
    found.items = secret_service_search_sync(nullptr, itemSchema(), attributes.get(),
                                             static_cast<SecretSearchFlags>(flags), nullptr, &error.error);
    if (error.error) return statusFor(error.error);
    // found keeps the list whatever the outcome. On success its first item is the match.
    return found.first() ? errSecSuccess : errSecItemNotFound;
}

SecretValue* makeValue(const Data& value) {
    return secret_value_new(reinterpret_cast<const gchar*>(value.data()), static_cast<gssize>(value.size()),
                            "application/octet-stream");
}
}  // namespace

OSStatus SecretServiceKeychain::copyMatching(const KeychainQuery& query, Data& value) {
    // An empty account is checked before the bus, so it yields errSecParam even when there is no
    // keyring.
    if (query.account.empty()) return errSecParam;
    if (!sessionBusAvailable()) return errSecNotAvailable;
    std::lock_guard lock(mutex_);
    ItemListHolder found;
    if (auto status = findItem(query, true, found); status != errSecSuccess) return status;
    SecretItem* item = found.first();
    // A locked item, or one whose secret did not load, is reported as locked rather than as
    // missing.
    if (secret_item_get_locked(item)) return errSecInteractionNotAllowed;
    ValueHolder secret{secret_item_get_secret(item)};
    if (!secret.value) return errSecInteractionNotAllowed;
    gsize length = 0;
    const gchar* bytes = secret_value_get(secret.value, &length);
    // The length comes from the value, not from a terminator, so the bytes are copied exactly,
    // embedded zero bytes included.
    value.assign(reinterpret_cast<const std::uint8_t*>(bytes), reinterpret_cast<const std::uint8_t*>(bytes) + length);
    return errSecSuccess;
}

OSStatus SecretServiceKeychain::copyAll(const std::string& accessGroup, std::map<std::string, Data>& items) {
    if (!sessionBusAvailable()) return errSecNotAvailable;
    std::lock_guard lock(mutex_);
    // Unlike identity, these attributes leave out the account. The search therefore matches every
    // item of the group under this data root.
    Attributes attributes(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    g_hash_table_insert(attributes.get(), g_strdup("access-group"), g_strdup(accessGroup.c_str()));
    g_hash_table_insert(attributes.get(), g_strdup("data-root"), g_strdup(Paths::dataRoot().c_str()));
    ErrorHolder error;
    ItemListHolder found;
    found.items = secret_service_search_sync(nullptr, itemSchema(), attributes.get(),
                                             static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
                                             nullptr, &error.error);
    if (error.error) return statusFor(error.error);
    for (GList* entry = found.items; entry; entry = entry->next) {
        SecretItem* item = SECRET_ITEM(entry->data);
        // One locked item, or one missing its account attribute or secret, ends the call with
        // errSecInteractionNotAllowed. Entries already copied stay in items.
        if (secret_item_get_locked(item)) return errSecInteractionNotAllowed;
        // secret_item_get_attributes returns a new table reference, which Attributes releases.
        Attributes itemAttributes(secret_item_get_attributes(item));
        const auto* account = static_cast<const gchar*>(g_hash_table_lookup(itemAttributes.get(), "account"));
        ValueHolder secret{secret_item_get_secret(item)};
        if (!account || !secret.value) return errSecInteractionNotAllowed;
        gsize length = 0;
        const gchar* bytes = secret_value_get(secret.value, &length);
        // The first of two items for one account is the one a single search finds.
        items.try_emplace(account, reinterpret_cast<const std::uint8_t*>(bytes),
                          reinterpret_cast<const std::uint8_t*>(bytes) + length);
    }
    return errSecSuccess;
}

OSStatus SecretServiceKeychain::add(const KeychainQuery& query, const Data& value,
                                    KeychainAccessibility accessibility) {
    if (query.account.empty()) return errSecParam;
    if (!sessionBusAvailable()) return errSecNotAvailable;
    std::lock_guard lock(mutex_);
    ItemListHolder existing;
    // Existence is checked first, so add never stores a second item under the same identity. A
    // refusal from the search is passed through unchanged.
    auto status = findItem(query, false, existing);
    if (status == errSecSuccess) return errSecDuplicateItem;
    if (status != errSecItemNotFound) return status;

    auto attributes = fullAttributes(query, accessibility);
    ValueHolder secret{makeValue(value)};
    ErrorHolder error;
    // The label only names the item for people browsing the keyring; lookups go by attributes
    // alone.
    std::string label = "Corvel VPN: " + query.account;
    // The item is stored in the default collection. A false result with no error set also maps to
    // unreachable through statusFor.
    bool stored = secret_password_storev_binary_sync(itemSchema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                                     label.c_str(), secret.value, nullptr, &error.error);
    return stored ? errSecSuccess : statusFor(error.error);
}

OSStatus SecretServiceKeychain::update(const KeychainQuery& query, const Data& value,
                                       KeychainAccessibility accessibility) {
    if (query.account.empty()) return errSecParam;
    if (!sessionBusAvailable()) return errSecNotAvailable;
    std::lock_guard lock(mutex_);
    ItemListHolder existing;
    if (auto status = findItem(query, false, existing); status != errSecSuccess) return status;
    SecretItem* item = existing.first();
    // The call is refused before anything is written, so a locked item reports the same status
    // copyMatching gives.
    if (secret_item_get_locked(item)) return errSecInteractionNotAllowed;

    ValueHolder secret{makeValue(value)};
    ErrorHolder error;
    // The secret is replaced first; the attributes are rewritten only after that succeeds.
    if (!secret_item_set_secret_sync(item, secret.value, nullptr, &error.error)) return statusFor(error.error);
    auto attributes = fullAttributes(query, accessibility);
    // The data is already replaced; a failure to record the new accessibility
    // leaves the old one, which is no reason to report the update as failed.
    ErrorHolder attributeError;
    // The full set is written, including the identity values the search matched, so the item stays
    // findable under the same query.
    secret_item_set_attributes_sync(item, itemSchema(), attributes.get(), nullptr, &attributeError.error);
    return errSecSuccess;
}

OSStatus SecretServiceKeychain::remove(const KeychainQuery& query) {
    if (query.account.empty()) return errSecParam;
    if (!sessionBusAvailable()) return errSecNotAvailable;
    std::lock_guard lock(mutex_);
    auto attributes = identity(query);
    ErrorHolder error;
    // This clears every item matching the identity, not just the first. A false result with no
    // error means nothing matched.
    bool removed = secret_password_clearv_sync(itemSchema(), attributes.get(), nullptr, &error.error);
    if (error.error) return statusFor(error.error);
    return removed ? errSecSuccess : errSecItemNotFound;
}
