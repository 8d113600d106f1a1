/*
 * A small cold-stream library: create wraps a producer function, and each subscribe builds a fresh
 * SubscriptionState and hands the producer an Observer whose callbacks check that state before
 * forwarding. The disposable the producer returns becomes the state's upstream, so disposing the
 * subscription cancels the producer's work. Completion disposes the state, so nothing arrives
 * after onCompleted. observeOnMain and map each subscribe to the source inside a new producer and
 * return that inner subscription's disposable, which chains cancellation back up to the source.
 */
#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "foundation/DispatchQueue.h"
#include "rx/Disposable.h"

namespace rx {

// The callbacks a producer calls; the ones subscribe builds check the subscription's state first.
template <class T>
struct Observer {
    std::function<void(const T&)> onNext;
    std::function<void()> onCompleted;
};

namespace detail {
// One subscriber's life: once disposed (or completed) nothing more reaches it
// and the upstream work is cancelled.
class SubscriptionState final : public Disposable {
public:
    bool isDisposed() const { return disposed_.load(); }
    void dispose() override {
        // The exchange lets only the first call swap out and dispose the upstream; every later
        // call returns here.
        if (disposed_.exchange(true)) return;
        DisposablePtr upstream;
        {
            std::lock_guard lock(mutex_);
            // The upstream is taken under the lock but disposed outside it, so an upstream that
            // calls back into this state cannot block on mutex_.
            upstream.swap(upstream_);
        }
        if (upstream) upstream->dispose();
    }
    void setUpstream(DisposablePtr upstream) {
        // A producer with nothing to cancel, such as the one just builds, returns no disposable.
        if (!upstream) return;
        {
            std::lock_guard lock(mutex_);
            // Checked under the lock so dispose either finds the stored upstream or this call sees
            // disposed and cancels it, even when the producer returns after cancellation.
            if (!disposed_.load()) {
                upstream_ = std::move(upstream);
                return;
            }
        }
        upstream->dispose();
    }

private:
    std::atomic<bool> disposed_{false};
    std::mutex mutex_;
    DisposablePtr upstream_;
};
}  // namespace detail

// A cold stream: each subscribe() runs the producer anew. API calls produce
// exactly one value and complete; disposing before that cancels the work.
template <class T>
class Observable {
public:
    using Producer = std::function<DisposablePtr(Observer<T>)>;

    // The producer sits behind a shared_ptr so copies of the Observable, which operators capture
    // as source, share one producer.
    static Observable create(Producer producer) { return Observable(std::make_shared<Producer>(std::move(producer))); }
    static Observable just(T value) {
        // Sends synchronously, inside subscribe and before setUpstream; for example, subscribe(f,
        // g) calls f(value) and then g before it returns.
        return create([value](Observer<T> observer) {
            observer.onNext(value);
            observer.onCompleted();
            return DisposablePtr{};
        });
    }

    Subscription subscribe(std::function<void(const T&)> onNext, std::function<void()> onCompleted = {}) const {
        auto state = std::make_shared<detail::SubscriptionState>();
        Observer<T> observer{
            [state, onNext = std::move(onNext)](const T& value) {
                if (!state->isDisposed() && onNext) onNext(value);
            },
            [state, onCompleted = std::move(onCompleted)] {
                // A repeated completion stops here; the first one disposes the state after
                // onCompleted, so later events are dropped and the upstream is cancelled.
                if (state->isDisposed()) return;
                if (onCompleted) onCompleted();
                state->dispose();
            }};
        // The producer runs synchronously here, and any event it sends before returning already
        // reaches the callbacks.
        state->setUpstream((*producer_)(std::move(observer)));
        return Subscription(state);
    }

    // Delivers every event on the main loop; a subscriber disposed before the
    // delivery runs gets nothing.
    Observable observeOnMain() const {
        Observable source = *this;
        return create([source](Observer<T> observer) {
            auto subscription = source.subscribe(
                [observer](const T& value) { DispatchQueue::main().async([observer, value] { observer.onNext(value); }); },
                [observer] { DispatchQueue::main().async([observer] { observer.onCompleted(); }); });
            return subscription.disposable();
        });
    }

    // U is the decayed result of transform; for example, an int stream mapped by a lambda
    // returning std::string becomes Observable<std::string>.
    template <class F, class U = std::decay_t<std::invoke_result_t<F, const T&>>>
    Observable<U> map(F transform) const {
        Observable source = *this;
        return Observable<U>::create([source, transform](Observer<U> observer) {
            // The inner disposable becomes the outer state's upstream, so disposing the mapped
            // subscription disposes the source subscription too.
            return source
                .subscribe([observer, transform](const T& value) { observer.onNext(transform(value)); },
                           [observer] { observer.onCompleted(); })
                .disposable();
        });
    }

private:
    explicit Observable(std::shared_ptr<Producer> producer) : producer_(std::move(producer)) {}
    std::shared_ptr<Producer> producer_;
};

}  // namespace rx
