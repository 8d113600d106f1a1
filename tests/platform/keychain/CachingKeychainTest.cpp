// The cache in front of the keychain: one query per item, writes that go
// through, refusals that are asked again, and items kept per data root.
#include <gtest/gtest.h>

#include <cstdlib>

#include "keychain/CachingKeychain.h"
#include "keychain/InMemoryKeychain.h"
#include "keychain/Keychain.h"
#include "support/TestEnvironment.h"

namespace {
Data dataOf(const std::string& text) { return Data(text.begin(), text.end()); }

class CachingKeychainTest : public CorvelTest {
protected:
    std::optional<Data> read(const KeychainQuery& query) {
        Data value;
        if (cache.copyMatching(query, value) != errSecSuccess) return std::nullopt;
        return value;
    }

    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    CachingKeychain cache{keychain};
    const KeychainQuery token{"kUserToken", std::nullopt};
    const KeychainQuery shared{"kUserToken", std::string("group.other")};
};
}  // namespace

// What the keychain below holds is read once: a later change made past the
// cache (another process) is not seen, an item or a missing one alike.
TEST_F(CachingKeychainTest, EachItemIsReadFromTheKeychainOnce) {
    keychain->put(token, dataOf("first"));
    EXPECT_EQ(read(token), dataOf("first"));
    EXPECT_FALSE(read(shared));

    keychain->put(token, dataOf("changed below"));
    keychain->put(shared, dataOf("planted below"));
    keychain->failReads(errSecInteractionNotAllowed);
    EXPECT_EQ(read(token), dataOf("first"));
    EXPECT_FALSE(read(shared));
}

TEST_F(CachingKeychainTest, WritesGoThroughAndAreWhatIsReadNext) {
    EXPECT_FALSE(read(token));
    ASSERT_EQ(cache.add(token, dataOf("added"), KeychainAccessibility::afterFirstUnlock), errSecSuccess);
    EXPECT_EQ(keychain->data(token), dataOf("added"));
    EXPECT_EQ(read(token), dataOf("added"));

    ASSERT_EQ(cache.update(token, dataOf("updated"), KeychainAccessibility::afterFirstUnlock), errSecSuccess);
    EXPECT_EQ(keychain->data(token), dataOf("updated"));
    EXPECT_EQ(read(token), dataOf("updated"));

    ASSERT_EQ(cache.remove(token), errSecSuccess);
    EXPECT_FALSE(keychain->data(token));
    keychain->failReads(errSecInteractionNotAllowed);
    Data value;
    EXPECT_EQ(cache.copyMatching(token, value), errSecItemNotFound);
}

// A refusal says nothing about the item, nor does a write that failed: the
// keychain is asked again next time.
TEST_F(CachingKeychainTest, RefusalsAndFailedWritesAreAskedAgain) {
    keychain->put(token, dataOf("stored"));
    keychain->failReads(errSecInteractionNotAllowed);
    Data value;
    EXPECT_EQ(cache.copyMatching(token, value), errSecInteractionNotAllowed);
    keychain->failReads(errSecSuccess);
    EXPECT_EQ(read(token), dataOf("stored"));

    keychain->failUpdates(errSecInteractionNotAllowed);
    EXPECT_EQ(cache.update(token, dataOf("lost"), KeychainAccessibility::afterFirstUnlock), errSecInteractionNotAllowed);
    keychain->put(token, dataOf("what the keychain kept"));
    EXPECT_EQ(read(token), dataOf("what the keychain kept"));

    EXPECT_EQ(cache.add(token, dataOf("duplicate"), KeychainAccessibility::afterFirstUnlock), errSecDuplicateItem);
    keychain->put(token, dataOf("kept after the duplicate"));
    EXPECT_EQ(read(token), dataOf("kept after the duplicate"));
}

TEST_F(CachingKeychainTest, ItemsAreKeptPerDataRoot) {
    keychain->put(token, dataOf("first root"));
    EXPECT_EQ(read(token), dataOf("first root"));

    const auto other = env.root() / "other";
    setenv("CORVEL_HOME", other.c_str(), 1);
    EXPECT_FALSE(read(token));
    keychain->put(token, dataOf("other root"));
    setenv("CORVEL_HOME", env.root().c_str(), 1);
    EXPECT_EQ(read(token), dataOf("first root"));
}

// A group read at once answers for its missing items too, without asking the
// keychain again; other groups are asked as before.
TEST_F(CachingKeychainTest, AGroupFetchedAtOnceAnswersForEveryAccountOfIt) {
    const std::string group = Keychain::defaultAccessGroup();
    keychain->put(token, dataOf("token"));
    keychain->put({"qalm.Corvel-VPN", std::nullopt}, dataOf("DEVICE"));
    cache.prefetch(group);

    keychain->put(token, dataOf("changed below"));
    keychain->put({"apple.mail", std::nullopt}, dataOf("planted below"));
    EXPECT_EQ(read(token), dataOf("token"));
    EXPECT_EQ(read({"qalm.Corvel-VPN", std::nullopt}), dataOf("DEVICE"));
    EXPECT_FALSE(read({"apple.mail", std::nullopt}));

    keychain->put(shared, dataOf("other group"));
    EXPECT_EQ(read(shared), dataOf("other group"));
}

TEST_F(CachingKeychainTest, AFailedGroupFetchKeepsNothing) {
    keychain->put(token, dataOf("token"));
    keychain->failReads(errSecInteractionNotAllowed);
    cache.prefetch(Keychain::defaultAccessGroup());
    keychain->failReads(errSecSuccess);
    keychain->put({"apple.mail", std::nullopt}, dataOf("mail"));
    EXPECT_EQ(read({"apple.mail", std::nullopt}), dataOf("mail"));
}
