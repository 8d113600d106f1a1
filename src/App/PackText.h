#pragma once

#include <string>

// The current language pack's text of key; where the pack has none, the app's
// own text of the key (its string table, English built in). For the few
// messages the app must be able to show whatever pack is stored.
std::string packText(const std::string& key);
