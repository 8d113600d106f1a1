#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "service/OpenVPNServerProfile.h"
#include "service/TicketDesk.h"
#include "service/VLESSServerProfile.h"

// What the stand-in knows: locations, accounts, pending e-mail codes, and how
// it answers each API method (the reply envelope). Safe from any thread.
class ServiceCatalog {
public:
    struct Location {
        std::string id;
        std::string countryCode;
        std::string cityCode;
        std::string type;       // "free" or "premium"
        std::string protocol;   // "ovpn" or "vless"
    };
    struct Account {
        std::string userId;
        std::string userToken;
        std::string email;
    };

    ServiceCatalog();

    // The code every e-mail sign-in accepts; by default four digits, as the
    // app's code row takes.
    void setVerificationCode(std::string code);
    std::string verificationCode() const;
    // The OpenVPN server the "ovpn" locations lead to. Without one, those
    // locations are not available (nothing would carry their tunnels).
    void setOpenVPNServer(std::optional<OpenVPNServerProfile> server);
    // The VLESS server the "vless" locations lead to. Without one, those
    // locations are not available (nothing would carry their tunnels).
    void setVLESSServer(std::optional<VLESSServerProfile> server);
    // Where the stand-in serves its pictures ("https://127.0.0.1:<port>/images/"); the banner's icon lies there.
    void setImageBase(std::string address);
    // Once set, a Google sign-in ("auth.social" with "gl") is taken only when
    // its "auth_id" is an ID token the check knows for its "user_email".
    using GoogleIDTokenCheck = std::function<std::optional<std::string>(const std::string& idToken)>;
    void setGoogleIDTokenCheck(GoogleIDTokenCheck check);

    // The reply envelope for one API request (form fields as received).
    // In document order, as the service writes its replies.
    nlohmann::ordered_json answer(const std::map<std::string, std::string>& fields);

    std::vector<Location> locations() const;
    // The support tickets taken so far.
    TicketDesk& tickets() { return tickets_; }
    // Every credential it has handed out (user, verification and VPN tokens),
    // for tests that look for them where they must not be.
    std::vector<std::string> credentialsIssued() const;
    static nlohmann::json ok(nlohmann::json response);
    static nlohmann::json error(int code, const std::string& type);

private:
    nlohmann::json loadMain(const std::map<std::string, std::string>& fields);
    nlohmann::json serverGet(const std::map<std::string, std::string>& fields, bool signedIn);
    nlohmann::json authStart(const std::map<std::string, std::string>& fields);
    nlohmann::json authCode(const std::map<std::string, std::string>& fields);
    nlohmann::json authSocial(const std::map<std::string, std::string>& fields);
    nlohmann::json userDelete(const std::map<std::string, std::string>& fields);
    const Account* accountFor(const std::map<std::string, std::string>& fields) const;
    Account& accountForEmail(const std::string& email);
    static std::string ovpnConfig(const Location& location, const OpenVPNServerProfile& server);
    std::string imageBase_;
    static std::string vlessConfig(const Location& location, const VLESSServerProfile& server);

    mutable std::mutex mutex_;
    std::vector<Location> locations_;
    std::map<std::string, Account> accountsByEmail_;
    std::map<std::string, std::string> verificationTokens_;  // token -> e-mail
    std::string verificationCode_ = "7315";
    std::optional<OpenVPNServerProfile> openVPNServer_;
    GoogleIDTokenCheck googleIDTokenCheck_;
    std::set<std::string> issued_;
    std::optional<VLESSServerProfile> vlessServer_;
    unsigned long long nextId_ = 1;
    TicketDesk tickets_;
};
