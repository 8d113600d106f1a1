#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "Storage/TypeProxy.h"

// The user's proxy for the app's own API traffic, shared by the request
// engine, the settings pages and the push handler. Fields are read and
// written under one lock, since retried requests read them off the main loop.
class ProxyManager {
public:
    using UpdateSwitch = std::function<void(bool)>;

    static ProxyManager& shared();
    // Loads every field from the settings store.
    ProxyManager();

    UpdateSwitch updateSwitch() const;
    void setUpdateSwitch(UpdateSwitch value);
    bool enabledProxy() const;
    void setEnabledProxy(bool value);
    TypeProxy typeProxy() const;
    void setTypeProxy(TypeProxy value);
    std::string server() const;
    void setServer(const std::string& value);
    std::string port() const;
    void setPort(const std::string& value);
    bool auth() const;
    void setAuth(bool value);
    std::string login() const;
    void setLogin(const std::string& value);
    std::string password() const;
    void setPassword(const std::string& value);

    // Persists kind, server, port, login and (in the keychain) the password;
    // the two switches are stored by whoever changes them. The password goes
    // first: when the keychain refuses it nothing is stored and the answer is false.
    bool save() const;
    // Reads every field again from the settings store (a new data root in tests).
    void reload();

private:
    mutable std::mutex mutex_;
    UpdateSwitch updateSwitch_;
    bool enabledProxy_ = false;
    TypeProxy typeProxy_ = TypeProxy::https;
    std::string server_;
    std::string port_;
    bool auth_ = false;
    std::string login_;
    std::string password_;
};
