#pragma once

#include <string>

// The app's keychain items: the installation's device identifier and the
// e-mail last received from Sign in with Apple. No state; create one per call.
class KeychainService {
public:
    static constexpr const char* deviceIdAccount = "qalm.Corvel-VPN";
    static constexpr const char* appleEmailAccount = "apple.mail";

    // The device identifier, made (an upper-case UUID) and stored on first use.
    // A stored value that is unreadable or contains "|" is replaced.
    std::string getDeviceId();
    // The stored Apple e-mail, or "".
    std::string appleEmail();
    void saveAppleEmail(const std::string& email);
};
