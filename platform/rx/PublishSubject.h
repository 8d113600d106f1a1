/*
 * A Hub shared by the subject maps increasing ids to observers. asObservable's producer registers
 * each subscriber's Observer in the hub and returns a disposable that removes it. It holds the hub
 * only weakly, so subscriptions do not keep the subject alive and become no-ops once it is gone.
 */
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "rx/Observable.h"

namespace rx {

// Hot stream: each value goes to the subscribers present when it is sent, on
// the sending thread. Safe to send from any thread.
template <class T>
class PublishSubject {
public:
    PublishSubject() : hub_(std::make_shared<Hub>()) {}

    void onNext(const T& value) const { hub_->send(value); }

    Subscription subscribe(std::function<void(const T&)> onNext) const { return asObservable().subscribe(std::move(onNext)); }

    Observable<T> asObservable() const {
        std::weak_ptr<Hub> weakHub = hub_;
        return Observable<T>::create([weakHub](Observer<T> observer) -> DisposablePtr {
            auto hub = weakHub.lock();
            // Once the subject is gone, the subscriber is never registered and receives nothing.
            if (!hub) return {};
            auto id = hub->add(std::move(observer));
            return makeDisposable([weakHub, id] {
                if (auto hub = weakHub.lock()) hub->remove(id);
            });
        });
    }

private:
    struct Hub {
        std::mutex mutex;
        std::map<unsigned long long, std::shared_ptr<Observer<T>>> observers;
        unsigned long long nextId = 1;

        unsigned long long add(Observer<T> observer) {
            std::lock_guard lock(mutex);
            observers.emplace(nextId, std::make_shared<Observer<T>>(std::move(observer)));
            // Ids start at 1 and are never reused, so a late remove cannot erase a newer
            // subscriber.
            return nextId++;
        }
        void remove(unsigned long long id) {
            std::lock_guard lock(mutex);
            observers.erase(id);
        }
        void send(const T& value) {
            std::vector<std::shared_ptr<Observer<T>>> targets;
            {
                std::lock_guard lock(mutex);
                for (auto& [id, observer] : observers) targets.push_back(observer);
            }
            // Observers are called on a snapshot outside the lock, so a callback may subscribe,
            // dispose or send without blocking on mutex; subscribers added meanwhile miss this
            // value.
            for (auto& observer : targets) observer->onNext(value);
        }
    };
    std::shared_ptr<Hub> hub_;
};

}  // namespace rx
