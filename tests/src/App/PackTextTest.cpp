#include <gtest/gtest.h>

#include "App/PackText.h"
#include "App/R.h"
#include "Storage/LangManager.h"
#include "Storage/UserDefaultsHelper.h"
#include "service/LanguagePacks.h"
#include "support/TestEnvironment.h"

namespace {
using PackTextTest = CorvelTest;

TEST_F(PackTextTest, ThePacksTextElseTheAppsOwn) {
    LangManager::shared().addModel({LangModel("en", 1, {{"proxy_port_invalid", "Port?"}}, {}, {}, {}, {})});
    UserDefaultsHelper::shared().setAppLanguage("en");
    EXPECT_EQ(packText("proxy_port_invalid"), "Port?");
    EXPECT_EQ(packText("language_not_saved"), "The language could not be saved.");
    EXPECT_EQ(packText("no_such_text"), "");

    // No pack for the language at all: each message still has its text.
    UserDefaultsHelper::shared().setAppLanguage("de");
    for (const char* key : {"language_not_saved", "proxy_server_invalid", "proxy_port_invalid", "proxy_password_not_saved"})
        EXPECT_FALSE(packText(key).empty()) << key;
}
// The English pack says what the fallbacks say, so only another language
// shows which one is read: under the stand-in's Persian pack, every message
// with an English fallback reads the pack's text.
TEST_F(PackTextTest, UnderPersianThePacksTextWinsOverTheEnglishFallback) {
    const auto persian = LanguagePacks::pack("fa");
    LangManager::shared().addModel({LangModel::fromPack("fa", persian)});
    UserDefaultsHelper::shared().setAppLanguage("fa");
    for (const char* key : {"language_not_saved", "proxy_server_invalid", "proxy_port_invalid", "proxy_password_not_saved",
                            "change_not_saved", "keychain_unreachable", "browser_unavailable"}) {
        SCOPED_TRACE(key);
        const auto contents = persian["contents"];
        ASSERT_TRUE(contents.contains(key)) << "the stand-in's Persian pack lacks it";
        EXPECT_EQ(packText(key), contents[key].get<std::string>());
        const auto fallback = R::shared().localizable(key);
        ASSERT_TRUE(fallback) << "the app has no English text of its own for it";
        EXPECT_NE(packText(key), *fallback);
    }
}
}  // namespace
