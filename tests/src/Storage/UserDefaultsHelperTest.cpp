/*
 * Tests UserDefaultsHelper, the typed access to plain settings in UserDefaults, to three
 * credentials in the keychain and to the cached server reply stored under kUserSettings. The
 * fixture gives each test an in-memory keychain. Helpers here cache a decoded MainItem reply and
 * set the device's preferred language, which the helper falls back to. Table-driven suites check
 * each setting's stored key and type, that a value of another type reads as the fallback, how the
 * app language is chosen from the device and the offered languages, and how credentials move from
 * defaults into the keychain. Logout is checked for what it clears and what it keeps.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "API/Models/DecodeModel.h"
#include "API/Models/UserDefaultsCodable.h"
#include "Storage/UserDefaultsHelper.h"
#include "StorageFixture.h"
#include "foundation/Device.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"

using nlohmann::json;

namespace {
class UserDefaultsHelperTest : public StorageTest {
protected:
    // Bound to the process-wide helper; tests reach storage only through it and through
    // defaults().
    UserDefaultsHelper& helper = UserDefaultsHelper::shared();
    UserDefaults& defaults() { return UserDefaults::standard(); }

    // Decodes the JSON as a MainItem and saves it under kUserSettings with saveCodable. A failing
    // ASSERT returns only from this helper, so the caller goes on.
    void cacheReply(const json& reply) {
        auto item = decodeModel<MainItem>(reply);
        ASSERT_TRUE(item);
        saveCodable(defaults(), *item, "kUserSettings");
    }
    // Keeps the rest of the current device info and replaces only the preferred languages, with
    // this one language.
    void setDeviceLanguage(const std::string& language) {
        DeviceInfo info = Device::current();
        info.preferredLanguages = {language};
        Device::setCurrent(info);
    }
    json replyWithLanguages(const json& codes) {
        json list = json::array();
        for (const auto& code : codes) list.push_back({{"code", code}});
        return {{"language", {{"lang", "xx"}, {"available_list", list}}}};
    }
};
}  // namespace

// With nothing stored, flags read false, strings empty and optionals none. serverId and logsURL
// read "0", proxy type https, theme automatic, the domain the built-in default, and the language
// comes from the device: de from de-DE.
TEST_F(UserDefaultsHelperTest, FreshInstallationReadsEveryFallback) {
    setDeviceLanguage("de-DE");
    EXPECT_FALSE(helper.vlessEnabled());
    EXPECT_FALSE(helper.proxyEnabled());
    EXPECT_FALSE(helper.proxyAuth());
    EXPECT_FALSE(helper.killSwitchEnabled());
    EXPECT_FALSE(helper.autoStartEnabled());
    EXPECT_FALSE(helper.onlySocialVPN());
    EXPECT_FALSE(helper.privacyShowed());
    EXPECT_FALSE(helper.onboardingFinished());
    EXPECT_EQ(helper.proxyType(), TypeProxy::https);
    EXPECT_EQ(helper.proxyServer(), "");
    EXPECT_EQ(helper.proxyPort(), "");
    EXPECT_EQ(helper.proxyLogin(), "");
    EXPECT_EQ(helper.proxyPassword(), "");
    EXPECT_FALSE(helper.userId());
    EXPECT_FALSE(helper.userToken());
    EXPECT_FALSE(helper.verificationToken());
    EXPECT_FALSE(helper.verificationId());
    EXPECT_FALSE(helper.pushFCMToken());
    EXPECT_EQ(helper.startAppCount(), 0);
    EXPECT_EQ(helper.appTheme(), AppThemeTypeMode::automatic);
    EXPECT_EQ(helper.serverId(), "0");
    EXPECT_EQ(helper.logsURL(), "0");
    EXPECT_EQ(helper.mainDomain(), UserDefaultsHelper::defaultMainDomain());
    EXPECT_FALSE(helper.currentLocation());
    EXPECT_FALSE(helper.isAuthorized());
    EXPECT_EQ(helper.appLanguage(), "de");
}

// Only the shape is checked: the https scheme, the /v1/ ending and a non-empty host between them.
TEST_F(UserDefaultsHelperTest, DefaultApiAddressUsesTheBuildHost) {
    auto domain = UserDefaultsHelper::defaultMainDomain();
    EXPECT_EQ(domain.rfind("https://", 0), 0u);
    EXPECT_EQ(domain.substr(domain.size() - 4), "/v1/");
    EXPECT_GT(domain.size(), std::string("https:///v1/").size());
}

// Each setting: its stored key string, a value written through the helper, and
// the value of another type that must read as the fallback.
struct SettingCase {
    const char* name;
    const char* key;
    std::function<void(UserDefaultsHelper&)> write;
    PropertyValue expectedStored;
    PropertyValue wrongType;
    std::function<bool(UserDefaultsHelper&)> readsWritten;
    std::function<bool(UserDefaultsHelper&)> readsFallback;
};
inline void PrintTo(const SettingCase& value, std::ostream* os) { *os << value.name; }


class SettingsTable : public UserDefaultsHelperTest, public ::testing::WithParamInterface<SettingCase> {};

// Writes through the setter and checks the raw value and type under the key. Then it overwrites
// the key with a value of another type, which must read as the fallback rather than be converted.
// For example the string "3" under startApp reads as 0, not 3.
TEST_P(SettingsTable, WritesItsKeyWithItsTypeAndFallsBackOnAnotherType) {
    const auto& setting = GetParam();
    setting.write(helper);
    EXPECT_EQ(defaults().object(setting.key), setting.expectedStored);
    EXPECT_TRUE(setting.readsWritten(helper));

    defaults().set(setting.key, setting.wrongType);
    EXPECT_TRUE(setting.readsFallback(helper));
}

using H = UserDefaultsHelper;
// Several wrong values would convert cleanly if reads coerced types, such as 1 or "true" for a
// flag, 8080 for the port or 1.0 for the kill switch. These rows show reads are strictly typed.
// The key strings are pinned exactly as stored, odd ones included.
INSTANTIATE_TEST_SUITE_P(
    Keys, SettingsTable,
    ::testing::Values(
        SettingCase{"Vless", "kVLESS", [](H& h) { h.setVlessEnabled(true); }, true, "yes",
                    [](H& h) { return h.vlessEnabled(); }, [](H& h) { return !h.vlessEnabled(); }},
        SettingCase{"ProxyEnabled", "kProxyEnabled", [](H& h) { h.setProxyEnabled(true); }, true, 1,
                    [](H& h) { return h.proxyEnabled(); }, [](H& h) { return !h.proxyEnabled(); }},
        SettingCase{"ProxyAuth", "kProxyAuth", [](H& h) { h.setProxyAuth(true); }, true, "true",
                    [](H& h) { return h.proxyAuth(); }, [](H& h) { return !h.proxyAuth(); }},
        SettingCase{"ProxyType", "kProxyType", [](H& h) { h.setProxyType(TypeProxy::socks5); }, "socks5", 5,
                    [](H& h) { return h.proxyType() == TypeProxy::socks5; },
                    [](H& h) { return h.proxyType() == TypeProxy::https; }},
        SettingCase{"ProxyServer", "kProxyServer", [](H& h) { h.setProxyServer("10.0.0.1"); }, "10.0.0.1", 10,
                    [](H& h) { return h.proxyServer() == "10.0.0.1"; }, [](H& h) { return h.proxyServer().empty(); }},
        SettingCase{"ProxyPort", "kProxyPort", [](H& h) { h.setProxyPort("8080"); }, "8080", 8080,
                    [](H& h) { return h.proxyPort() == "8080"; }, [](H& h) { return h.proxyPort().empty(); }},
        SettingCase{"ProxyLogin", "kProxyLogin", [](H& h) { h.setProxyLogin("bob"); }, "bob", true,
                    [](H& h) { return h.proxyLogin() == "bob"; }, [](H& h) { return h.proxyLogin().empty(); }},
        SettingCase{"UserId", "userId", [](H& h) { h.setUserId("42"); }, "42", 42,
                    [](H& h) { return h.userId() == "42"; }, [](H& h) { return !h.userId(); }},
        SettingCase{"StartApp", "startApp", [](H& h) { h.setStartAppCount(h.startAppCount() + 3); }, 3, "3",
                    [](H& h) { return h.startAppCount() == 3; }, [](H& h) { return h.startAppCount() == 0; }},
        SettingCase{"KillSwitch", "kKillswitchVPN", [](H& h) { h.setKillSwitchEnabled(true); }, true, 1.0,
                    [](H& h) { return h.killSwitchEnabled(); }, [](H& h) { return !h.killSwitchEnabled(); }},
        SettingCase{"AutoStart", "kAutoStartVPN", [](H& h) { h.setAutoStartEnabled(true); }, true, "1",
                    [](H& h) { return h.autoStartEnabled(); }, [](H& h) { return !h.autoStartEnabled(); }},
        SettingCase{"OnlySocial", "kOnlySocialVPN", [](H& h) { h.setOnlySocialVPN(true); }, true, 1,
                    [](H& h) { return h.onlySocialVPN(); }, [](H& h) { return !h.onlySocialVPN(); }},
        SettingCase{"VerificationId", "kVerificationId", [](H& h) { h.setVerificationId("v-1"); }, "v-1", 1,
                    [](H& h) { return h.verificationId() == "v-1"; }, [](H& h) { return !h.verificationId(); }},
        SettingCase{"PushToken", "pushFCMToken", [](H& h) { h.setPushFCMToken("fcm"); }, "fcm", false,
                    [](H& h) { return h.pushFCMToken() == "fcm"; }, [](H& h) { return !h.pushFCMToken(); }},
        SettingCase{"AppLanguage", "kAppLanguage", [](H& h) { h.setAppLanguage("fa"); }, "fa", 7,
                    [](H& h) { return h.appLanguage() == "fa"; },
                    [](H& h) { return h.appLanguage() == H::deviceLanguage(); }},
        SettingCase{"Onboarding", "kOnboardingFinish", [](H& h) { h.setOnboardingFinished(true); }, true, "no",
                    [](H& h) { return h.onboardingFinished(); }, [](H& h) { return !h.onboardingFinished(); }},
        SettingCase{"Server", "kServer", [](H& h) { h.setServerId("17"); }, "17", 17,
                    [](H& h) { return h.serverId() == "17"; }, [](H& h) { return h.serverId() == "0"; }},
        SettingCase{"Domain", "kDomen", [](H& h) { h.setMainDomain("api.example.test"); }, "api.example.test", 1,
                    [](H& h) { return h.mainDomain() == "api.example.test"; },
                    [](H& h) { return h.mainDomain() == H::defaultMainDomain(); }},
        SettingCase{"Privacy", "kPrivacyShowed", [](H& h) { h.setPrivacyShowed(true); }, true, 0,
                    [](H& h) { return h.privacyShowed(); }, [](H& h) { return !h.privacyShowed(); }},
        SettingCase{"Logs", "kLogs", [](H& h) { h.setLogsURL("file:///tmp/log.txt"); }, "file:///tmp/log.txt", 0,
                    [](H& h) { return h.logsURL() == "file:///tmp/log.txt"; },
                    [](H& h) { return h.logsURL() == "0"; }}),
    [](const auto& info) { return std::string(info.param.name); });

// Passing none removes the entry rather than storing an empty value.
TEST_F(UserDefaultsHelperTest, OptionalSettersRemoveTheEntryForNone) {
    helper.setUserId("42");
    helper.setUserId(std::nullopt);
    EXPECT_FALSE(defaults().object("userId"));
}

// Only the exact string socks5 maps to socks5. Any other string, including another case or an
// empty one, gives https.
TEST_F(UserDefaultsHelperTest, ProxyTypeMatchesRawValuesExactly) {
    for (auto [stored, expected] : std::vector<std::pair<std::string, TypeProxy>>{
             {"socks5", TypeProxy::socks5}, {"SOCKS5", TypeProxy::https}, {"https", TypeProxy::https},
             {"http", TypeProxy::https}, {"", TypeProxy::https}}) {
        defaults().set("kProxyType", stored);
        EXPECT_EQ(helper.proxyType(), expected) << stored;
    }
}

// Only the integers 0, 1 and 2 map to a theme. 3, -1 and the string "2" all give automatic.
TEST_F(UserDefaultsHelperTest, ThemeReadsOnlyTheThreeRawValues) {
    for (auto [stored, expected] : std::vector<std::pair<PropertyValue, AppThemeTypeMode>>{
             {0, AppThemeTypeMode::automatic}, {1, AppThemeTypeMode::light}, {2, AppThemeTypeMode::dark},
             {3, AppThemeTypeMode::automatic}, {-1, AppThemeTypeMode::automatic}, {"2", AppThemeTypeMode::automatic}}) {
        defaults().set("kAppTheme", stored);
        EXPECT_EQ(helper.appTheme(), expected);
    }
}

struct LanguageCase {
    const char* name;
    const char* device;
    std::optional<json> reply;  // none: nothing cached
    const char* expected;
};
inline void PrintTo(const LanguageCase& value, std::ostream* os) { *os << value.name; }


class AppLanguageTable : public UserDefaultsHelperTest, public ::testing::WithParamInterface<LanguageCase> {};

// With nothing stored, appLanguage is worked out on each read and never written to kAppLanguage.
TEST_P(AppLanguageTable, FollowsTheDeviceAndTheOfferedLanguages) {
    const auto& param = GetParam();
    setDeviceLanguage(param.device);
    if (param.reply) cacheReply(*param.reply);
    EXPECT_EQ(helper.appLanguage(), param.expected);
    EXPECT_FALSE(defaults().object("kAppLanguage")) << "reading never stores the answer";
}

// Rules traced from the rows: the device language is its first subtag, lowercased, so E gives e
// and zh-Hans-CN gives zh. With an available_list, the device language is kept only if some code
// equals it exactly; otherwise the answer is en, also for an empty list. Without a list, or
// without a language section, the device language stands, and lang is ignored. Entries without a
// code are skipped.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppLanguageTable,
    ::testing::Values(
        LanguageCase{"NoCache", "de-DE", std::nullopt, "de"},
        LanguageCase{"NotOffered", "de-DE", json{{"language", {{"available_list", {{{"code", "en"}}, {{"code", "ru"}}}}}}}, "en"},
        LanguageCase{"Offered", "de-DE", json{{"language", {{"available_list", {{{"code", "de"}}, {{"code", "en"}}}}}}}, "de"},
        LanguageCase{"EmptyList", "de-DE", json{{"language", {{"available_list", json::array()}}}}, "en"},
        LanguageCase{"NoList", "de-DE", json{{"language", {{"lang", "ru"}}}}, "de"},
        LanguageCase{"NoLanguage", "de-DE", json::object(), "de"},
        LanguageCase{"CaseSensitive", "de-DE", json{{"language", {{"available_list", {{{"code", "DE"}}}}}}}, "en"},
        LanguageCase{"ItemsWithoutCodeSkipped", "fa-IR", json{{"language", {{"available_list", {{{"name", "x"}}, {{"code", "fa"}}}}}}}, "fa"},
        LanguageCase{"ScriptSubtag", "zh-Hans-CN", std::nullopt, "zh"},
        LanguageCase{"ShortCode", "E", std::nullopt, "e"}),
    [](const auto& info) { return std::string(info.param.name); });

// A stored language is returned even when the cached list doesn't offer it.
TEST_F(UserDefaultsHelperTest, StoredLanguageWinsEvenWhenNotOffered) {
    cacheReply({{"language", {{"available_list", {{{"code", "en"}}}}}}});
    helper.setAppLanguage("fa");
    EXPECT_EQ(helper.appLanguage(), "fa");
}

// Locations are matched by id against serverId, and an entry with no id never matches. 2 finds the
// entry with city_code b, and 3 finds nothing.
TEST_F(UserDefaultsHelperTest, CurrentLocationFollowsTheSelectedId) {
    cacheReply({{"locations_list", {{{"country_code", "xx"}}, {{"id", "1"}}, {{"id", "2"}, {"city_code", "b"}}}}});
    EXPECT_FALSE(helper.currentLocation()) << "\"0\" selects nothing";
    helper.setServerId("2");
    ASSERT_TRUE(helper.currentLocation());
    EXPECT_EQ(helper.currentLocation()->city_code, "b");
    helper.setServerId("3");
    EXPECT_FALSE(helper.currentLocation());
}

// isAuthorized needs a cached reply with a non-null user whose is_auth is true. A user without
// is_auth counts as not authorized.
TEST_F(UserDefaultsHelperTest, AuthorizedOnlyWithAUserWhoseIsAuthIsTrue) {
    EXPECT_FALSE(helper.isAuthorized());
    cacheReply({{"user", nullptr}});
    EXPECT_FALSE(helper.isAuthorized());
    cacheReply({{"user", {{"email", "a@b.test"}}}});
    EXPECT_FALSE(helper.isAuthorized());
    cacheReply({{"user", {{"is_auth", false}}}});
    EXPECT_FALSE(helper.isAuthorized());
    cacheReply({{"user", {{"is_auth", true}}}});
    EXPECT_TRUE(helper.isAuthorized());
}

// saveUser writes only into an existing cached reply. With none cached it stores nothing. With a
// reply cached it swaps the user and keeps the other fields, such as faq_link.
TEST_F(UserDefaultsHelperTest, SaveUserReplacesOnlyTheUserOfACachedReply) {
    auto user = std::make_shared<MainUser>();
    user->is_auth = true;
    helper.saveUser(user);
    EXPECT_FALSE(defaults().object("kUserSettings")) << "nothing cached, nothing stored";

    cacheReply({{"faq_link", "https://example.test/faq"}, {"user", {{"is_auth", false}}}});
    helper.saveUser(user);
    auto stored = loadCodable(defaults(), "kUserSettings");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->faq_link, "https://example.test/faq");
    EXPECT_TRUE(helper.isAuthorized());
}

// Logout clears the verification and user ids and tokens and the cached reply, and deletes the old
// log file in documents. Proxy settings, server id, push token, logs URL and theme stay.
TEST_F(UserDefaultsHelperTest, LogoutClearsIdentityCacheAndOldLogFileOnly) {
    setDeviceLanguage("de-DE");
    cacheReply({{"user", {{"is_auth", true}}},
                {"locations_list", {{{"id", "5"}}}},
                {"language", {{"available_list", {{{"code", "en"}}}}}}});
    helper.setVerificationId("vid");
    helper.setVerificationToken("vtoken");
    helper.setUserId("uid");
    helper.setUserToken("utoken");
    helper.setProxyEnabled(true);
    helper.setProxyServer("proxy.test");
    helper.setProxyPassword("secret");
    helper.setServerId("5");
    helper.setPushFCMToken("push");
    helper.setLogsURL("file:///x");
    defaults().set("kAppTheme", 2);
    auto oldLog = Paths::documents() / "logsZuraruVOV.txt";
    std::ofstream(oldLog) << "old";

    helper.logout();

    EXPECT_FALSE(helper.verificationId());
    EXPECT_FALSE(helper.verificationToken());
    EXPECT_FALSE(helper.userId());
    EXPECT_FALSE(helper.userToken());
    EXPECT_FALSE(helper.isAuthorized());
    // serverId is still 5, but the locations list went with the cached reply, so there is no
    // current location.
    EXPECT_FALSE(helper.currentLocation());
    EXPECT_FALSE(defaults().object("kUserSettings"));
    EXPECT_FALSE(std::filesystem::exists(oldLog));
    // The cached list offered only en. Once the cache is gone, the device's de applies again.
    EXPECT_EQ(helper.appLanguage(), "de");

    EXPECT_TRUE(helper.proxyEnabled());
    EXPECT_EQ(helper.proxyServer(), "proxy.test");
    EXPECT_EQ(helper.proxyPassword(), "secret");
    EXPECT_EQ(helper.serverId(), "5");
    EXPECT_EQ(helper.pushFCMToken(), "push");
    EXPECT_EQ(helper.logsURL(), "file:///x");
    EXPECT_EQ(helper.appTheme(), AppThemeTypeMode::dark);
}

// There is no log file here, and logout still has to clear the cached reply.
TEST_F(UserDefaultsHelperTest, LogoutGoesOnWithoutALogFile) {
    cacheReply({{"user", {{"is_auth", true}}}});
    helper.logout();
    EXPECT_FALSE(defaults().object("kUserSettings"));
}

// The three credentials.
struct CredentialCase {
    const char* key;
    std::function<void(H&, const std::string&)> write;
    std::function<std::optional<std::string>(H&)> read;
    std::function<void(H&)> clear;
    // What read gives when nothing is stored: an empty string for the proxy password, none for the
    // tokens.
    std::optional<std::string> missing;
};
inline void PrintTo(const CredentialCase& value, std::ostream* os) { *os << value.key; }


class CredentialTable : public UserDefaultsHelperTest, public ::testing::WithParamInterface<CredentialCase> {
protected:
    // Query for this case's key, shaped like the plain items in the keychain tests.
    KeychainQuery item() const { return {GetParam().key, std::nullopt}; }
};

// A write must reach only the keychain, with afterFirstUnlock. Neither the value nor the key name
// may appear in the defaults file on disk.
TEST_P(CredentialTable, LivesOnlyInTheKeychain) {
    const auto& c = GetParam();
    EXPECT_EQ(c.read(helper), c.missing);
    c.write(helper, "s3cret");
    EXPECT_EQ(c.read(helper), "s3cret");
    EXPECT_FALSE(defaults().object(c.key));
    EXPECT_EQ(keychain->data(item()), Data({'s', '3', 'c', 'r', 'e', 't'}));
    EXPECT_EQ(keychain->accessibility(item()), KeychainAccessibility::afterFirstUnlock);

    // Reads the whole defaults file as text to search it for both strings.
    std::ifstream file(defaults().file());
    std::string contents((std::istreambuf_iterator<char>(file)), {});
    EXPECT_EQ(contents.find("s3cret"), std::string::npos);
    EXPECT_EQ(contents.find(c.key), std::string::npos);

    c.clear(helper);
    EXPECT_EQ(c.read(helper), c.missing);
    // The password is cleared by storing "", the tokens by deleting the item.
    EXPECT_EQ(keychain->data(item()), c.missing ? std::optional<Data>(Data{}) : std::nullopt);
}

// A value left in defaults is returned on the first read, moved into the keychain and removed from
// defaults. Later reads and writes use only the keychain.
TEST_P(CredentialTable, LegacyDefaultsValueMovesIntoTheKeychainOnFirstRead) {
    const auto& c = GetParam();
    defaults().set(c.key, "legacy");
    EXPECT_EQ(c.read(helper), "legacy");
    EXPECT_FALSE(defaults().object(c.key));
    EXPECT_EQ(keychain->data(item()), Data({'l', 'e', 'g', 'a', 'c', 'y'}));
    EXPECT_EQ(c.read(helper), "legacy");

    c.write(helper, "fresh");
    EXPECT_EQ(c.read(helper), "fresh");
}

// While adds are refused, the defaults copy is kept and returned. A write is refused too, so the
// read still gives legacy.
TEST_P(CredentialTable, LegacyValueStaysWhileTheKeychainRefusesIt) {
    const auto& c = GetParam();
    defaults().set(c.key, "legacy");
    keychain->failAdds(errSecInteractionNotAllowed);
    EXPECT_EQ(c.read(helper), "legacy");
    EXPECT_EQ(defaults().string(c.key), "legacy") << "never dropped before the keychain holds it";

    c.write(helper, "fresh");
    EXPECT_EQ(c.read(helper), "legacy") << "a refused write leaves the previous value";
}

// When both hold a value the keychain wins, giving k, and the defaults copy is deleted.
TEST_P(CredentialTable, KeychainValueWinsAndDropsAStaleDefaultsCopy) {
    const auto& c = GetParam();
    keychain->put(item(), Data{'k'});
    defaults().set(c.key, "stale");
    EXPECT_EQ(c.read(helper), "k");
    EXPECT_FALSE(defaults().object(c.key));
}

// proxyPassword returns a plain string, so its reader is wrapped as an optional to share the
// table's type. Its clear stores "" while the tokens clear with none.
INSTANTIATE_TEST_SUITE_P(
    Keys, CredentialTable,
    ::testing::Values(
        CredentialCase{"kProxyPassword", [](H& h, const std::string& v) { h.setProxyPassword(v); },
                       [](H& h) -> std::optional<std::string> { return h.proxyPassword(); },
                       [](H& h) { h.setProxyPassword(""); }, std::string()},
        CredentialCase{"kUserToken", [](H& h, const std::string& v) { h.setUserToken(v); },
                       [](H& h) { return h.userToken(); }, [](H& h) { h.setUserToken(std::nullopt); }, std::nullopt},
        CredentialCase{"kVerificationToken", [](H& h, const std::string& v) { h.setVerificationToken(v); },
                       [](H& h) { return h.verificationToken(); }, [](H& h) { h.setVerificationToken(std::nullopt); },
                       std::nullopt}),
    [](const auto& info) { return std::string(info.param.key); });

// An empty password is stored as an empty item, not deleted.
TEST_F(UserDefaultsHelperTest, EmptyProxyPasswordIsStoredAsAValue) {
    helper.setProxyPassword("");
    EXPECT_EQ(keychain->data({"kProxyPassword", std::nullopt}), Data{});
}

// deviceLanguage uses only the first preferred language, en from en-US, and ignores fr. The region
// code is lowercased, DE to de, and an empty region stays empty.
TEST_F(UserDefaultsHelperTest, DeviceLanguageAndRegion) {
    DeviceInfo info = Device::current();
    info.preferredLanguages = {"en-US", "fr"};
    info.regionCode = "DE";
    Device::setCurrent(info);
    EXPECT_EQ(UserDefaultsHelper::deviceLanguage(), "en");
    EXPECT_EQ(UserDefaultsHelper::currentRegionCode(), "de");
    info.regionCode = "";
    Device::setCurrent(info);
    EXPECT_EQ(UserDefaultsHelper::currentRegionCode(), "");
}
