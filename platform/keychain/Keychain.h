#pragma once

#include <memory>
#include <string>

#include "keychain/KeychainStore.h"

// The process's keychain. By default the desktop's Secret Service, read
// through a cache; tests install an in-memory store for the whole process
// (or one case).
namespace Keychain {
// The access group that items without an explicit group land in; the app and
// its extension share it.
std::string defaultAccessGroup();

std::shared_ptr<KeychainStore> current();
// Makes store current and returns the previous one (none: back to the default).
std::shared_ptr<KeychainStore> install(std::shared_ptr<KeychainStore> store);
}  // namespace Keychain
