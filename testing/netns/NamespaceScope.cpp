#include "netns/NamespaceScope.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>

NamespaceScope::NamespaceScope(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos) return;
    previous_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int target = ::open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (previous_ >= 0 && target >= 0) entered_ = ::setns(target, CLONE_NEWNET) == 0;
    if (target >= 0) ::close(target);
}

NamespaceScope::~NamespaceScope() {
    // A thread that cannot go back must not go on in the wrong namespace.
    if (entered_ && ::setns(previous_, CLONE_NEWNET) != 0) std::abort();
    if (previous_ >= 0) ::close(previous_);
}
