#include "API/ProxyManager.h"

#include "Storage/UserDefaultsHelper.h"
#include "foundation/UserDefaults.h"

ProxyManager& ProxyManager::shared() {
    static ProxyManager* manager = new ProxyManager();  // lives for the whole run
    return *manager;
}

ProxyManager::ProxyManager() { reload(); }

void ProxyManager::reload() {
    auto& settings = UserDefaultsHelper::shared();
    auto& store = settings.userDefaults();
    const bool enabled = store.boolean(settings.kProxyEnabled).value_or(false);
    const TypeProxy type = store.string(settings.kProxyType).value_or("") == "socks5" ? TypeProxy::socks5 : TypeProxy::https;
    std::string server = store.string(settings.kProxyServer).value_or("");
    std::string port = store.string(settings.kProxyPort).value_or("");
    const bool auth = store.boolean(settings.kProxyAuth).value_or(false);
    std::string login = store.string(settings.kProxyLogin).value_or("");
    std::string password = settings.proxyPassword();

    std::lock_guard lock(mutex_);
    updateSwitch_ = nullptr;
    enabledProxy_ = enabled;
    typeProxy_ = type;
    server_ = std::move(server);
    port_ = std::move(port);
    auth_ = auth;
    login_ = std::move(login);
    password_ = std::move(password);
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
    return enabledProxy_;
}
void ProxyManager::setEnabledProxy(bool value) {
    std::lock_guard lock(mutex_);
    enabledProxy_ = value;
}
TypeProxy ProxyManager::typeProxy() const {
    std::lock_guard lock(mutex_);
    return typeProxy_;
}
void ProxyManager::setTypeProxy(TypeProxy value) {
    std::lock_guard lock(mutex_);
    typeProxy_ = value;
}
std::string ProxyManager::server() const {
    std::lock_guard lock(mutex_);
    return server_;
}
void ProxyManager::setServer(const std::string& value) {
    std::lock_guard lock(mutex_);
    server_ = value;
}
std::string ProxyManager::port() const {
    std::lock_guard lock(mutex_);
    return port_;
}
void ProxyManager::setPort(const std::string& value) {
    std::lock_guard lock(mutex_);
    port_ = value;
}
bool ProxyManager::auth() const {
    std::lock_guard lock(mutex_);
    return auth_;
}
void ProxyManager::setAuth(bool value) {
    std::lock_guard lock(mutex_);
    auth_ = value;
}
std::string ProxyManager::login() const {
    std::lock_guard lock(mutex_);
    return login_;
}
void ProxyManager::setLogin(const std::string& value) {
    std::lock_guard lock(mutex_);
    login_ = value;
}
std::string ProxyManager::password() const {
    std::lock_guard lock(mutex_);
    return password_;
}
void ProxyManager::setPassword(const std::string& value) {
    std::lock_guard lock(mutex_);
    password_ = value;
}

bool ProxyManager::save() const {
    auto& settings = UserDefaultsHelper::shared();
    if (!settings.setProxyPassword(password())) return false;
    settings.setProxyType(typeProxy());
    settings.setProxyServer(server());
    settings.setProxyPort(port());
    settings.setProxyLogin(login());
    return true;
}
