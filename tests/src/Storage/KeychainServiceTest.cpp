/*
 * Exercises KeychainAccess, which loads, saves and removes string items and prints an outcome line
 * for each, and KeychainService, which hands out a device identifier and stores email addresses
 * per user. Every test runs against the fixture's in-memory keychain. failReads, failUpdates and
 * failAdds make the matching operations return the given status until they are set back with
 * errSecSuccess. Tests compare the printed lines the fixture captures. The device identifier tests
 * cover creation on the first call, reading it back, replacing unusable stored values, a value the
 * keychain won't accept, and concurrent first calls.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "Storage/KeychainAccess.h"
#include "Storage/KeychainService.h"
#include "StorageFixture.h"
#include "foundation/UUID.h"

namespace {
// Query for the device identifier item: its account name and std::nullopt, shaped like the plain
// items the other tests store.
const KeychainQuery deviceItem{KeychainService::deviceIdAccount, std::nullopt};

// Copies the string's bytes unchanged, with no terminator, so it can be compared with stored Data.
Data bytes(const std::string& text) { return Data(text.begin(), text.end()); }

class KeychainServiceTest : public StorageTest {};
}  // namespace

// Three loads fail, each for its own reason, and each prints one line in order. The missing item
// gives -25300. The 0xff 0xfe 0x00 bytes fail to parse as text, with status 0. The refused read
// reports -25308, the status handed to failReads.
TEST_F(KeychainServiceTest, LoadReportsMissingRefusedAndNonTextItems) {
    KeychainAccess access;
    EXPECT_FALSE(access.load("nothing"));
    keychain->put({"binary", std::nullopt}, Data{0xff, 0xfe, 0x00});
    EXPECT_FALSE(access.load("binary"));
    // Multibyte UTF-8 text round-trips unchanged.
    keychain->put({"text", std::nullopt}, bytes("grüße"));
    EXPECT_EQ(access.load("text"), "grüße");
    // The item still exists and only reading is refused, so load gives none rather than the old
    // text.
    keychain->failReads(errSecInteractionNotAllowed);
    EXPECT_FALSE(access.load("text"));

    EXPECT_EQ(StandardOutput::captured(), (std::vector<std::string>{
                                              "Keychain: unable to load data - -25300",
                                              "Keychain: error parsing keychain result - 0",
                                              "Keychain: unable to load data - -25308",
                                          }));
}

// The first save finds no item and adds it. The second save finds it and updates its data and its
// accessibility in place. The store still holds one item, and the log reads added, then updated.
TEST_F(KeychainServiceTest, SaveUpdatesInPlaceAndAddsOnlyWhenMissing) {
    KeychainAccess access;
    EXPECT_EQ(access.save("apple.mail", "first@mail.test"), errSecSuccess);
    EXPECT_EQ(access.save("apple.mail", "second@mail.test", KeychainAccessibility::afterFirstUnlock), errSecSuccess);

    EXPECT_EQ(keychain->count(), 1u);
    EXPECT_EQ(keychain->data({"apple.mail", std::nullopt}), bytes("second@mail.test"));
    EXPECT_EQ(keychain->accessibility({"apple.mail", std::nullopt}), KeychainAccessibility::afterFirstUnlock);
    EXPECT_EQ(StandardOutput::captured(),
              (std::vector<std::string>{"Keychain: value added successfully", "Keychain: value updated successfully"}));
}

// With both update and add failing, saving over an existing item returns the update's status, and
// the old bytes are left as they were.
TEST_F(KeychainServiceTest, FailedSaveKeepsThePreviousValue) {
    KeychainAccess access;
    access.save("kUserToken", "old-token");
    keychain->failUpdates(errSecInteractionNotAllowed);
    keychain->failAdds(errSecInteractionNotAllowed);

    EXPECT_EQ(access.save("kUserToken", "new-token"), errSecInteractionNotAllowed);
    EXPECT_EQ(keychain->data({"kUserToken", std::nullopt}), bytes("old-token"));

    // Updates work again but adds still fail, so saving a new key takes the add path, returns an
    // error and stores nothing.
    keychain->failUpdates(errSecSuccess);
    EXPECT_NE(access.save("fresh", "value"), errSecSuccess) << "a failing add is reported";
    EXPECT_FALSE(keychain->data({"fresh", std::nullopt}));
    EXPECT_EQ(StandardOutput::captured().back(), "Keychain: value not added - Error: -25308");
}

// Removing a missing item only prints the -25300 status. After a save, remove succeeds and the
// store is empty.
TEST_F(KeychainServiceTest, RemovePrintsItsOutcome) {
    KeychainAccess access;
    access.remove("apple.mail");
    access.save("apple.mail", "a@b.test");
    access.remove("apple.mail");
    auto lines = StandardOutput::captured();
    EXPECT_EQ(lines.front(), "Keychain: unable to delete from keychain: -25300");
    EXPECT_EQ(lines.back(), "Keychain: successfully deleted item");
    EXPECT_EQ(keychain->count(), 0u);
}

// The first call finds no item (logged as -25300), makes a UUID and adds it. The value is 36
// characters, the hyphenated UUID form, and stored whenUnlocked.
TEST_F(KeychainServiceTest, DeviceIdIsMadeOnceAndThenReadBack) {
    auto first = KeychainService().getDeviceId();
    EXPECT_TRUE(UUID::isValid(first));
    EXPECT_EQ(first.size(), 36u);
    // Compared with an upper-cased copy, so any lowercase hex digit fails the test.
    EXPECT_EQ(first, [&] {
        std::string upper = first;
        for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return upper;
    }());
    EXPECT_EQ(StandardOutput::captured(), (std::vector<std::string>{"Keychain: unable to load data - -25300",
                                                                     "Keychain: value added successfully"}));
    EXPECT_EQ(keychain->accessibility(deviceItem), KeychainAccessibility::whenUnlocked);

    // Capture restarts, so only the second call's output is checked. A new service instance reads
    // the stored value back and prints nothing.
    StandardOutput::beginCapture();
    EXPECT_EQ(KeychainService().getDeviceId(), first);
    EXPECT_TRUE(StandardOutput::captured().empty());
}

// A stored device identifier value that getDeviceId must not hand out, with a name for the
// generated test.
struct UnusableItem {
    const char* name;
    Data stored;
};
// Lets gtest print the case by its name instead of its bytes.
inline void PrintTo(const UnusableItem& value, std::ostream* os) { *os << value.name; }


class DeviceIdReplacement : public KeychainServiceTest, public ::testing::WithParamInterface<UnusableItem> {};

// The unusable value is stored first. The service must return a valid UUID, write it over the old
// item and return that same value on the next call.
TEST_P(DeviceIdReplacement, UnusableItemIsReplacedByANewIdentifier) {
    keychain->put(deviceItem, GetParam().stored);
    auto id = KeychainService().getDeviceId();
    EXPECT_TRUE(UUID::isValid(id));
    EXPECT_EQ(keychain->data(deviceItem), bytes(id));
    EXPECT_EQ(KeychainService().getDeviceId(), id);
}

// A '|' anywhere in the value, even on its own, makes it unusable, and so do the bytes of the
// NotUtf8 case.
INSTANTIATE_TEST_SUITE_P(Items, DeviceIdReplacement,
                         ::testing::Values(UnusableItem{"ContainsBar", bytes("ABC|DEF")},
                                           UnusableItem{"OnlyBar", bytes("|")},
                                           UnusableItem{"NotUtf8", Data{0xc3, 0x28}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Unlike those cases, a value without '|' is returned as stored even though it is not a UUID.
TEST_F(KeychainServiceTest, StoredIdentifierOfAnyFormWithoutBarIsKept) {
    keychain->put(deviceItem, bytes("legacy-device-id"));
    EXPECT_EQ(KeychainService().getDeviceId(), "legacy-device-id");
}

// Adds fail, so the generated identifier isn't stored, yet a second service instance returns the
// same value. Once adds work, the next call stores that same identifier rather than a new one.
TEST_F(KeychainServiceTest, UnsavableIdentifierStaysTheSameForTheProcess) {
    keychain->failAdds(errSecNotAvailable);
    auto first = KeychainService().getDeviceId();
    auto second = KeychainService().getDeviceId();
    EXPECT_EQ(first, second);
    EXPECT_FALSE(keychain->data(deviceItem));

    keychain->failAdds(errSecSuccess);
    EXPECT_EQ(KeychainService().getDeviceId(), first);
    EXPECT_EQ(keychain->data(deviceItem), bytes(first)) << "stored once the keychain accepts it";
}

// Eight threads, each with its own service instance, race the very first call. Every result must
// be the same single identifier.
TEST_F(KeychainServiceTest, ConcurrentFirstCallsAgreeOnOneIdentifier) {
    std::vector<std::string> ids(8);
    std::vector<std::thread> threads;
    for (auto& id : ids) threads.emplace_back([&id] { id = KeychainService().getDeviceId(); });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 1u);
}

// Addresses are kept per user identifier, and a second save for the same user overwrites the
// first, so two users leave two items. An unknown user reads as an empty string.
TEST_F(KeychainServiceTest, AppleEmailIsKeptPerAppleUserAndLastSaveWins) {
    KeychainService service;
    EXPECT_EQ(service.appleEmail("001.first"), "");
    service.saveAppleEmail("001.first", "one@privaterelay.test");
    service.saveAppleEmail("001.first", "two@privaterelay.test");
    service.saveAppleEmail("002.second", "other@privaterelay.test");
    EXPECT_EQ(service.appleEmail("001.first"), "two@privaterelay.test");
    EXPECT_EQ(service.appleEmail("002.second"), "other@privaterelay.test");
    EXPECT_EQ(service.appleEmail("003.third"), "");
    EXPECT_EQ(keychain->count(), 2u);
    // An empty identifier belongs to nobody: it neither stores nor finds an address.
    service.saveAppleEmail("", "nobody@privaterelay.test");
    EXPECT_EQ(service.appleEmail(""), "");
    // The unchanged count shows the save with an empty identifier stored nothing.
    EXPECT_EQ(keychain->count(), 2u);
}
