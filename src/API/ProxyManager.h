#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "Storage/TypeProxy.h"
#include "foundation/UserDefaults.h"

// The user's proxy for the app's own API traffic, shared by the request
// engine, the settings pages and the push handler. Fields are read and
// written under one lock, since retried requests read them off the main loop.
class ProxyManager {
public:
    using UpdateSwitch = std::function<void(bool)>;
    // Every field at once: what one change sets and stores together.
    struct Values {
        bool enabledProxy = false;
        TypeProxy typeProxy = TypeProxy::https;
        std::string server;
        std::string port;
        bool auth = false;
        std::string login;
        std::string password;
    };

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

    enum class SaveResult { saved, passwordRefused, storeRefused };

    Values values() const;
    // Stores every field in one write of the settings store (the password in
    // the keychain), then holds them. False, with nothing changed, when the
    // keychain or the store refuses.
    bool store(const Values& values);

    // Persists kind, server, port and login in one write and the password (in
    // the keychain); the two switches are stored by whoever changes them. The
    // password goes first: when the keychain refuses it nothing is stored. When
    // the store cannot be written the fields go back to what it holds.
    SaveResult save();
    // Reads every field again from the settings store (a new data root in tests).
    void reload();

private:
    static Values storedValues();
    // The password into the keychain, then changes in one write of the store;
    // a refused write puts the old password back.
    static SaveResult write(const std::string& password, const UserDefaults::Changes& changes);
    void take(const Values& values);

    mutable std::mutex mutex_;
    UpdateSwitch updateSwitch_;
    Values values_;
};
