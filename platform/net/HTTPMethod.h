/*
 * The two request methods and their names on the wire.
 */
#pragma once

namespace net {

enum class HTTPMethod { get, post };

inline const char* methodName(HTTPMethod method) { return method == HTTPMethod::get ? "GET" : "POST"; }

}  // namespace net
