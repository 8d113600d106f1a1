/*
 * Supplies the engine that sends each request straight to the live service.
 */
#include "API/RequestEngine.h"

#include "API/APIRequest.h"

RequestEngine serviceRequestEngine() {
    return [](const APIRequest& request, std::int64_t attempt) { return request.request(attempt, false, false); };
}
