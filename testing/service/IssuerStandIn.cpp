#include "service/IssuerStandIn.h"

#include <atomic>
#include <ctime>
#include <regex>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include "foundation/Bundle.h"
#include "service/TestCertificates.h"

using nlohmann::json;

namespace {
// Standard Base64 from EVP_EncodeBlock turned into the unpadded URL-safe form that JWTs and PKCE
// use. The buffer holds 4 characters per started 3-byte group plus the NUL that EVP_EncodeBlock
// writes; e.g. 32 bytes take 4*((32+2)/3)+1 = 45, of which 44 are written, ending in one '=' that
// is then stripped, leaving 43.
std::string base64url(const unsigned char* bytes, size_t size) {
    std::string out(4 * ((size + 2) / 3) + 1, '\0');
    // Shrinks to the length EVP_EncodeBlock reports, which leaves out the NUL.
    out.resize(static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes, static_cast<int>(size))));
    while (!out.empty() && out.back() == '=') out.pop_back();
    for (char& c : out) c = c == '+' ? '-' : c == '/' ? '_' : c;
    return out;
}
std::string base64url(const std::string& text) {
    return base64url(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

// 24 random bytes are a multiple of 3, so they always encode to exactly 32 characters with no
// padding, placed after the prefix.
std::string randomToken(const char* prefix) {
    unsigned char bytes[24];
    RAND_bytes(bytes, sizeof bytes);
    return prefix + base64url(bytes, sizeof bytes);
}

// The PKCE S256 transform: SHA-256 of the verifier's bytes, base64url-encoded; a 32-byte digest
// always gives 43 characters, the length isChallenge demands.
std::string s256(const std::string& verifier) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(verifier.data(), verifier.size(), digest, &length, EVP_sha256(), nullptr);
    return base64url(digest, length);
}

// What RFC 7636 allows for a verifier and what S256 makes of one.
bool isVerifier(const std::string& text) {
    // Unreserved characters only, length 43 to 128; regex_match requires the whole text to match,
    // not a part of it.
    static const std::regex form("[A-Za-z0-9._~-]{43,128}");
    return std::regex_match(text, form);
}
bool isChallenge(const std::string& text) {
    // Exactly 43 base64url characters, the length of an encoded SHA-256 digest, so a challenge of
    // any other length is refused before it is stored.
    static const std::regex form("[A-Za-z0-9_-]{43}");
    return std::regex_match(text, form);
}

// Only the loopback interface with a port: a desktop client's redirect
// address (RFC 8252 section 7.3). Anything else never gets a code.
bool isLoopbackRedirect(const std::string& uri) {
    static const std::regex form(R"(http://(127\.0\.0\.1|\[::1\]|localhost):([0-9]{1,5})(/[A-Za-z0-9._~/-]*)?)");
    std::smatch match;
    if (!std::regex_match(uri, match, form)) return false;
    // The regex lets 0 and values up to 99999 through, so the numeric range is checked here; stoi
    // cannot overflow on at most five digits.
    const int port = std::stoi(match[2].str());
    return port > 0 && port < 65536;
}

// Values are percent-encoded, names are used as given. The URI passed here has already matched
// isLoopbackRedirect, so it carries no query of its own to clash with the appended "?".
std::string withQuery(const std::string& uri, const httplib::Params& params) {
    std::string query;
    for (const auto& [name, value] : params)
        query += (query.empty() ? "" : "&") + name + "=" + httplib::detail::encode_query_param(value);
    return uri + "?" + query;
}

// Plain 400 page instead of a redirect, for errors found before the redirect address has been
// checked.
void errorPage(httplib::Response& response, const std::string& error) {
    response.status = 400;
    response.set_content("Sign-in refused: " + error + "\n", "text/plain");
}

// Token endpoint errors as the OAuth JSON object {"error": ...} with the given status.
void tokenError(httplib::Response& response, int status, const std::string& error) {
    response.status = status;
    response.set_content(json{{"error", error}}.dump(), "application/json");
}
}  // namespace

// Fills in defaults: the client ID from the bundle's info entry (empty when absent) and a state
// folder under the temp directory. The HMAC key for ID tokens is new for each instance, so one
// instance never recognizes another's tokens.
IssuerStandIn::IssuerStandIn(Options options) : options_(std::move(options)) {
    if (options_.clientID.empty()) options_.clientID = Bundle::main().infoString("CorvelGoogleClientID").value_or("");
    if (options_.stateDir.empty()) options_.stateDir = std::filesystem::temp_directory_path() / "corvel-service";
    signingKey_ = randomToken("");
}

IssuerStandIn::~IssuerStandIn() { stop(); }

// Returns false when the TLS files cannot be had, the server is invalid or the port cannot be
// bound. The handlers capture this, so the object must outlive the server thread; stop, also run
// by the destructor, ends and joins it.
bool IssuerStandIn::start() {
    auto certificates = TestCertificates::ensure(options_.stateDir);
    if (!certificates) return false;
    caFile_ = certificates->caFile;
    server_ = std::make_unique<httplib::SSLServer>(certificates->certificateFile.c_str(), certificates->keyFile.c_str());
    if (!server_->is_valid()) return false;
    server_->Get("/o/oauth2/v2/auth", [this](const httplib::Request& request, httplib::Response& response) {
        authorize(&request, &response);
    });
    server_->Post("/token", [this](const httplib::Request& request, httplib::Response& response) { token(&request, &response); });

    // Port 0 asks for any free port, whose number bind_to_any_port returns; a fixed port yields
    // that port or -1 on failure.
    port_ = options_.port == 0 ? server_->bind_to_any_port("127.0.0.1")
                               : (server_->bind_to_port("127.0.0.1", options_.port) ? options_.port : -1);
    if (port_ <= 0) return false;
    // Lets the wait below end even when listen_after_bind returns without the server ever running;
    // the shared_ptr keeps the flag alive for the thread after start returns.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    thread_ = std::thread([this, ended] {
        server_->listen_after_bind();
        ended->store(true);
    });
    while (!server_->is_running() && !ended->load()) std::this_thread::yield();
    return true;
}

// Stopping the server makes listen_after_bind return, so the join cannot hang; after the join the
// thread is no longer joinable, so a second call only asks the server to stop again.
void IssuerStandIn::stop() {
    if (server_) server_->stop();
    if (thread_.joinable()) thread_.join();
}

// Meaningful only after start has bound a port; before that port_ is 0.
std::string IssuerStandIn::authorizationURL() const { return "https://127.0.0.1:" + std::to_string(port_) + "/o/oauth2/v2/auth"; }
std::string IssuerStandIn::tokenURL() const { return "https://127.0.0.1:" + std::to_string(port_) + "/token"; }

// Affects only codes issued after the call, because authorize copies the account into each
// PendingCode; setOutcome works the same way.
void IssuerStandIn::setAccount(Account account) {
    std::lock_guard lock(mutex_);
    account_ = std::move(account);
}

void IssuerStandIn::setOutcome(Outcome outcome) {
    std::lock_guard lock(mutex_);
    outcome_ = outcome;
}

// Matches the exact token text; a token issued without e-mail is stored with an empty string, so a
// found token can still yield "".
std::optional<std::string> IssuerStandIn::emailForIDToken(const std::string& token) const {
    std::lock_guard lock(mutex_);
    auto found = idTokens_.find(token);
    if (found == idTokens_.end()) return std::nullopt;
    return found->second;
}

// A copy taken under the mutex, so the caller can read it while the server thread keeps appending.
std::vector<IssuerStandIn::TokenRequest> IssuerStandIn::tokenRequests() const {
    std::lock_guard lock(mutex_);
    return tokenRequests_;
}

// Checks run in a fixed order: the client and the redirect address first, answered with a plain
// page, since the address is not yet known to be loopback; every later error redirects to it with
// an "error" parameter. E.g. response_type=token sends the browser to
// redirect_uri?error=unsupported_response_type.
void IssuerStandIn::authorize(const void* rawRequest, void* rawResponse) {
    const auto& request = *static_cast<const httplib::Request*>(rawRequest);
    auto& response = *static_cast<httplib::Response*>(rawResponse);
    // Until client and redirect address check out, errors stay on the page.
    if (request.get_param_value("client_id") != options_.clientID) return errorPage(response, "invalid_client");
    const std::string redirectURI = request.get_param_value("redirect_uri");
    if (!isLoopbackRedirect(redirectURI)) return errorPage(response, "redirect_uri_mismatch");

    httplib::Params answer;
    // A state sent by the client is echoed unchanged in every redirect, success or error.
    if (request.has_param("state")) answer.emplace("state", request.get_param_value("state"));
    auto redirect = [&](const std::string& name, const std::string& value) {
        answer.emplace(name, value);
        response.set_redirect(withQuery(redirectURI, answer), 302);
    };
    // Padding with spaces lets one find match openid as a whole word anywhere in the
    // space-separated list, e.g. "email openid" but not "openidx".
    const std::string scope = " " + request.get_param_value("scope") + " ";
    if (request.get_param_value("response_type") != "code") return redirect("error", "unsupported_response_type");
    if (scope.find(" openid ") == std::string::npos) return redirect("error", "invalid_scope");
    if (request.get_param_value("code_challenge_method") != "S256" || !isChallenge(request.get_param_value("code_challenge")))
        return redirect("error", "invalid_request");

    // Guards outcome_, account_ and codes_ against setAccount, setOutcome and the token handler on
    // other threads.
    std::lock_guard lock(mutex_);
    if (outcome_ == Outcome::userCancels) return redirect("error", "access_denied");
    const std::string code = randomToken("4/");
    // Keeps the redirect address and challenge for comparison at exchange time, with copies of the
    // current account and outcome, so later setAccount or setOutcome calls leave this sign-in
    // unchanged.
    codes_[code] = PendingCode{redirectURI, request.get_param_value("code_challenge"), account_, outcome_};
    redirect("code", code);
}

// Every request, accepted or refused, ends up in tokenRequests_ with its form fields and final
// status.
void IssuerStandIn::token(const void* rawRequest, void* rawResponse) {
    const auto& request = *static_cast<const httplib::Request*>(rawRequest);
    auto& response = *static_cast<httplib::Response*>(rawResponse);
    TokenRequest record;
    for (const auto& [name, value] : request.params) record.fields.emplace(name, value);
    auto field = [&](const char* name) {
        auto found = record.fields.find(name);
        return found == record.fields.end() ? std::string{} : found->second;
    };

    std::lock_guard lock(mutex_);
    // The checks live in a lambda so each early return still falls through to the recording below.
    auto answer = [&] {
        // The Content-Type only has to start with the form type, so a charset suffix is accepted.
        if (request.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) != 0)
            return tokenError(response, 400, "invalid_request");
        if (field("grant_type") != "authorization_code") return tokenError(response, 400, "unsupported_grant_type");
        // A wrong client gets 401 and, being checked before the code lookup, leaves the code
        // unused.
        if (field("client_id") != options_.clientID) return tokenError(response, 401, "invalid_client");
        // A code is good for one exchange, whatever that exchange brings.
        auto pending = codes_.find(field("code"));
        if (pending == codes_.end()) return tokenError(response, 400, "invalid_grant");
        // Copied before the erase; the code is removed as soon as it is found, so a failing
        // redirect or verifier check still uses it up and a retry gets invalid_grant.
        const PendingCode code = pending->second;
        codes_.erase(pending);
        const std::string verifier = field("code_verifier");
        if (field("redirect_uri") != code.redirectURI || !isVerifier(verifier) || s256(verifier) != code.challenge)
            return tokenError(response, 400, "invalid_grant");

        json reply = {{"access_token", randomToken("ya29.")},
                      {"token_type", "Bearer"},
                      {"expires_in", 3599},
                      {"scope", "openid email"}};
        // noIDToken leaves id_token out, noEmail issues one without the e-mail claims, and signIn
        // includes them.
        if (code.outcome != Outcome::noIDToken) reply["id_token"] = idToken(code.account, code.outcome != Outcome::noEmail);
        response.status = 200;
        response.set_header("Cache-Control", "no-store");
        response.set_content(reply.dump(), "application/json");
    };
    answer();
    // 200 on success, otherwise the status the failing check set.
    record.status = response.status;
    tokenRequests_.push_back(std::move(record));
}

// An HS256 JWT: base64url of the header JSON and of the claims JSON joined by a dot, then a dot
// and the base64url HMAC-SHA256 of that text under signingKey_. The issuer is this server's own
// address and port, the audience the client ID, the lifetime one hour.
std::string IssuerStandIn::idToken(const Account& account, bool withEmail) {
    const auto now = static_cast<long long>(std::time(nullptr));
    json claims = {{"iss", "https://127.0.0.1:" + std::to_string(port_)},
                   {"aud", options_.clientID},
                   {"sub", account.subject},
                   {"iat", now},
                   {"exp", now + 3600}};
    if (withEmail) {
        claims["email"] = account.email;
        claims["email_verified"] = true;
    }
    const std::string signedPart = base64url(json{{"alg", "HS256"}, {"typ", "JWT"}}.dump()) + "." + base64url(claims.dump());
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), signingKey_.data(), static_cast<int>(signingKey_.size()),
         reinterpret_cast<const unsigned char*>(signedPart.data()), signedPart.size(), mac, &length);
    const std::string token = signedPart + "." + base64url(mac, length);
    // Runs with mutex_ held by token, which guards this map; a token without e-mail is stored with
    // an empty string.
    idTokens_[token] = withEmail ? account.email : "";
    return token;
}
