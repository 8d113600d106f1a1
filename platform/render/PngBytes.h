#pragma once

#include <cstring>
#include <string_view>

#include <cairo.h>

// Cairo's reader of a PNG held in memory: closure points at a
// std::string_view of the bytes not read yet, which each read takes from.
inline cairo_status_t readPngBytes(void* closure, unsigned char* data, unsigned int length) {
    auto* rest = static_cast<std::string_view*>(closure);
    if (rest->size() < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, rest->data(), length);
    rest->remove_prefix(length);
    return CAIRO_STATUS_SUCCESS;
}
