/*
 * Checks the form parameters each API request builder returns from params(). It covers which
 * optional keys appear for each state of the settings store, the device values load.main sends,
 * which key signs which method and which keys the signature covers, and the proxy state report.
 * Before each test the fixture installs a fresh in-memory keychain, begins capturing standard
 * output and reloads the shared proxy manager. TearDown ends the capture and puts the earlier
 * keychain back. Most tests build every method through everyMethod and compare key sets, wire text
 * or signatures with fixed expectations.
 */
#include <gtest/gtest.h>

#include "API/HashHelper.h"
#include "API/Models/UserDefaultsCodable.h"
#include "API/ProxyManager.h"
#include "API/Requests/GetMain.h"
#include "API/Requests/ProxyEnabled.h"
#include "API/Requests/SendBackError.h"
#include "API/Requests/SendRequest.h"
#include "RequestRecords.h"
#include "Storage/UserDefaultsHelper.h"
#include "foundation/Device.h"
#include "foundation/StandardOutput.h"
#include "net/FormEncoding.h"
#include "keychain/InMemoryKeychain.h"
#include "keychain/Keychain.h"
#include "support/TestEnvironment.h"


class RequestParamsTest : public CorvelTest {
protected:
    void SetUp() override {
        // install returns the keychain it replaces; keeping it in previous lets TearDown reinstall
        // it, so stored tokens go only to the in-memory store for this test.
        previous = Keychain::install(std::make_shared<InMemoryKeychain>());
        StandardOutput::beginCapture();
        // Reloaded before every test so the proxy keys reflect the manager's reloaded state and
        // not values set by an earlier test.
        ProxyManager::shared().reload();
    }
    void TearDown() override {
        StandardOutput::endCapture();
        Keychain::install(previous);
    }
    // The keychain that was active before SetUp, reinstalled by TearDown.
    std::shared_ptr<KeychainStore> previous;
};

// Walks three store states in order: nothing stored, a user token without a user id, then the same
// with a user id. The later states build on the writes of the earlier ones.
TEST_F(RequestParamsTest, OptionalKeysFollowTheirPresenceRules) {
    // key -> methods that carry it in each situation
    struct Expectation {
        const char* key;
        std::set<std::string> carriers;
    };
    // For every built method, the form's "method" must equal the record's name and request_sign
    // must be 43 characters. Each listed key must be present exactly when the method is among its
    // carriers. For example, with nothing stored, "device_token" must be in the auth.start form
    // and absent from load.main.
    auto check = [&](const std::vector<Expectation>& expectations) {
        for (const auto& built : everyMethod("D")) {
            const auto form = *built.request->params();
            EXPECT_EQ(std::get<std::string>(form.at("method")), built.name);
            // 43 characters is a 32-byte digest in base64url without padding: 256 bits / 6 rounds
            // up to 43.
            EXPECT_EQ(std::get<std::string>(form.at("request_sign")).size(), 43u);
            for (const auto& e : expectations)
                EXPECT_EQ(form.count(e.key) == 1, e.carriers.count(built.name) == 1) << built.name << " " << e.key;
        }
    };
    // Methods that send "device_token" even when no cached reply holds one.
    const std::set<std::string> tokenAlways{"banner.info", "proxy.info", "get.langfile", "auth.start", "auth.social", "auth.code"};
    // Nothing stored: "device_token" is empty where always sent, absent elsewhere.
    check({{"device_token", tokenAlways}, {"user_token", {}}, {"user_id", {}}, {"verification_id", {}}, {"push_token", {}}});

    // A token without an id, a cached reply with a device token, a push token, a verification pair.
    storeOptionalValues(false);
    auto& settings = UserDefaultsHelper::shared();
    // Every method name, so the second check can require "device_token" on all of them once a
    // cached reply holds one.
    std::set<std::string> all;
    for (const auto& built : everyMethod("D")) all.insert(built.name);
    // With a token but no user id, user_token reaches only these four methods and user_id reaches
    // none. The verification pair shows only on auth.code and the push token only on load.main.
    check({{"device_token", all},
           {"user_token", {"load.main", "connect.back.error", "ticket.send", "server.get"}},
           {"user_id", {}},
           {"verification_id", {"auth.code"}},
           {"push_token", {"load.main"}}});

    // Adding the user id brings both user_token and user_id to four more methods (banner.info,
    // proxy.info, get.langfile, user.delete). These methods therefore need the token and the id
    // together. Only these two keys are checked in this pass.
    settings.setUserId("uid");
    check({{"user_token", {"load.main", "connect.back.error", "ticket.send", "server.get", "banner.info", "proxy.info", "get.langfile", "user.delete"}},
           {"user_id", {"load.main", "connect.back.error", "ticket.send", "server.get", "banner.info", "proxy.info", "get.langfile", "user.delete"}}});
}

TEST_F(RequestParamsTest, LoadMainCarriesTheDeviceValues) {
    DeviceInfo device;
    device.systemName = "iOS";
    device.screenScale = 2;
    // Screen size is multiplied by the scale before sending: 585 x 2 = 1170 and 1266 x 2 = 2532,
    // written as "1170.0x2532.0".
    device.screenSize = {585, 1266};
    device.preferredLanguages = {"pt-BR"};
    Device::setCurrent(device);
    const auto form = *API::Main::GetMain().params();
    EXPECT_EQ(std::get<std::string>(form.at("device_scale")), "2.0");
    EXPECT_EQ(std::get<std::string>(form.at("device_screen")), "1170.0x2532.0");
    // Only the language part of "pt-BR" is sent, and "iOS" goes out lower-cased as "ios".
    EXPECT_EQ(std::get<std::string>(form.at("device_lang")), "pt");
    EXPECT_EQ(std::get<std::string>(form.at("os_type")), "ios");
    HashHelper signer;
    // The signature must equal the primary-key signature (false) of the same form with
    // request_sign itself removed, so request_sign does not cover itself.
    auto unsigned_ = form;
    unsigned_.erase("request_sign");
    EXPECT_EQ(std::get<std::string>(form.at("request_sign")), signer.sign(unsigned_, false));
}

// The cached reply is kept decoded between requests; whatever changes the
// store, the next request reads the change.
TEST_F(RequestParamsTest, TheNextRequestReadsTheStoreAsItIsNow) {
    DeviceInfo device;
    device.preferredLanguages = {"de-CH"};
    Device::setCurrent(device);
    auto& settings = UserDefaultsHelper::shared();
    // Encodes a cached reply under kUserSettings with the given device token, sign-in flag and
    // available languages (each code used as both fields of a list item).
    auto newReply = [&](const std::string& token, bool signedIn, std::vector<std::string> languages) {
        MainItem item;
        item.device_token = token;
        item.user = std::make_shared<MainUser>();
        item.user->is_auth = signedIn;
        item.language = std::make_shared<Languege>();
        item.language->available_list.emplace();
        for (auto& code : languages) item.language->available_list->push_back(std::make_shared<LanguegeListItem>(LanguegeListItem{code, code}));
        saveCodable(settings.userDefaults(), item, settings.kUserSettings);
    };
    // One store change and what the next requests must show: server.get's device_token (nullopt
    // when absent), load.main's setting_lang and the authorization flag.
    struct Step {
        const char* change;
        std::function<void()> make;
        std::optional<std::string> deviceToken;  // as "server.get" sends it
        std::string language;                    // "setting_lang" of "load.main"
        bool authorized;
    };
    // Steps run in order and each builds on the last. With only "en" available, setting_lang is
    // "en" despite the de-CH device. Once "de" is available it becomes "de". A raw write with no
    // language list keeps "de". An explicit language change wins. Log out drops the device token
    // but keeps the chosen language.
    const Step steps[] = {
        {"a first reply", [&] { newReply("first", true, {"en"}); }, "first", "en", true},
        {"a new reply", [&] { newReply("second", false, {"en", "de"}); }, "second", "de", false},
        {"a write by another path",
         [&] {
             const std::string text = R"({"device_token":"third","user":{"is_auth":true}})";
             // Writes the JSON bytes straight into the store without saveCodable, so the next
             // request must pick up a change made outside the helper's own setters.
             settings.userDefaults().set(settings.kUserSettings, Data(text.begin(), text.end()));
         },
         "third", "de", true},
        {"a language change", [&] { settings.setAppLanguage("fa"); }, "third", "fa", true},
        {"a log out", [&] { settings.logout(); }, std::nullopt, "fa", false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.change);
        step.make();
        const auto config = *API::VPN::GetSettings().params();
        const auto token = config.find("device_token");
        // An absent key maps to nullopt so the log-out step can require the key to be missing from
        // server.get.
        EXPECT_EQ(token == config.end() ? std::nullopt : std::optional(std::get<std::string>(token->second)), step.deviceToken);
        // get.langfile always carries device_token, so after log out it must be the empty string
        // rather than absent.
        EXPECT_EQ(std::get<std::string>(API::Lang::GetLang().params()->at("device_token")), step.deviceToken.value_or(""));
        EXPECT_EQ(std::get<std::string>(API::Main::GetMain().params()->at("setting_lang")), step.language);
        EXPECT_EQ(settings.isAuthorized(), step.authorized);
    }
}

// The error report is signed with the alternative key (true), and adding tech_info to a ticket
// leaves its signature unchanged.
TEST_F(RequestParamsTest, SignatureKeysAndTheUnsignedLog) {
    HashHelper signer;
    auto report = *API::Main::SendBackError("x").params();
    const std::string reportSign = std::get<std::string>(report.at("request_sign"));
    report.erase("request_sign");
    // Signing the report's form minus request_sign with the alternative key must reproduce the
    // sent signature.
    EXPECT_EQ(reportSign, signer.sign(report, true));

    API::Main::SendRequest ticket;
    ticket.subjectId = "1";
    ticket.message = "true story";
    ticket.userEmail = "a@b.c";
    const auto without = *ticket.params();
    ticket.techInfo = "log text";
    const auto with = *ticket.params();
    EXPECT_EQ(without.count("tech_info"), 0u);
    EXPECT_EQ(std::get<std::string>(with.at("tech_info")), "log text");
    // Equal signatures with and without tech_info show that tech_info is left out of the signed
    // text, while the message still goes through unchanged.
    EXPECT_EQ(with.at("request_sign"), without.at("request_sign"));
    EXPECT_EQ(std::get<std::string>(with.at("message")), "true story");
}

TEST_F(RequestParamsTest, ProxyInfoReportsTheProxyState) {
    auto& proxy = ProxyManager::shared();
    proxy.setServer("10.0.0.1");
    proxy.setTypeProxy(TypeProxy::socks5);
    proxy.setEnabledProxy(false);
    API::Proxy::ProxyEnabled request;
    const auto form = *request.params();
    // proxy_status travels as a bool, while the type and address are strings.
    EXPECT_EQ(std::get<bool>(form.at("proxy_status")), false);
    EXPECT_EQ(std::get<std::string>(form.at("proxy_type")), "socks5");
    EXPECT_EQ(std::get<std::string>(form.at("proxy_ip")), "10.0.0.1");
    // Reloaded again so the server, type and disabled state set here do not reach later tests.
    proxy.reload();
}

// Every key of every method, with the values the records hold: a builder that
// drops, renames or adds a key fails here.
TEST_F(RequestParamsTest, EveryMethodSendsExactlyItsKeys) {
    using Keys = std::set<std::string>;
    // Keys every method sends; the tables below add method-specific keys to this set with plus.
    const Keys device{"device_id", "method", "request_sign"};
    // Takes keys by value and returns the union, so the shared sets stay unchanged.
    auto plus = [](Keys keys, const Keys& more) {
        keys.insert(more.begin(), more.end());
        return keys;
    };
    const Keys system{"os_type", "os_version", "device_lang", "setting_lang", "user_country", "app_version"};
    // Exact key set of each method when nothing is stored. For example, user.delete then sends
    // only the three base keys.
    const std::map<std::string, Keys> bare{
        {"auth.start", plus(device, {"device_token", "user_email"})},
        {"auth.code", plus(device, {"device_token", "user_email", "verification_code"})},
        {"auth.social", plus(device, {"social", "auth_id", "os_type", "device_token", "user_email"})},
        {"user.delete", device},
        {"banner.info", plus(device, {"device_token", "banner_id", "banner_action"})},
        {"load.main", plus(plus(device, system), {"device_scale", "device_screen", "device_model"})},
        {"ticket.send", plus(device, {"subject_id", "message", "user_email"})},
        {"connect.back.error", plus(plus(device, system), {"error_info"})},
        {"proxy.info", plus(device, {"device_token", "proxy_ip", "proxy_type", "proxy_status"})},
        {"get.langfile", plus(device, {"device_token", "need_lang"})},
        {"server.get", plus(device, {"location_id", "only_social"})},
        {"server.get.no_auth", plus(device, {"location_id", "only_social"})},
    };
    // What the records and the settings put in, as it travels.
    const std::map<std::string, std::map<std::string, std::string>> values{
        {"auth.start", {{"device_id", "D"}, {"user_email", "a@b.c"}}},
        {"auth.code", {{"user_email", "a@b.c"}, {"verification_code", "123456"}}},
        {"auth.social", {{"social", "gl"}, {"auth_id", "token"}, {"user_email", "a@b.c"}}},
        {"banner.info", {{"banner_id", "7"}, {"banner_action", "open"}}},
        {"ticket.send", {{"subject_id", "1"}, {"message", "help"}, {"user_email", "a@b.c"}}},
        {"connect.back.error", {{"error_info", "report"}}},
        {"get.langfile", {{"device_id", "D"}, {"need_lang", "fa"}}},
        {"server.get", {{"location_id", "1"}, {"only_social", "0"}}},
        {"server.get.no_auth", {{"location_id", "1"}, {"only_social", "0"}}},
    };
    // Compares each form's whole key set with the expectation, so an extra key fails as well as a
    // missing one. It then compares the wire text of the listed values. A missing key yields
    // "(absent)", which never equals an expected value. For example, banner_id 7 must travel as
    // "7" and server.get's only_social as "0".
    auto check = [&](const std::map<std::string, Keys>& expected) {
        for (const auto& built : everyMethod("D")) {
            const auto form = *built.request->params();
            Keys keys;
            for (const auto& [key, value] : form) keys.insert(key);
            EXPECT_EQ(keys, expected.at(built.name)) << built.name;
            const auto found = values.find(built.name);
            // Methods with no listed values get only the key-set check.
            if (found == values.end()) continue;
            for (const auto& [key, text] : found->second)
                EXPECT_EQ(form.count(key) ? net::FormEncoding::wireText(form.at(key)) : "(absent)", text) << built.name << " " << key;
        }
    };
    check(bare);

    // Unlike the first test, the user id is stored at once, so the token and id keys appear
    // together.
    storeOptionalValues(true);
    auto stored = bare;
    // These eight methods gain both user_token and user_id once a token and an id are stored.
    for (const char* method : {"load.main", "connect.back.error", "ticket.send", "server.get", "banner.info", "proxy.info",
                               "get.langfile", "user.delete"})
        stored[method] = plus(stored[method], {"user_token", "user_id"});
    // With a cached reply holding a device token, every method sends device_token.
    for (auto& [method, keys] : stored) keys.insert("device_token");
    stored["load.main"].insert("push_token");
    // Only auth.code gains the pending verification pair, and only load.main gains push_token.
    stored["auth.code"] = plus(stored["auth.code"], {"verification_id", "verification_token"});
    check(stored);
}
