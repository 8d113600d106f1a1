#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace rx {

class Disposable {
public:
    virtual ~Disposable() = default;
    virtual void dispose() = 0;
};
using DisposablePtr = std::shared_ptr<Disposable>;

// Runs its action once, on the first dispose().
class ActionDisposable final : public Disposable {
public:
    explicit ActionDisposable(std::function<void()> action) : action_(std::move(action)) {}
    void dispose() override {
        std::function<void()> action;
        {
            std::lock_guard lock(mutex_);
            action.swap(action_);
        }
        if (action) action();
    }

private:
    std::mutex mutex_;
    std::function<void()> action_;
};

inline DisposablePtr makeDisposable(std::function<void()> action) {
    return std::make_shared<ActionDisposable>(std::move(action));
}

// Disposes what it holds when it is destroyed, so subscriptions end with
// their owner. Safe to insert from any thread.
class DisposeBag {
public:
    DisposeBag() = default;
    DisposeBag(const DisposeBag&) = delete;
    DisposeBag& operator=(const DisposeBag&) = delete;
    ~DisposeBag() { disposeAll(); }

    void insert(DisposablePtr disposable) {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(disposable));
    }
    void disposeAll() {
        std::vector<DisposablePtr> items;
        {
            std::lock_guard lock(mutex_);
            items.swap(items_);
        }
        for (auto& item : items) item->dispose();
    }

private:
    std::mutex mutex_;
    std::vector<DisposablePtr> items_;
};

// What subscribe() returns: dispose it, or hand it to a bag.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(DisposablePtr disposable) : disposable_(std::move(disposable)) {}
    void dispose() const {
        if (disposable_) disposable_->dispose();
    }
    void disposed(DisposeBag& bag) const {
        if (disposable_) bag.insert(disposable_);
    }
    const DisposablePtr& disposable() const { return disposable_; }

private:
    DisposablePtr disposable_;
};

}  // namespace rx
