#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include "net/Transfer.h"
#include "service/ServiceCatalog.h"

// The stand-in's "load.main" reply with its locations repeated (new ids)
// until it is about `mebibytes` long, within the reply cap with room for the
// envelope's own bytes.
inline nlohmann::json largeMainReply(ServiceCatalog& catalog, std::size_t mebibytes) {
    const std::size_t bytes = std::min<std::size_t>(mebibytes << 20, net::Transfer::maxReplyBytes - 4096);
    nlohmann::json reply = catalog.answer({{"method", "load.main"}, {"device_id", "bench"}});
    auto& list = reply["response"]["locations_list"];
    const nlohmann::json models = list;
    std::size_t size = reply.dump().size();
    for (std::size_t i = 0; size < bytes; ++i) {
        nlohmann::json location = models[i % models.size()];
        location["id"] = std::to_string(100000 + i);
        size += location.dump().size() + 1;
        list.push_back(std::move(location));
    }
    return reply;
}
