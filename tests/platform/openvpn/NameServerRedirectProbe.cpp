// name-redirect-probe INTERFACE VPN-SERVER NAME-SERVER...: puts the name
// server redirect up as whoever runs it, says "up <table>" (or "refused:
// <why>") and holds it until SIGTERM or SIGINT. The redirect's tests run it
// as another user.
#include <signal.h>

#include <iostream>
#include <string>
#include <vector>

#include "openvpn/NameServerRedirect.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: name-redirect-probe INTERFACE VPN-SERVER NAME-SERVER...\n";
        return 2;
    }
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    OpenVPN::NameServerRedirect redirect;
    if (auto why = redirect.install(argv[1], std::vector<std::string>(argv + 3, argv + argc), {argv[2]})) {
        std::cout << "refused: " << *why << std::endl;
        return 1;
    }
    std::cout << "up " << OpenVPN::NameServerRedirect::tableName() << std::endl;
    int signal = 0;
    sigwait(&stop, &signal);
    return 0;
}
