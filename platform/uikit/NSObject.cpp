/*
 * Gives each toolkit object a readable class name and description, and lets layout files and
 * controls reach its actions and outlets by name through a Connections table filled once per
 * object, on first use, by the virtual declareConnections.
 */
#include "uikit/NSObject.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <typeinfo>

std::string demangledClassName(const std::type_info& type) {
    int status = 0;
    char* raw = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    // Falls back to the mangled name when demangling fails; freeing a null result does nothing.
    std::string name = (status == 0 && raw) ? raw : type.name();
    std::free(raw);
    auto colon = name.rfind("::");
    // Drops namespaces: "ui::MainVC" becomes "MainVC".
    if (colon != std::string::npos) name = name.substr(colon + 2);
    return name;
}

std::string NSObject::className() const { return demangledClassName(typeid(*this)); }

std::string NSObject::description() const {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return "<" + className() + ": " + address + ">";
}

const Connections& NSObject::connections() const {
    // Built lazily because declareConnections is virtual, and a constructor would reach only the
    // base version.
    if (!connections_) {
        connections_ = std::make_unique<Connections>();
        const_cast<NSObject*>(this)->declareConnections(*connections_);
    }
    return *connections_;
}

bool NSObject::respondsToSelector(const std::string& selector) const { return connections().findAction(selector) != nullptr; }

bool NSObject::perform(const std::string& selector, const NSObjectPtr& sender) {
    // Holds a reference while the action runs, in case the action releases the object's last
    // owner.
    auto keepAlive = weak_from_this().lock();
    const auto* action = connections().findAction(selector);
    if (!action) return false;
    auto copy = *action;
    copy(sender);
    return true;
}

bool NSObject::setOutlet(const std::string& name, const NSObjectPtr& value) {
    const auto* outlet = connections().findOutlet(name);
    return outlet && (*outlet)(value);
}
