#pragma once

#include <optional>
#include <string>

#include "API/Models/MainItem.h"
#include "foundation/UserDefaults.h"

// Storing the cached start-up reply in a user-defaults store: the compact JSON
// text of the item, as data under the key.

// Stores item under key. When it cannot be encoded nothing changes.
void saveCodable(UserDefaults& defaults, const MainItem& item, const std::string& key);

// The item stored under key, or none (printing "Couldnt find key" or
// "Couldnt decode object").
std::optional<MainItem> loadCodable(UserDefaults& defaults, const std::string& key);
