#include <gtest/gtest.h>

#include "App/PackText.h"
#include "Storage/LangManager.h"
#include "Storage/UserDefaultsHelper.h"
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
}  // namespace
