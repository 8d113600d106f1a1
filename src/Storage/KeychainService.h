#pragma once

#include <string>

// The app's keychain items: the installation's device identifier and the
// e-mails received from Sign in with Apple, one per Apple user identifier, so
// one Apple ID's address is never sent for another. No state; create one per
// call.
class KeychainService {
public:
    static constexpr const char* deviceIdAccount = "qalm.Corvel-VPN";
    // Prefix of the Apple e-mail items; the Apple user identifier follows it.
    static constexpr const char* appleEmailAccount = "apple.mail.";

    // Reads the app's keychain items in one go, for the keychain to keep, and
    // makes sure of the device id: what the launch and the first requests
    // read. The app calls it off the main thread as it starts.
    static void prefetch();

    // Whether the keychain answers: false when it cannot be reached (no
    // session bus where this process looks for one, no Secret Service) or is
    // locked. What it said before may be answered from memory.
    static bool reachable();

    // The device identifier, made (an upper-case UUID) and stored on first use.
    // A stored value that is unreadable or contains "|" is replaced.
    std::string getDeviceId();
    // The e-mail stored for this Apple user identifier, or "" (always "" for
    // an empty identifier).
    std::string appleEmail(const std::string& appleUserId);
    // Keeps email for the identifier; nothing for an empty identifier.
    void saveAppleEmail(const std::string& appleUserId, const std::string& email);
};
