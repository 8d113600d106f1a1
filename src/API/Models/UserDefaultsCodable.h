#pragma once

#include <memory>
#include <optional>
#include <string>

#include "API/Models/MainItem.h"
#include "foundation/UserDefaults.h"

// Storing the cached start-up reply in a user-defaults store: the compact JSON
// text of the item, as data under the key.

// Stores item under key. When it cannot be encoded nothing changes. When the
// store refuses it (too large for its file, a full disk), the stored reply
// stays for the next start and item is what this run reads under key, until
// the key changes in the store.
void saveCodable(UserDefaults& defaults, const MainItem& item, const std::string& key);
// The same for an item already shared: readers get it as it is, not a copy.
void saveCodable(UserDefaults& defaults, std::shared_ptr<const MainItem> item, const std::string& key);

// The item stored under key (or kept for this run), or none (printing
// "Couldnt find key" or "Couldnt decode object").
std::optional<MainItem> loadCodable(UserDefaults& defaults, const std::string& key);

// The same item, decoded once per change of the value under key (by any
// writer: a new reply, a log out, a direct write) and shared by every reader
// until the next change; none where loadCodable answers none, printing only
// when it reads anew. Safe from any thread.
std::shared_ptr<const MainItem> loadSharedCodable(UserDefaults& defaults, const std::string& key);
