/*
 * Checks OpenVPN::Keychain against an in-memory store that SetUp installs as the global keychain
 * and TearDown removes, so each test starts with an empty store. `set` returns either a Data
 * reference or a KeychainError. The password can then be read back by that reference or by account
 * and context, from any handle on the same group. The stored item is keyed by context, a bar and
 * the account, within the group.
 */
#include <gtest/gtest.h>

#include "keychain/InMemoryKeychain.h"
#include "keychain/Keychain.h"
#include "openvpn/Keychain.h"
#include "support/TestEnvironment.h"

namespace {
constexpr const char* group = "group.com.zuraruvov.team";
constexpr const char* context = "qalm.zuraruvov.team.Corvel-VPN-TunnelOpenVPN";

class OpenVPNKeychainTest : public CorvelTest {
protected:
    void SetUp() override { store = InMemoryKeychain::install(); }
    void TearDown() override { ::Keychain::install(nullptr); }

    static Data bytes(const std::string& text) { return Data(text.begin(), text.end()); }
    std::shared_ptr<InMemoryKeychain> store;
    // Built from the group alone; the tests compare what this handle, a second handle on the same
    // group and a handle on another group can read.
    OpenVPN::Keychain keychain{group};
};

TEST_F(OpenVPNKeychainTest, KeepsThePasswordInTheSharedAccessGroupAfterFirstUnlock) {
    auto result = keychain.set("s3cret", "user-1", context);
    ASSERT_TRUE(std::holds_alternative<Data>(result));
    ASSERT_EQ(store->count(), 1u);

    // The extension, with its own handle on the same group, reads it through the reference.
    OpenVPN::Keychain extensionSide{group};
    EXPECT_EQ(extensionSide.password(std::get<Data>(result)), "s3cret");
    EXPECT_EQ(extensionSide.password("user-1", context), "s3cret");
    // Another group does not see it.
    EXPECT_FALSE(OpenVPN::Keychain("group.other").password(std::get<Data>(result)));

    // The item name the store should hold: the context, then '|', then the account, e.g.
    // "<context>|user-1".
    auto item = KeychainQuery{std::string(context) + "|user-1", std::string(group)};
    EXPECT_EQ(store->data(item), bytes("s3cret"));
    EXPECT_EQ(store->accessibility(item), KeychainAccessibility::afterFirstUnlock);
}

// The account is empty here, which is still one item per context and account.
TEST_F(OpenVPNKeychainTest, OneItemPerAccountWhoseReferenceSurvivesAnEqualPassword) {
    auto first = std::get<Data>(keychain.set("s3cret", "", context));
    auto again = std::get<Data>(keychain.set("s3cret", "", context));
    // Storing an equal password again hands back the same reference rather than a new item.
    EXPECT_EQ(again, first);
    // A different password overwrites the one item in place, so the old reference now reads
    // "other".
    keychain.set("other", "", context);
    EXPECT_EQ(store->count(), 1u);
    EXPECT_EQ(keychain.password(first), "other");
}

TEST_F(OpenVPNKeychainTest, ReportsAStoreThatRefuses) {
    // From here on the store refuses every add with this status, and `set` must pass that status
    // through unchanged in its KeychainError.
    store->failAdds(errSecInteractionNotAllowed);
    auto result = keychain.set("s3cret", "user-1", context);
    ASSERT_TRUE(std::holds_alternative<OpenVPN::KeychainError>(result));
    EXPECT_EQ(std::get<OpenVPN::KeychainError>(result).status, errSecInteractionNotAllowed);
}

}  // namespace
