#pragma once

#include <string>

// One topic of the support ticket form.
struct ThemeQuestion {
    std::string name;  // shown in the topic list and field
    std::string key;   // sent as "subject_id", logged as "topic_id"

    bool operator==(const ThemeQuestion&) const = default;
};
