#include "foundation/NotificationCenter.h"

#include <vector>

NotificationCenter::Token::~Token() { remove(); }

void NotificationCenter::Token::remove() {
    if (auto center = center_.lock()) (*center)->remove(id_);
    center_.reset();
}

NotificationCenter::NotificationCenter() : self_(std::make_shared<NotificationCenter*>(this)) {}

NotificationCenter& NotificationCenter::defaultCenter() {
    // Never destroyed: tokens held by other long-lived objects may outlive
    // any order of static destruction.
    static NotificationCenter* center = new NotificationCenter();
    return *center;
}

std::shared_ptr<NotificationCenter::Token> NotificationCenter::addObserver(const std::string& name, Observer observer) {
    std::lock_guard lock(mutex_);
    const auto id = nextId_++;
    observers_.emplace(id, Entry{name, std::make_shared<Observer>(std::move(observer))});
    return std::shared_ptr<Token>(new Token(self_, id));
}

void NotificationCenter::post(const Notification& notification) {
    std::vector<std::pair<unsigned long long, std::shared_ptr<Observer>>> targets;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, entry] : observers_)
            if (entry.name.empty() || entry.name == notification.name) targets.emplace_back(id, entry.observer);
    }
    for (const auto& [id, observer] : targets) {
        {
            // An observer removed by an earlier one during this post is skipped.
            std::lock_guard lock(mutex_);
            if (!observers_.count(id)) continue;
        }
        if (*observer) (*observer)(notification);
    }
}

void NotificationCenter::remove(unsigned long long id) {
    std::shared_ptr<Observer> released;
    {
        std::lock_guard lock(mutex_);
        auto found = observers_.find(id);
        if (found == observers_.end()) return;
        released = std::move(found->second.observer);
        observers_.erase(found);
    }
    // released dies outside the lock: its captures may hold other tokens.
}
