#pragma once

#include <cstdint>
#include <functional>

#include "API/ApiResult.h"
#include "rx/Observable.h"

class APIRequest;

// Sends one API request with an attempt number. Models take one in their
// constructor, so tests can script the service's answers.
using RequestEngine = std::function<rx::Observable<ApiResult>(const APIRequest& request, std::int64_t attempt)>;

// The engine that goes to the service: APIRequest::request with the normal
// time-out, resends allowed.
RequestEngine serviceRequestEngine();
