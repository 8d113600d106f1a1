// The small reactive layer: cold single results, subjects, relays, disposal
// and delivery on the main queue.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/DispatchQueue.h"
#include "foundation/LiveScheduler.h"
#include "rx/BehaviorRelay.h"
#include "rx/Observable.h"
#include "rx/PublishSubject.h"
#include "support/TestEnvironment.h"

namespace {

using rx::BehaviorRelay;
using rx::DisposeBag;
using rx::Observable;
using rx::Observer;
using rx::PublishSubject;

// CorvelTest supplies env, whose scheduler the tests advance or run until idle to deliver
// main-queue work.
class RxTest : public CorvelTest {};

// A producer the test drives by hand; it records whether it was cancelled.
struct ManualProducer {
    // The state is held in shared_ptrs so the closure built by observable() and the test reach the
    // same observer slot, start count and cancel flag.
    std::shared_ptr<Observer<int>> observer = std::make_shared<Observer<int>>();
    std::shared_ptr<std::atomic<int>> started = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);

    Observable<int> observable() const {
        auto observerSlot = observer;
        auto startedCount = started;
        auto cancelledFlag = cancelled;
        return Observable<int>::create([=](Observer<int> o) {
            *observerSlot = std::move(o);
            ++*startedCount;
            return rx::makeDisposable([cancelledFlag] { *cancelledFlag = true; });
        });
    }
};

TEST_F(RxTest, DisposeCancelsTheProducerAndNothingArrivesAfterIt) {
    ManualProducer producer;
    std::vector<int> seen;
    bool completed = false;
    auto subscription = producer.observable().subscribe([&](const int& v) { seen.push_back(v); }, [&] { completed = true; });
    producer.observer->onNext(1);
    subscription.dispose();
    // Disposing runs the producer's disposable, and the later onNext and onCompleted are then
    // dropped.
    EXPECT_TRUE(producer.cancelled->load());
    producer.observer->onNext(2);
    producer.observer->onCompleted();
    EXPECT_EQ(seen, (std::vector<int>{1}));
    EXPECT_FALSE(completed);
}

TEST_F(RxTest, JustGivesOneValueThenCompletes) {
    std::vector<std::string> events;
    Observable<int>::just(7).subscribe([&](const int& v) { events.push_back("next " + std::to_string(v)); },
                                       [&] { events.push_back("completed"); });
    EXPECT_EQ(events, (std::vector<std::string>{"next 7", "completed"}));
}

TEST_F(RxTest, CompletionEndsTheSubscriptionAndReleasesTheProducer) {
    ManualProducer producer;
    std::vector<int> seen;
    int completions = 0;
    producer.observable().subscribe([&](const int& v) { seen.push_back(v); }, [&] { ++completions; });
    producer.observer->onNext(1);
    producer.observer->onCompleted();
    // Completion also runs the producer's disposable. The second completion is ignored, so
    // completions stays 1.
    EXPECT_TRUE(producer.cancelled->load());
    producer.observer->onNext(2);
    producer.observer->onCompleted();
    EXPECT_EQ(seen, (std::vector<int>{1}));
    EXPECT_EQ(completions, 1);
}

TEST_F(RxTest, ASingleResultCallIsColdAndAnswersLater) {
    int calls = 0;
    // The closure runs once per subscription, and each run schedules its own reply 2 seconds later
    // on the main queue. It returns an empty disposable, so it has nothing to cancel.
    auto call = Observable<std::string>::create([&](Observer<std::string> observer) {
        ++calls;
        DispatchQueue::main().asyncAfter(2.0, [observer] {
            observer.onNext("reply");
            observer.onCompleted();
        });
        return rx::DisposablePtr{};
    });
    EXPECT_EQ(calls, 0);  // nothing happens until someone subscribes
    std::vector<std::string> first, second;
    call.subscribe([&](const std::string& v) { first.push_back(v); });
    call.subscribe([&](const std::string& v) { second.push_back(v); });
    EXPECT_EQ(calls, 2);
    // The clock is virtual: after 1 second neither reply is due, and after 2 both arrive.
    env.advance(1.0);
    EXPECT_TRUE(first.empty());
    env.advance(1.0);
    EXPECT_EQ(first, (std::vector<std::string>{"reply"}));
    EXPECT_EQ(second, (std::vector<std::string>{"reply"}));
}

TEST_F(RxTest, MapTransformsValues) {
    std::vector<std::string> seen;
    bool completed = false;
    Observable<int>::just(4)
        .map([](const int& v) { return std::to_string(v * 10); })
        .subscribe([&](const std::string& v) { seen.push_back(v); }, [&] { completed = true; });
    EXPECT_EQ(seen, (std::vector<std::string>{"40"}));
    EXPECT_TRUE(completed);
}

TEST_F(RxTest, APublishSubjectSendsOnlyToThosePresent) {
    PublishSubject<int> subject;
    std::vector<int> early, late;
    // The 0 is sent with no subscribers and is lost. The first subscriber misses 3 because it was
    // disposed.
    subject.onNext(0);
    auto first = subject.subscribe([&](const int& v) { early.push_back(v); });
    subject.onNext(1);
    auto second = subject.subscribe([&](const int& v) { late.push_back(v); });
    subject.onNext(2);
    first.dispose();
    subject.onNext(3);
    EXPECT_EQ(early, (std::vector<int>{1, 2}));
    EXPECT_EQ(late, (std::vector<int>{2, 3}));
}

TEST_F(RxTest, ARelayReplaysItsValueThenEveryChange) {
    BehaviorRelay<std::string> relay("initial");
    relay.accept("stored");
    std::vector<std::string> seen;
    auto subscription = relay.subscribe([&](const std::string& v) { seen.push_back(v); });
    // Only the current value is replayed, not the one given at construction.
    EXPECT_EQ(seen, (std::vector<std::string>{"stored"}));
    relay.accept("changed");
    EXPECT_EQ(relay.value(), "changed");
    EXPECT_EQ(seen, (std::vector<std::string>{"stored", "changed"}));
    subscription.dispose();
    relay.accept("unseen");
    EXPECT_EQ(seen, (std::vector<std::string>{"stored", "changed"}));
    // value() keeps tracking accepted values after every subscriber is gone.
    EXPECT_EQ(relay.value(), "unseen");
}

TEST_F(RxTest, ObserveOnMainDeliversOnlyWhenTheMainQueueRuns) {
    PublishSubject<int> subject;
    std::vector<std::pair<int, bool>> seen;
    auto subscription = subject.asObservable().observeOnMain().subscribe([&](const int& v) { seen.emplace_back(v, isMainThread()); });
    subject.onNext(1);
    subject.onNext(2);
    // observeOnMain queues each value on the main queue, so nothing arrives until it runs; then
    // the values arrive in order, on the main thread.
    EXPECT_TRUE(seen.empty());
    env.runUntilIdle();
    EXPECT_EQ(seen, (std::vector<std::pair<int, bool>>{{1, true}, {2, true}}));
}

TEST_F(RxTest, ASubscriberDisposedBeforeDeliveryGetsNothing) {
    PublishSubject<int> subject;
    std::vector<int> seen;
    auto subscription = subject.asObservable().observeOnMain().subscribe([&](const int& v) { seen.push_back(v); });
    subject.onNext(1);
    // Value 1 is already queued, but its delivery checks for disposal and drops it.
    subscription.dispose();
    env.runUntilIdle();
    subject.onNext(2);
    env.runUntilIdle();
    EXPECT_TRUE(seen.empty());
}

TEST_F(RxTest, ObserveOnMainDeliversCompletionToo) {
    std::vector<std::string> events;
    Observable<int>::just(3).observeOnMain().subscribe([&](const int& v) { events.push_back(std::to_string(v)); },
                                                       [&] { events.push_back("done"); });
    EXPECT_TRUE(events.empty());
    env.runUntilIdle();
    EXPECT_EQ(events, (std::vector<std::string>{"3", "done"}));
}

TEST_F(RxTest, AValueSentFromAGlobalTaskReachesAMainSubscriber) {
    PublishSubject<int> subject;
    std::vector<bool> directOnMain;
    std::vector<std::pair<int, bool>> viaMain;
    auto direct = subject.subscribe([&](const int&) { directOnMain.push_back(isMainThread()); });
    auto onMain = subject.asObservable().observeOnMain().subscribe([&](const int& v) { viaMain.emplace_back(v, isMainThread()); });
    // The lambda holds a copy of the subject, and the expectations show that the copy reaches the
    // same subscribers. The direct subscriber runs on the global task's thread, while the
    // observeOnMain one is moved to the main thread.
    DispatchQueue::global().async([subject] { subject.onNext(42); });
    env.runUntilIdle();
    EXPECT_EQ(directOnMain, (std::vector<bool>{false}));
    EXPECT_EQ(viaMain, (std::vector<std::pair<int, bool>>{{42, true}}));
}

TEST_F(RxTest, ADisposeBagDisposesOnDestruction) {
    ManualProducer producer;
    PublishSubject<int> subject;
    std::vector<int> seen;
    {
        DisposeBag bag;
        producer.observable().subscribe([&](const int& v) { seen.push_back(v); }).disposed(bag);
        subject.subscribe([&](const int& v) { seen.push_back(v * 100); }).disposed(bag);
        producer.observer->onNext(1);
        subject.onNext(2);
        EXPECT_FALSE(producer.cancelled->load());
    }
    EXPECT_TRUE(producer.cancelled->load());
    producer.observer->onNext(3);
    subject.onNext(4);
    // Each subscription saw one value before the bag's destruction disposed both: 1 and 2 × 100 =
    // 200.
    EXPECT_EQ(seen, (std::vector<int>{1, 200}));
}

TEST_F(RxTest, AnOwnersBagEndsItsSubscriptionsWhenTheOwnerDies) {
    struct Screen {
        DisposeBag disposeBag;
        std::vector<std::string> titles;
    };
    BehaviorRelay<std::string> title("Servers");
    auto screen = std::make_shared<Screen>();
    std::weak_ptr<Screen> weakScreen = screen;
    title.asObservable()
        .observeOnMain()
        .subscribe([weakScreen](const std::string& v) {
            if (auto s = weakScreen.lock()) s->titles.push_back(v);
        })
        .disposed(screen->disposeBag);
    env.runUntilIdle();
    EXPECT_EQ(screen->titles, (std::vector<std::string>{"Servers"}));
    // "Settings" is queued for the main queue before the screen dies, so its delivery finds no
    // screen.
    title.accept("Settings");
    screen.reset();
    env.runUntilIdle();  // the pending delivery finds its subscriber gone
    title.accept("Later");
    // Once the bag has disposed the subscription, accepting a value queues nothing.
    EXPECT_EQ(env.scheduler().pendingCount(), 0u);
}

TEST_F(RxTest, DisposingTwiceIsHarmless) {
    ManualProducer producer;
    auto subscription = producer.observable().subscribe([](const int&) {});
    subscription.dispose();
    subscription.dispose();
    // Disposing a default-constructed subscription is allowed and does nothing to any producer.
    rx::Subscription().dispose();
    EXPECT_TRUE(producer.cancelled->load());
}

TEST_F(RxTest, ADisposeBeforeTheProducerReturnsStillCancelsIt) {
    // The subscription completes synchronously; the producer's disposable is
    // handed over afterwards and disposed at once.
    auto cancelled = std::make_shared<bool>(false);
    Observable<int>::create([cancelled](Observer<int> observer) {
        observer.onNext(1);
        observer.onCompleted();
        return rx::makeDisposable([cancelled] { *cancelled = true; });
    }).subscribe([](const int&) {});
    EXPECT_TRUE(*cancelled);
}

// With the app's scheduler: a pool thread's value reaches the main loop.
TEST(RxLive, AValueFromAPoolThreadReachesTheMainLoop) {
    // The test installs a live scheduler with 2 threads in place of the test environment's, and
    // restores the previous scheduler before checking the results.
    auto live = std::make_shared<LiveScheduler>(2);
    auto previous = Scheduler::install(live);
    PublishSubject<int> subject;
    int received = 0;
    bool onMain = false;
    auto subscription = subject.asObservable().observeOnMain().subscribe([&](const int& v) {
        received = v;
        onMain = isMainThread();
        // Stopping from inside the main-thread callback ends run(), which otherwise keeps the main
        // loop going.
        live->stop();
    });
    DispatchQueue::global().async([subject] { subject.onNext(99); });
    live->run();
    Scheduler::install(previous);
    EXPECT_EQ(received, 99);
    EXPECT_TRUE(onMain);
}

}  // namespace
