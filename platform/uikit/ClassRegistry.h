#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "uikit/NSObject.h"

// Makes objects by class name for layout files. The toolkit's classes are
// known from the start; the app registers its own before loading layouts.
class ClassRegistry {
public:
    using Factory = std::function<NSObjectPtr()>;
    static ClassRegistry& shared();

    void registerFactory(const std::string& name, Factory factory);
    template <class T>
    void registerClass(const std::string& name) {
        registerFactory(name, [] { return std::make_shared<T>(); });
    }
    // A new object of that class, or none for an unknown name.
    NSObjectPtr make(const std::string& name) const;
    bool knows(const std::string& name) const;

private:
    ClassRegistry();
    mutable std::mutex mutex_;
    std::map<std::string, Factory> factories_;
};
