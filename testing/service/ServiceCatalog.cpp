#include "service/ServiceCatalog.h"

#include <openssl/evp.h>

#include "service/LanguagePacks.h"

using nlohmann::json;

namespace {
// Returns an empty string for a missing key, so every handler treats an absent field and an empty
// one alike.
std::string field(const std::map<std::string, std::string>& fields, const std::string& key) {
    auto found = fields.find(key);
    return found == fields.end() ? std::string{} : found->second;
}

// A stable short token derived from text, so a device keeps its token.
std::string digestToken(const std::string& prefix, const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = prefix;
    for (unsigned i = 0; i < 12; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 0x0F];
    }
    return out;
}
}  // namespace

// One location for each pairing of free or premium with ovpn or vless, plus one account present
// from the start. Its token is not put in issued_, unlike the tokens of accounts made by
// accountForEmail.
ServiceCatalog::ServiceCatalog()
    : locations_{{"1", "de", "fra", "free", "ovpn"},
                 {"2", "nl", "ams", "free", "vless"},
                 {"3", "fi", "hel", "premium", "vless"},
                 {"4", "us", "nyc", "premium", "ovpn"}} {
    accountsByEmail_["demo@corvel.test"] = Account{"u-1", "ut-demo-0001", "demo@corvel.test"};
}

void ServiceCatalog::setVerificationCode(std::string code) {
    std::lock_guard lock(mutex_);
    verificationCode_ = std::move(code);
}

std::string ServiceCatalog::verificationCode() const {
    std::lock_guard lock(mutex_);
    return verificationCode_;
}

void ServiceCatalog::setOpenVPNServer(std::optional<OpenVPNServerProfile> server) {
    std::lock_guard lock(mutex_);
    openVPNServer_ = std::move(server);
}

void ServiceCatalog::setVLESSServer(std::optional<VLESSServerProfile> server) {
    std::lock_guard lock(mutex_);
    vlessServer_ = std::move(server);
}

void ServiceCatalog::setGoogleIDTokenCheck(GoogleIDTokenCheck check) {
    std::lock_guard lock(mutex_);
    googleIDTokenCheck_ = std::move(check);
}

// Copied out of a set, so the list is sorted and holds each credential once.
std::vector<std::string> ServiceCatalog::credentialsIssued() const {
    std::lock_guard lock(mutex_);
    return {issued_.begin(), issued_.end()};
}

std::vector<ServiceCatalog::Location> ServiceCatalog::locations() const {
    std::lock_guard lock(mutex_);
    return locations_;
}

json ServiceCatalog::ok(json response) { return {{"status", "ok"}, {"response", std::move(response)}}; }

json ServiceCatalog::error(int code, const std::string& type) {
    return {{"status", "error"}, {"response", {{"error_code", code}, {"error_type", type}}}};
}

void ServiceCatalog::setImageBase(std::string address) {
    std::lock_guard lock(mutex_);
    imageBase_ = std::move(address);
}

// The whole dispatch runs under this lock. The private handlers do not lock, so they must only be
// reached from here. An unknown or absent method gets an error envelope with code 404; the HTTP
// status is set by the caller.
nlohmann::ordered_json ServiceCatalog::answer(const std::map<std::string, std::string>& fields) {
    std::lock_guard lock(mutex_);
    const std::string method = field(fields, "method");
    if (method == "load.main") return loadMain(fields);
    if (method == "get.langfile") {
        auto pack = LanguagePacks::pack(field(fields, "need_lang"));
        // An unknown or absent need_lang falls back to the English pack.
        if (pack.is_null()) pack = LanguagePacks::pack("en");
        return nlohmann::ordered_json{{"status", "ok"}, {"response", {{"data", std::move(pack)}}}};
    }
    if (method == "server.get") return serverGet(fields, true);
    // Passing false means no account is looked up, so a premium location asked for this way always
    // answers auth_required.
    if (method == "server.get.no_auth") return serverGet(fields, false);
    if (method == "auth.start") return authStart(fields);
    if (method == "auth.code") return authCode(fields);
    if (method == "auth.social") return authSocial(fields);
    if (method == "user.delete") return userDelete(fields);
    // Both message and user_email are required. The ticket id is the next value of the shared
    // counter and is stored with all of the request's fields.
    if (method == "ticket.send") {
        if (field(fields, "message").empty() || field(fields, "user_email").empty()) return error(12, "ticket_empty_form");
        const auto id = nextId_++;
        tickets_.take(id, fields);
        return ok({{"ticket_id", id}});
    }
    // These four are acknowledged with no "response" member at all.
    if (method == "banner.info" || method == "proxy.info" || method == "proxy.test" || method == "connect.back.error")
        return {{"status", "ok"}};
    return error(404, "unknown_method");
}

// Linear search over every account by token; an empty or absent token never matches. The pointer
// refers into the map and stays valid until that account is erased.
const ServiceCatalog::Account* ServiceCatalog::accountFor(const std::map<std::string, std::string>& fields) const {
    const std::string token = field(fields, "user_token");
    if (token.empty()) return nullptr;
    for (const auto& [email, account] : accountsByEmail_)
        if (account.userToken == token) return &account;
    return nullptr;
}

// An existing account is returned unchanged, so signing in again with the same e-mail yields the
// same id and token. Otherwise the id is counter+1. With the demo account as "u-1" and the counter
// at 1, the first new account is "u-2" and the counter becomes 2. The token depends on the e-mail
// alone, so an account deleted and made again gets the same token back.
ServiceCatalog::Account& ServiceCatalog::accountForEmail(const std::string& email) {
    auto found = accountsByEmail_.find(email);
    if (found != accountsByEmail_.end()) return found->second;
    const auto id = nextId_++;
    auto& account = accountsByEmail_[email] = Account{"u-" + std::to_string(id + 1), digestToken("ut-", email), email};
    issued_.insert(account.userToken);
    return account;
}

json ServiceCatalog::loadMain(const std::map<std::string, std::string>& fields) {
    // The user block carries e-mail and id only when user_token matches an account; otherwise it
    // holds just is_auth false.
    const Account* account = accountFor(fields);
    json user = account ? json{{"is_auth", true}, {"email", account->email}, {"user_hash_id", account->userId}}
                        : json{{"is_auth", false}};
    json locations = json::array();
    // icon_name reuses the country code.
    for (const auto& location : locations_)
        locations.push_back({{"id", location.id},
                             {"country_code", location.countryCode},
                             {"city_code", location.cityCode},
                             {"icon_name", location.countryCode},
                             {"type_location", location.type}});
    // device_token comes from device_id, so a device gets the same token on every load, even when
    // device_id is absent. The banner icon is prefixed with imageBase_, which stays empty until
    // setImageBase is called.
    return ok({
        {"faq_link", "https://127.0.0.1/faq"},
        {"terms_of_use_link", "https://127.0.0.1/terms"},
        {"privacy_policy_link", "https://127.0.0.1/privacy"},
        {"device_token", digestToken("dt-", field(fields, "device_id"))},
        {"user", std::move(user)},
        {"language",
         {{"lang", field(fields, "setting_lang").empty() ? "en" : field(fields, "setting_lang")},
          {"last_lang_ver", LanguagePacks::version},
          {"available_list", json::array({{{"code", "en"}, {"name", "English"}}, {{"code", "fa"}, {"name", "فارسی"}}})}}},
        {"locations_list", std::move(locations)},
        {"banners", json::array({{{"id", 7},
                                  {"code", "welcome"},
                                  {"icon", imageBase_ + "banner_welcome.svg"},
                                  {"type", "app"},
                                  {"link", "settings"}}})},
        {"settings",
         {{"social_button_active", true},
          {"social_no_change", false},
          {"need_update", false},
          {"need_update_force", false},
          {"show_request_review", true},
          {"protocols", {{"ovpn_tcp_x", true}, {"vless", true}}}}},
    });
}

// An unknown location_id answers location_not_found. So does a known one whose protocol has no
// server configured. A free location is served without any account.
json ServiceCatalog::serverGet(const std::map<std::string, std::string>& fields, bool signedIn) {
    const std::string id = field(fields, "location_id");
    for (const auto& location : locations_) {
        if (location.id != id) continue;
        const Account* account = signedIn ? accountFor(fields) : nullptr;
        if (location.type == "premium" && !account) return error(401, "auth_required");
        if (location.protocol == "ovpn") {
            if (!openVPNServer_) return error(404, "location_not_found");
            // A signed-in user authenticates as their account id; anyone else becomes "guest-"
            // followed by the device_id.
            const std::string user = account ? account->userId : "guest-" + field(fields, "device_id");
            // insert returns an iterator to the element whether it was new or already present. The
            // password is therefore recorded once and returned either way.
            const auto password =
                *issued_.insert(OpenVPNServerProfile::password(openVPNServer_->credentialSecret, user)).first;
            return ok({{"protocol", "ovpn"},
                       {"config", ovpnConfig(location, *openVPNServer_)},
                       {"auth_user", user},
                       {"auth_token", password}});
        }
        if (!vlessServer_) return error(404, "location_not_found");
        // Every vless location and every user get the same server uuid.
        issued_.insert(vlessServer_->uuid);
        return ok({{"protocol", "vless"}, {"config", vlessConfig(location, *vlessServer_)}});
    }
    return error(404, "location_not_found");
}

std::string ServiceCatalog::ovpnConfig(const Location& location, const OpenVPNServerProfile& server) {
    // The location id goes on a leading comment line; the rest is the server profile's own client
    // configuration.
    return "# Corvel test location " + location.id + "\n" + server.clientConfiguration();
}

// A profile as the service writes it for the proxy engine: the server's
// VLESS outbound with its id, DNS through it, and a direct outbound beside.
std::string ServiceCatalog::vlessConfig(const Location& location, const VLESSServerProfile& server) {
    // The tag "proxy-<id>" is also the DNS detour below, so DNS queries leave through this
    // outbound. flow is added only when the profile has one.
    json outbound{{"type", "vless"},
                  {"tag", "proxy-" + location.id},
                  {"server", server.host},
                  {"server_port", server.port},
                  {"uuid", server.uuid}};
    if (!server.flow.empty()) outbound["flow"] = server.flow;
    json config = {
        {"log", {{"level", "warn"}}},
        {"inbounds", json::array({{{"type", "tun"}, {"tag", "tun-in"}, {"auto_route", true}}})},
        {"outbounds", json::array({outbound, {{"type", "direct"}, {"tag", "direct"}}})},
    };
    // Without a dnsServer the configuration has no dns section at all.
    if (!server.dnsServer.empty())
        config["dns"] = {{"servers", json::array({{{"tag", "remote"},
                                                   {"address", "tcp://" + server.dnsServer},
                                                   {"detour", "proxy-" + location.id}}})}};
    return config.dump();
}

// The only check on the e-mail is that it holds an '@'. The token is seeded with the e-mail plus
// the counter, so each start for the same e-mail gives a new token, and earlier ones stay pending.
// The counter advances twice. At 1, the token is seeded with "1", the id is "v-2" and the counter
// ends at 3.
json ServiceCatalog::authStart(const std::map<std::string, std::string>& fields) {
    const std::string email = field(fields, "user_email");
    if (email.find('@') == std::string::npos) return error(10, "wrong_email");
    const std::string token = digestToken("vt-", email + std::to_string(nextId_++));
    issued_.insert(token);
    verificationTokens_[token] = email;
    return ok({{"verification_id", "v-" + std::to_string(nextId_++)}, {"verification_token", token}});
}

// All three must hold: the token is pending, it belongs to the same e-mail, and the code equals
// the current verificationCode_. A failed attempt leaves the token pending, so the code can be
// tried again.
json ServiceCatalog::authCode(const std::map<std::string, std::string>& fields) {
    auto pending = verificationTokens_.find(field(fields, "verification_token"));
    if (pending == verificationTokens_.end() || pending->second != field(fields, "user_email") ||
        field(fields, "verification_code") != verificationCode_)
        return error(11, "wrong_code");
    // The account is made or found before the entry is erased, because pending->second lives in
    // that entry.
    const Account& account = accountForEmail(pending->second);
    verificationTokens_.erase(pending);
    return ok({{"user_id", account.userId},
               {"user_token", account.userToken},
               {"is_auth", true},
               {"email", account.email},
               {"user_hash_id", account.userId}});
}

// auth_id must be non-empty for any provider. Only "gl" is verified, and only once a check is set.
// The check's result must equal user_email, so an empty optional also refuses. Other providers are
// taken on any non-empty auth_id.
json ServiceCatalog::authSocial(const std::map<std::string, std::string>& fields) {
    const std::string email = field(fields, "user_email");
    if (email.find('@') == std::string::npos || field(fields, "auth_id").empty()) return error(10, "wrong_email");
    if (field(fields, "social") == "gl" && googleIDTokenCheck_ && googleIDTokenCheck_(field(fields, "auth_id")) != email)
        return error(13, "social_auth_failed");
    const Account& account = accountForEmail(email);
    return ok({{"user_id", account.userId},
               {"user_token", account.userToken},
               {"is_auth", true},
               {"email", account.email},
               {"user_hash_id", account.userId}});
}

// Removes only the account; its token stays in issued_. Signing in again with the e-mail makes it
// anew, with the same token.
json ServiceCatalog::userDelete(const std::map<std::string, std::string>& fields) {
    const Account* account = accountFor(fields);
    if (!account) return error(401, "auth_required");
    accountsByEmail_.erase(account->email);
    return ok(json::object());
}
