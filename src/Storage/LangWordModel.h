#pragma once

#include <string>

// A word record of the language store's schema. Nothing in the app makes one;
// the schema keeps it so stored files stay compatible.
struct LangWordModel {
    std::string key;
    std::string word;

    bool operator==(const LangWordModel&) const = default;
};
