// Runs against the desktop's Secret Service: start it under scripts/with-keyring.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Storage/KeychainAccess.h"
#include "Storage/KeychainService.h"
#include "foundation/StandardOutput.h"
#include "foundation/UUID.h"
#include "keychain/Keychain.h"
#include "keychain/SecretServiceKeychain.h"
#include "support/TestEnvironment.h"

namespace {
// Copies each character of the text into Data, so the tests compare stored values byte for byte.
Data bytes(const std::string& text) { return Data(text.begin(), text.end()); }

// Each test uses the same store and the same account, and each removes what it added, so one test
// never sees another's items.
class SecretServiceKeychainTest : public CorvelTest {
protected:
    void SetUp() override {
        const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        // A null pointer and an empty string both count as no bus, and either one skips the test.
        if (!bus || !*bus)
            GTEST_SKIP() << "DBUS_SESSION_BUS_ADDRESS is not set: run under scripts/with-keyring for the "
                            "Secret Service tests";
        // Output capture starts only after the bus check, and TearDown ends it.
        StandardOutput::beginCapture();
    }
    void TearDown() override { StandardOutput::endCapture(); }

    SecretServiceKeychain store;
    // The account has no access group (nullopt). AGroupIsCopiedWholeAndAloneInOneGo shows that
    // such an item belongs to Keychain::defaultAccessGroup().
    const KeychainQuery item{"corvel.test.item", std::nullopt};
};
}  // namespace

// Before anything is added, copy, update and remove all report errSecItemNotFound. After the add,
// a second add reports errSecDuplicateItem and keeps "first".
TEST_F(SecretServiceKeychainTest, AddReadUpdateAndRemoveOneItem) {
    Data value;
    EXPECT_EQ(store.copyMatching(item, value), errSecItemNotFound);
    EXPECT_EQ(store.update(item, bytes("x"), KeychainAccessibility::whenUnlocked), errSecItemNotFound);
    EXPECT_EQ(store.remove(item), errSecItemNotFound);

    // ASSERT is used because every later step needs the item to exist.
    ASSERT_EQ(store.add(item, bytes("first"), KeychainAccessibility::whenUnlocked), errSecSuccess);
    EXPECT_EQ(store.add(item, bytes("again"), KeychainAccessibility::whenUnlocked), errSecDuplicateItem);
    ASSERT_EQ(store.copyMatching(item, value), errSecSuccess);
    EXPECT_EQ(value, bytes("first"));

    // Update succeeds even with a different accessibility than the add used, and it replaces the
    // stored value.
    EXPECT_EQ(store.update(item, bytes("second"), KeychainAccessibility::afterFirstUnlock), errSecSuccess);
    ASSERT_EQ(store.copyMatching(item, value), errSecSuccess);
    EXPECT_EQ(value, bytes("second"));

    EXPECT_EQ(store.remove(item), errSecSuccess);
    EXPECT_EQ(store.copyMatching(item, value), errSecItemNotFound);
}

TEST_F(SecretServiceKeychainTest, KeepsAnyBytes) {
    // The value holds a zero byte, so the store must keep its length and not treat it as text
    // ending at the first zero.
    Data binary{0x00, 0xff, 0xc3, 0x28, 0x7c};
    ASSERT_EQ(store.add(item, binary, KeychainAccessibility::whenUnlocked), errSecSuccess);
    Data value;
    ASSERT_EQ(store.copyMatching(item, value), errSecSuccess);
    EXPECT_EQ(value, binary);
    // The result is not checked: this only clears the item for the next test.
    store.remove(item);
}

// The same account under "shared.group" is a separate item. While a second TestEnvironment is
// alive, the default-group item can be neither found nor removed. Once that environment is gone at
// the closing brace, both values come back unchanged.
TEST_F(SecretServiceKeychainTest, ItemsAreScopedByAccessGroupAndDataRoot) {
    ASSERT_EQ(store.add(item, bytes("app"), KeychainAccessibility::whenUnlocked), errSecSuccess);
    KeychainQuery shared{item.account, std::string("shared.group")};
    Data value;
    // The group's copy does not exist yet, even though the same account exists with no group.
    EXPECT_EQ(store.copyMatching(shared, value), errSecItemNotFound);
    ASSERT_EQ(store.add(shared, bytes("group"), KeychainAccessibility::afterFirstUnlock), errSecSuccess);

    {
        TestEnvironment otherInstance;
        EXPECT_EQ(store.copyMatching(item, value), errSecItemNotFound);
        EXPECT_EQ(store.remove(item), errSecItemNotFound);
    }

    ASSERT_EQ(store.copyMatching(item, value), errSecSuccess);
    EXPECT_EQ(value, bytes("app"));
    ASSERT_EQ(store.copyMatching(shared, value), errSecSuccess);
    EXPECT_EQ(value, bytes("group"));
    store.remove(item);
    store.remove(shared);
}

// copyAll returns only the default group's items under the current data root. "elsewhere" is in
// another group, and "third" was added while CORVEL_HOME pointed at another root, so the map must
// hold exactly item and second.
TEST_F(SecretServiceKeychainTest, AGroupIsCopiedWholeAndAloneInOneGo) {
    const std::string group = Keychain::defaultAccessGroup();
    const KeychainQuery second{"corvel.test.second", std::nullopt};
    const KeychainQuery elsewhere{"corvel.test.elsewhere", std::string("shared.group")};
    ASSERT_EQ(store.add(item, bytes("one"), KeychainAccessibility::whenUnlocked), errSecSuccess);
    ASSERT_EQ(store.add(second, Data{0x00, 0xff}, KeychainAccessibility::afterFirstUnlock), errSecSuccess);
    ASSERT_EQ(store.add(elsewhere, bytes("other group"), KeychainAccessibility::whenUnlocked), errSecSuccess);
    const auto otherRoot = env.root() / "other";
    // Changing CORVEL_HOME moves the store to another data root. It is set back at once, so the
    // copyAll below runs under the test's own root.
    setenv("CORVEL_HOME", otherRoot.c_str(), 1);
    const KeychainQuery third{"corvel.test.third", std::nullopt};
    ASSERT_EQ(store.add(third, bytes("other root"), KeychainAccessibility::whenUnlocked), errSecSuccess);
    setenv("CORVEL_HOME", env.root().c_str(), 1);

    std::map<std::string, Data> items;
    ASSERT_EQ(store.copyAll(group, items), errSecSuccess);
    EXPECT_EQ(items, (std::map<std::string, Data>{{item.account, bytes("one")}, {second.account, Data{0x00, 0xff}}}));
    store.remove(item);
    store.remove(second);
    store.remove(elsewhere);
    // "third" can only be removed from the root it was added under, so CORVEL_HOME is switched
    // again for this one removal.
    setenv("CORVEL_HOME", otherRoot.c_str(), 1);
    store.remove(third);
    setenv("CORVEL_HOME", env.root().c_str(), 1);
}

TEST_F(SecretServiceKeychainTest, DeviceIdentifierThroughTheRealStore) {
    // install makes this SecretServiceKeychain the keychain used process-wide and returns the one
    // it replaced. That one is put back at the end of the test.
    auto previous = Keychain::install(std::make_shared<SecretServiceKeychain>());
    auto id = KeychainService().getDeviceId();
    EXPECT_TRUE(UUID::isValid(id));
    // A second KeychainService reads the stored id back instead of making a new one.
    EXPECT_EQ(KeychainService().getDeviceId(), id);

    // "broken|id" is not a valid UUID. The next getDeviceId returns a different id and saves it
    // over the bad value, as the load below checks.
    KeychainAccess().save(KeychainService::deviceIdAccount, "broken|id");
    auto replaced = KeychainService().getDeviceId();
    EXPECT_NE(replaced, id);
    EXPECT_EQ(KeychainAccess().load(KeychainService::deviceIdAccount), replaced);

    KeychainAccess().remove(KeychainService::deviceIdAccount);
    Keychain::install(previous);
}

TEST_F(SecretServiceKeychainTest, RefusesWithoutASessionBus) {
    // Building a std::string from a null pointer is undefined, but SetUp has already skipped the
    // test whenever this variable is unset.
    std::string bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // An unset XDG_RUNTIME_DIR is recorded as empty, and that empty value is restored by unsetting
    // the variable.
    std::string runtime = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("XDG_RUNTIME_DIR", env.root().c_str(), 1);
    Data value;
    // With no bus address, and with the runtime directory pointed at the test root, both reading
    // and adding give errSecNotAvailable instead of failing in some other way.
    EXPECT_EQ(store.copyMatching(item, value), errSecNotAvailable);
    EXPECT_EQ(store.add(item, bytes("x"), KeychainAccessibility::whenUnlocked), errSecNotAvailable);
    // EXPECT failures do not return from the test, so both variables are always restored for later
    // tests.
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
    if (runtime.empty())
        unsetenv("XDG_RUNTIME_DIR");
    else
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
}
