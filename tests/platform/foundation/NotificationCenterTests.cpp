// The notification centre: by name, in order, on the posting thread, and
// observers that end with their tokens.
#include <any>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/NotificationCenter.h"

namespace {

// Observers are expected to run in the order they were added. An observer registered for a
// different name is skipped, so the expected vector holds exactly the two entries "1:" and "2:",
// in that order.
TEST(NotificationCenter, ObserversGetNotificationsOfTheirNameInOrder) {
    NotificationCenter center;
    std::vector<std::string> seen;
    // Each addObserver returns a token. Later cases show that dropping the token ends the
    // observer, so these otherwise unused locals keep all three observers alive until the case
    // ends.
    auto first = center.addObserver("NEVPNStatusDidChangeNotification", [&](const Notification& n) { seen.push_back("1:" + n.name); });
    auto other = center.addObserver("Other", [&](const Notification& n) { seen.push_back("other:" + n.name); });
    auto second = center.addObserver("NEVPNStatusDidChangeNotification", [&](const Notification& n) { seen.push_back("2:" + n.name); });
    center.post("NEVPNStatusDidChangeNotification");
    EXPECT_EQ(seen, (std::vector<std::string>{"1:NEVPNStatusDidChangeNotification", "2:NEVPNStatusDidChangeNotification"}));
}

TEST(NotificationCenter, ObjectAndUserInfoArrive) {
    NotificationCenter center;
    int object = 0;
    std::string info;
    auto token = center.addObserver("changed", [&](const Notification& n) {
        object = std::any_cast<int>(n.object);
        info = std::any_cast<std::string>(n.userInfo.at("reason"));
    });
    // The full Notification form carries a name, an object and a userInfo map. The plain-string
    // post used in the other cases supplies only a name.
    center.post(Notification{"changed", 5, {{"reason", std::string("test")}}});
    EXPECT_EQ(object, 5);
    EXPECT_EQ(info, "test");
}

TEST(NotificationCenter, ReleasingTheTokenRemovesTheObserver) {
    NotificationCenter center;
    int calls = 0;
    auto token = center.addObserver("n", [&](const Notification&) { ++calls; });
    center.post("n");
    // Resetting the shared_ptr drops the token, and with it the observer. calls stays at 1, from
    // the first post only.
    token.reset();
    center.post("n");
    EXPECT_EQ(calls, 1);
}

TEST(NotificationCenter, RemoveEndsTheObserverWhileTheTokenIsHeld) {
    NotificationCenter center;
    int calls = 0;
    auto token = center.addObserver("n", [&](const Notification&) { ++calls; });
    // remove ends the observer while the token is still held. The second call on the next line
    // must be accepted with no further effect.
    token->remove();
    token->remove();
    center.post("n");
    EXPECT_EQ(calls, 0);
}

TEST(NotificationCenter, AnObserverRemovedDuringAPostIsNotCalled) {
    NotificationCenter center;
    std::shared_ptr<NotificationCenter::Token> second;
    int secondCalls = 0;
    // The first observer drops the second observer's token in the middle of the post. The post is
    // expected to skip an observer ended after delivery began, so secondCalls stays 0.
    auto first = center.addObserver("n", [&](const Notification&) { second.reset(); });
    second = center.addObserver("n", [&](const Notification&) { ++secondCalls; });
    center.post("n");
    EXPECT_EQ(secondCalls, 0);
}

TEST(NotificationCenter, ObserversMayAddAndPostFromTheirCallback) {
    NotificationCenter center;
    std::vector<std::string> seen;
    std::shared_ptr<NotificationCenter::Token> late;
    auto token = center.addObserver("first", [&](const Notification&) {
        seen.push_back("first");
        // Adding an observer and posting again from inside a callback must not block. The nested
        // post delivers "second" before the outer post returns, which gives the order first,
        // second.
        late = center.addObserver("second", [&](const Notification&) { seen.push_back("second"); });
        center.post("second");
    });
    center.post("first");
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "second"}));
}

TEST(NotificationCenter, DeliveryIsOnThePostingThread) {
    NotificationCenter center;
    std::thread::id deliveredOn;
    auto token = center.addObserver("n", [&](const Notification&) { deliveredOn = std::this_thread::get_id(); });
    std::thread::id poster;
    // post delivers synchronously on the thread that calls it. deliveredOn is written on the
    // worker thread, and the join below orders that write before the comparison.
    std::thread thread([&] {
        poster = std::this_thread::get_id();
        center.post("n");
    });
    thread.join();
    EXPECT_EQ(deliveredOn, poster);
}

TEST(NotificationCenter, AnEmptyNameObservesEverything) {
    NotificationCenter center;
    std::vector<std::string> seen;
    // An empty name registers for every notification. The posts of "a" and "b" both arrive, in
    // posting order.
    auto token = center.addObserver("", [&](const Notification& n) { seen.push_back(n.name); });
    center.post("a");
    center.post("b");
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
}

TEST(NotificationCenter, ATokenMayOutliveItsCenter) {
    std::shared_ptr<NotificationCenter::Token> token;
    {
        NotificationCenter center;
        // The center is destroyed at the closing brace while the token still lives. The later
        // remove and reset must not reach the destroyed center, and the case passes if neither
        // crashes.
        token = center.addObserver("n", [](const Notification&) {});
    }
    token->remove();
    token.reset();
    SUCCEED();
}

TEST(NotificationCenter, TheDefaultCenterIsShared) {
    // defaultCenter returns the same object on every call. An observer added through one call
    // therefore sees a post made through another.
    EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
    int calls = 0;
    auto token = NotificationCenter::defaultCenter().addObserver("corvel.test", [&](const Notification&) { ++calls; });
    NotificationCenter::defaultCenter().post("corvel.test");
    EXPECT_EQ(calls, 1);
}

TEST(NotificationCenter, ManyThreadsMayObserveAndPost) {
    NotificationCenter center;
    std::atomic<int> calls{0};
    auto token = center.addObserver("n", [&](const Notification&) { ++calls; });
    std::vector<std::thread> threads;
    // Four threads each post 100 times while adding and dropping their own "other" observers. Only
    // the "n" observer counts, so calls reaches 4 × 100 = 400. calls is atomic because all four
    // threads increment it.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i) {
                auto own = center.addObserver("other", [](const Notification&) {});
                center.post("n");
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(calls.load(), 400);
}

}  // namespace
