/*
 * Maps the two proxy kinds to and from their stored text; an unknown text gives no kind.
 */
#include "Storage/TypeProxy.h"

std::string rawValue(TypeProxy type) { return type == TypeProxy::socks5 ? "socks5" : "https"; }

std::optional<TypeProxy> typeProxyFromRawValue(const std::string& raw) {
    if (raw == "https") return TypeProxy::https;
    if (raw == "socks5") return TypeProxy::socks5;
    return std::nullopt;
}
