#pragma once

#include <optional>
#include <string>

// Kind of the user's proxy for the app's own API traffic; "kProxyType" stores the raw value.
enum class TypeProxy { https, socks5 };

std::string rawValue(TypeProxy type);
// Exact match of a raw value only ("SOCKS5" gives none).
std::optional<TypeProxy> typeProxyFromRawValue(const std::string& raw);
