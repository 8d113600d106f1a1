/*
 * Keeps a value under a mutex in a State shared by the relay, its copies and every observable made
 * from it. Each accepted value is stored, then pushed through a PublishSubject to subscribers, who
 * were each handed the value current when they subscribed.
 */
#pragma once

#include <mutex>

#include "rx/PublishSubject.h"

namespace rx {

// Holds a current value; a new subscriber gets it at once, then every change.
template <class T>
class BehaviorRelay {
public:
    explicit BehaviorRelay(T initial) : state_(std::make_shared<State>(std::move(initial))) {}

    T value() const {
        std::lock_guard lock(state_->mutex);
        return state_->value;
    }
    void accept(const T& value) const {
        {
            std::lock_guard lock(state_->mutex);
            state_->value = value;
        }
        // Emitted outside the lock, so a subscriber that calls value() or accept() does not block
        // on the mutex.
        state_->changes.onNext(value);
    }

    Subscription subscribe(std::function<void(const T&)> onNext) const { return asObservable().subscribe(std::move(onNext)); }

    Observable<T> asObservable() const {
        // Captures the shared state, so the observable keeps working after the relay itself is
        // destroyed.
        auto state = state_;
        return Observable<T>::create([state](Observer<T> observer) {
            const T current = [&] {
                std::lock_guard lock(state->mutex);
                return state->value;
            }();
            observer.onNext(current);
            return state->changes.asObservable().subscribe(observer.onNext).disposable();
        });
    }

private:
    struct State {
        explicit State(T v) : value(std::move(v)) {}
        std::mutex mutex;
        T value;
        PublishSubject<T> changes;
    };
    std::shared_ptr<State> state_;
};

}  // namespace rx
