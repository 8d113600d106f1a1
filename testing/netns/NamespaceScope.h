#pragma once

#include <string>

// Moves the calling thread into a named network namespace (/run/netns/NAME)
// and back where it was when the scope ends. Sockets the thread makes
// meanwhile, threads it starts and processes it spawns belong there.
class NamespaceScope {
public:
    explicit NamespaceScope(const std::string& name);
    ~NamespaceScope();
    NamespaceScope(const NamespaceScope&) = delete;
    NamespaceScope& operator=(const NamespaceScope&) = delete;

    bool entered() const { return entered_; }

private:
    int previous_ = -1;
    bool entered_ = false;
};
