// Runs kestrin (CORVEL_KESTRIN_INNER) as root would, but without
// CAP_NET_ADMIN: dropped from the bounding set, so the exec cannot get it back.
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdlib>
#include <linux/capability.h>

extern char** environ;

int main(int, char** argv) {
    const char* kestrin = std::getenv("CORVEL_KESTRIN_INNER");
    if (!kestrin || ::prctl(PR_CAPBSET_DROP, CAP_NET_ADMIN, 0, 0, 0) != 0) return 2;
    argv[0] = const_cast<char*>(kestrin);
    ::execve(kestrin, argv, environ);
    return 2;
}
