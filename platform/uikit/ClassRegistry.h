#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "uikit/LayoutValue.h"
#include "uikit/NSObject.h"

// What layout files can name: classes, made by name, and the properties of
// their objects, set by name. The toolkit's classes and properties are known
// from the start; the app registers its own before loading layouts:
//
//   registry.registerClass<BlueButton>("BlueButton");
//   registry.registerProperty<OTPInputView, int>("maximumDigits", [](OTPInputView& v, int n) { v.maximumDigits = n; });
//
// A property registered for a class applies to its subclasses; the latest
// registration of a name that fits an object wins.
class ClassRegistry {
public:
    using Factory = std::function<NSObjectPtr()>;
    // Sets a value on an object; an error text when the value does not fit.
    using Setter = std::function<std::optional<std::string>(NSObject&, const nlohmann::json&)>;
    static ClassRegistry& shared();

    void registerFactory(const std::string& name, Factory factory);
    template <class T>
    void registerClass(const std::string& name) {
        registerFactory(name, [] { return std::make_shared<T>(); });
    }
    // A new object of that class, or none for an unknown name.
    NSObjectPtr make(const std::string& name) const;
    bool knows(const std::string& name) const;

    template <class T, class V>
    void registerProperty(const std::string& name, std::function<void(T&, const V&)> set) {
        registerSetter(name, matcher<T>(), [set = std::move(set)](NSObject& object, const nlohmann::json& value) -> std::optional<std::string> {
            std::optional<V> parsed;
            if (auto error = LayoutValue<V>::parse(value, parsed)) return error;
            set(dynamic_cast<T&>(object), *parsed);
            return std::nullopt;
        });
    }
    // A property whose value is one of names.
    template <class T, class E>
    void registerEnumProperty(const std::string& name, LayoutNames<E> names, std::function<void(T&, E)> set) {
        registerSetter(name, matcher<T>(), [names = std::move(names), set = std::move(set)](NSObject& object, const nlohmann::json& value) {
            std::optional<std::string> text;
            LayoutValue<std::string>::parse(value, text);
            std::vector<std::string> known;
            for (const auto& [key, item] : names) {
                if (text == key) {
                    set(dynamic_cast<T&>(object), item);
                    return std::optional<std::string>();
                }
                known.push_back(key);
            }
            return std::optional<std::string>(expectedOneOf(known));
        });
    }

    // Sets property name of object: an error text when no class of the object
    // has that property or the value does not fit.
    std::optional<std::string> setProperty(NSObject& object, const std::string& name, const nlohmann::json& value) const;

private:
    using Matcher = std::function<bool(const NSObject&)>;
    template <class T>
    static Matcher matcher() {
        return [](const NSObject& object) { return dynamic_cast<const T*>(&object) != nullptr; };
    }
    struct Property {
        std::string name;
        Matcher matches;
        Setter set;
    };
    ClassRegistry();
    void registerSetter(const std::string& name, Matcher matches, Setter set);
    void registerToolkitProperties();

    mutable std::mutex mutex_;
    std::map<std::string, Factory> factories_;
    std::vector<Property> properties_;
};
