#pragma once

#include <string>

namespace net {

// A user-and-password login that a transfer uses to answer its proxy's
// authentication challenge. It is never offered to the destination server.
struct URLCredential {
    std::string user;
    std::string password;
};

}  // namespace net
