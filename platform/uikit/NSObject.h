#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

class NSObject;
using NSObjectPtr = std::shared_ptr<NSObject>;

// The outlets and actions a class offers to layout files and to target-action,
// filled by each class for itself (after its base class).
class Connections {
public:
    using Action = std::function<void(const NSObjectPtr& sender)>;
    using Outlet = std::function<bool(const NSObjectPtr& value)>;

    void action(const std::string& selector, Action action) { actions_[selector] = std::move(action); }
    // An outlet held weakly (views owned by their superview).
    template <class T>
    void outlet(const std::string& name, std::weak_ptr<T>& field) {
        outlets_[name] = [&field](const NSObjectPtr& value) {
            auto typed = std::dynamic_pointer_cast<T>(value);
            if (!typed) return false;
            field = typed;
            return true;
        };
    }
    // An outlet held strongly (objects nothing else keeps).
    template <class T>
    void outlet(const std::string& name, std::shared_ptr<T>& field) {
        outlets_[name] = [&field](const NSObjectPtr& value) {
            auto typed = std::dynamic_pointer_cast<T>(value);
            if (!typed) return false;
            field = typed;
            return true;
        };
    }

    // An outlet with its own setter.
    void outletSetter(const std::string& name, Outlet setter) { outlets_[name] = std::move(setter); }

    const Action* findAction(const std::string& selector) const {
        auto it = actions_.find(selector);
        return it == actions_.end() ? nullptr : &it->second;
    }
    const Outlet* findOutlet(const std::string& name) const {
        auto it = outlets_.find(name);
        return it == outlets_.end() ? nullptr : &it->second;
    }

private:
    std::map<std::string, Action> actions_;
    std::map<std::string, Outlet> outlets_;
};

// Root of the toolkit's classes: a class name, a description, and the
// selectors and outlets that layout files and controls refer to by name.
class NSObject : public std::enable_shared_from_this<NSObject> {
public:
    NSObject() = default;
    NSObject(const NSObject&) = delete;
    NSObject& operator=(const NSObject&) = delete;
    virtual ~NSObject() = default;

    // The class's own name, without namespaces ("MainVC").
    std::string className() const;
    // "<ClassName: 0x…>", the platform's default object description.
    std::string description() const;

    bool respondsToSelector(const std::string& selector) const;
    // Runs the action named selector; false when the class has none.
    bool perform(const std::string& selector, const NSObjectPtr& sender = nullptr);
    // Connects a named outlet; false when there is none or the value has the wrong class.
    bool setOutlet(const std::string& name, const NSObjectPtr& value);

protected:
    // Subclasses add their actions and outlets, calling their base first.
    virtual void declareConnections(Connections&) {}

private:
    const Connections& connections() const;
    mutable std::unique_ptr<Connections> connections_;
};

std::string demangledClassName(const std::type_info& type);
