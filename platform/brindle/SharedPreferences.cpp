#include "brindle/SharedPreferences.h"

#include "brindle/FilePath.h"
#include "foundation/UserDefaults.h"

namespace {
constexpr const char* selectedProfileKey = "selected_profile_id";

// Read afresh each time: the other process may have written it.
UserDefaults store() { return UserDefaults(FilePath::sharedDirectory() / "preferences.json"); }
}  // namespace

std::int64_t SharedPreferences::selectedProfileID() { return store().integer(selectedProfileKey).value_or(-1); }

bool SharedPreferences::setSelectedProfileID(std::int64_t id) {
    auto preferences = store();
    preferences.set(selectedProfileKey, id);
    return preferences.integer(selectedProfileKey) == id;
}
