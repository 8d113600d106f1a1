#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class SSLServer;
}

// A Google-account issuer on 127.0.0.1 for tests and the demo, as strict as
// the real one for what a desktop client sends: the authorization page
// ("/o/oauth2/v2/auth") checks the client, the loopback redirect address, the
// "openid" scope and an S256 PKCE challenge, then redirects at once with a
// code (nobody has to type anything); the token endpoint ("/token") takes each
// code once, only with the same client, redirect address and a verifier that
// matches the challenge, and answers with an ID token (a JWT) for the account.
// Served over TLS with the stand-in's test CA.
class IssuerStandIn {
public:
    struct Options {
        int port = 0;  // 0: any free port
        std::filesystem::path stateDir;  // the TLS material, shared with the API stand-in
        std::string clientID;  // empty: the build setting
    };
    struct Account {
        std::string subject;
        std::string email;
    };
    // How the next sign-ins end.
    enum class Outcome {
        signIn,      // a code, then an ID token with the account's e-mail
        userCancels, // the page redirects with "access_denied"
        noIDToken,   // the token reply lacks "id_token"
        noEmail,     // the ID token lacks "email"
    };
    struct TokenRequest {
        std::map<std::string, std::string> fields;
        int status = 0;
    };

    explicit IssuerStandIn(Options options);
    ~IssuerStandIn();
    IssuerStandIn(const IssuerStandIn&) = delete;
    IssuerStandIn& operator=(const IssuerStandIn&) = delete;

    bool start();
    void stop();

    std::string authorizationURL() const;
    std::string tokenURL() const;
    std::filesystem::path caFile() const { return caFile_; }
    const std::string& clientID() const { return options_.clientID; }

    void setAccount(Account account);
    void setOutcome(Outcome outcome);
    // The e-mail an ID token of this issuer was issued for; none for any other text.
    std::optional<std::string> emailForIDToken(const std::string& token) const;
    std::vector<TokenRequest> tokenRequests() const;

private:
    struct PendingCode {
        std::string redirectURI;
        std::string challenge;
        Account account;
        Outcome outcome;
    };
    void authorize(const void* request, void* response);
    void token(const void* request, void* response);
    std::string idToken(const Account& account, bool withEmail);

    Options options_;
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = 0;
    std::filesystem::path caFile_;
    std::string signingKey_;

    mutable std::mutex mutex_;
    Account account_{"108204991357924680135", "demo.google@corvel.test"};
    Outcome outcome_ = Outcome::signIn;
    std::map<std::string, PendingCode> codes_;
    std::map<std::string, std::string> idTokens_;  // token -> e-mail
    std::vector<TokenRequest> tokenRequests_;
};
