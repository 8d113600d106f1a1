#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

struct Notification {
    std::string name;
    std::any object;
    std::map<std::string, std::any> userInfo;
};

// Post and observe by name. Observers run on the posting thread, in the order
// they were added. An observer stays until its token is released or removed.
// An observer added with an empty name receives every notification.
class NotificationCenter {
public:
    using Observer = std::function<void(const Notification&)>;
    // Holding the token keeps the observer; destroying it removes the observer.
    class Token {
    public:
        ~Token();
        void remove();
    private:
        friend class NotificationCenter;
        Token(std::weak_ptr<NotificationCenter*> center, unsigned long long id) : center_(std::move(center)), id_(id) {}
        std::weak_ptr<NotificationCenter*> center_;
        unsigned long long id_;
    };

    NotificationCenter();
    static NotificationCenter& defaultCenter();

    [[nodiscard]] std::shared_ptr<Token> addObserver(const std::string& name, Observer observer);
    void post(const Notification& notification);
    void post(const std::string& name, std::any object = {}) { post(Notification{name, std::move(object), {}}); }

private:
    void remove(unsigned long long id);
    struct Entry {
        std::string name;
        std::shared_ptr<Observer> observer;
    };
    std::shared_ptr<NotificationCenter*> self_;
    std::mutex mutex_;
    std::map<unsigned long long, Entry> observers_;
    unsigned long long nextId_ = 1;
};
