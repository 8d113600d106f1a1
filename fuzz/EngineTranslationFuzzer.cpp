// libFuzzer target: a stored profile as Kestrin reads it and translates it
// into the engine's configuration, which must always be JSON the engine reads.
#include <cstdlib>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include "brindle/EngineProfile.h"
#include "brindle/V2RayConfiguration.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto read = EngineProfile::parse(std::string(reinterpret_cast<const char*>(data), size));
    if (auto* profile = std::get_if<EngineProfile>(&read)) {
        const auto engine = nlohmann::json::parse(V2RayConfiguration::render(*profile, "192.0.2.1", {1, 2}), nullptr, false);
        if (engine.is_discarded() || engine["outbounds"].size() != 1 || engine["inbounds"].size() != 2) std::abort();
    }
    return 0;
}
