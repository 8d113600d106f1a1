/*
 * Holds the proxy fields in memory under one mutex and moves them to and from the settings store,
 * with the password kept apart through UserDefaultsHelper. storedValues reads the stored state,
 * take replaces the in-memory copy, and write persists a password and a batch of store changes,
 * putting the old password back when the store refuses. store and save both go through write and
 * differ in which keys they include and in what they do afterwards: store adopts the new values
 * only on success, save reloads from the store only when the store refuses.
 */
#include "API/ProxyManager.h"

#include "Storage/UserDefaultsHelper.h"
#include "foundation/UserDefaults.h"

ProxyManager& ProxyManager::shared() {
    static ProxyManager* manager = new ProxyManager();  // lives for the whole run
    return *manager;
}

// The constructor reads the store, so the first shared() call reads UserDefaultsHelper.
ProxyManager::ProxyManager() { reload(); }

ProxyManager::Values ProxyManager::storedValues() {
    auto& settings = UserDefaultsHelper::shared();
    auto& store = settings.userDefaults();
    Values values;
    values.enabledProxy = store.boolean(settings.kProxyEnabled).value_or(false);
    // Only the exact stored text "socks5" gives SOCKS5; a missing key or any other text gives
    // https.
    values.typeProxy = store.string(settings.kProxyType).value_or("") == "socks5" ? TypeProxy::socks5 : TypeProxy::https;
    values.server = store.string(settings.kProxyServer).value_or("");
    values.port = store.string(settings.kProxyPort).value_or("");
    values.auth = store.boolean(settings.kProxyAuth).value_or(false);
    values.login = store.string(settings.kProxyLogin).value_or("");
    // The password comes from settings.proxyPassword(), not from the store keys read above.
    values.password = settings.proxyPassword();
    return values;
}

void ProxyManager::reload() {
    // Read before taking the lock, so store reads never run with mutex_ held.
    const Values values = storedValues();
    {
        std::lock_guard lock(mutex_);
        // Reload also drops any registered switch callback; it has to be set again afterwards.
        updateSwitch_ = nullptr;
    }
    take(values);
}

void ProxyManager::take(const Values& values) {
    std::lock_guard lock(mutex_);
    values_ = values;
}

ProxyManager::Values ProxyManager::values() const {
    std::lock_guard lock(mutex_);
    return values_;
}

bool ProxyManager::store(const Values& values) {
    auto& settings = UserDefaultsHelper::shared();
    // Unlike save, both switches are written here along with the other fields.
    const auto result = write(values.password, UserDefaults::Changes{
                                                   {settings.kProxyEnabled, values.enabledProxy},
                                                   {settings.kProxyType, rawValue(values.typeProxy)},
                                                   {settings.kProxyServer, values.server},
                                                   {settings.kProxyPort, values.port},
                                                   {settings.kProxyAuth, values.auth},
                                                   {settings.kProxyLogin, values.login},
                                               });
    // On any refusal values_ keeps its old contents, matching what write left stored.
    if (result != SaveResult::saved) return false;
    take(values);
    return true;
}

ProxyManager::SaveResult ProxyManager::write(const std::string& password, const UserDefaults::Changes& changes) {
    auto& settings = UserDefaultsHelper::shared();
    // The old password is read first so it can be put back if the store write fails.
    const std::string kept = settings.proxyPassword();
    // The password goes first: a keychain that refuses it leaves everything as stored.
    if (!settings.setProxyPassword(password)) return SaveResult::passwordRefused;
    if (settings.userDefaults().set(changes)) return SaveResult::saved;
    // Its result is not looked at; storeRefused is returned either way.
    settings.setProxyPassword(kept);
    return SaveResult::storeRefused;
}

ProxyManager::UpdateSwitch ProxyManager::updateSwitch() const {
    std::lock_guard lock(mutex_);
    return updateSwitch_;
}
void ProxyManager::setUpdateSwitch(UpdateSwitch value) {
    std::lock_guard lock(mutex_);
    updateSwitch_ = std::move(value);
}
bool ProxyManager::enabledProxy() const {
    std::lock_guard lock(mutex_);
    return values_.enabledProxy;
}
void ProxyManager::setEnabledProxy(bool value) {
    std::lock_guard lock(mutex_);
    values_.enabledProxy = value;
}
TypeProxy ProxyManager::typeProxy() const {
    std::lock_guard lock(mutex_);
    return values_.typeProxy;
}
void ProxyManager::setTypeProxy(TypeProxy value) {
    std::lock_guard lock(mutex_);
    values_.typeProxy = value;
}
std::string ProxyManager::server() const {
    std::lock_guard lock(mutex_);
    return values_.server;
}
void ProxyManager::setServer(const std::string& value) {
    std::lock_guard lock(mutex_);
    values_.server = value;
}
std::string ProxyManager::port() const {
    std::lock_guard lock(mutex_);
    return values_.port;
}
void ProxyManager::setPort(const std::string& value) {
    std::lock_guard lock(mutex_);
    values_.port = value;
}
bool ProxyManager::auth() const {
    std::lock_guard lock(mutex_);
    return values_.auth;
}
void ProxyManager::setAuth(bool value) {
    std::lock_guard lock(mutex_);
    values_.auth = value;
}
std::string ProxyManager::login() const {
    std::lock_guard lock(mutex_);
    return values_.login;
}
void ProxyManager::setLogin(const std::string& value) {
    std::lock_guard lock(mutex_);
    values_.login = value;
}
std::string ProxyManager::password() const {
    std::lock_guard lock(mutex_);
    return values_.password;
}
void ProxyManager::setPassword(const std::string& value) {
    std::lock_guard lock(mutex_);
    values_.password = value;
}

ProxyManager::SaveResult ProxyManager::save() {
    auto& settings = UserDefaultsHelper::shared();
    // Writes a snapshot, so setters called during the write are not mixed into it.
    const Values current = values();
    const auto result = write(current.password, UserDefaults::Changes{
                                                    {settings.kProxyType, rawValue(current.typeProxy)},
                                                    {settings.kProxyServer, current.server},
                                                    {settings.kProxyPort, current.port},
                                                    {settings.kProxyLogin, current.login},
                                                });
    // Re-reading the store also reverts unsaved switch changes in memory; on passwordRefused the
    // in-memory fields stay as set, though nothing was stored. Example: a new server with a
    // refused store write goes back to the stored server.
    if (result == SaveResult::storeRefused) take(storedValues());
    return result;
}
