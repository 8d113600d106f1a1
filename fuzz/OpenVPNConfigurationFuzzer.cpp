// libFuzzer target: configuration texts from the service through the OpenVPN
// package's parser. It may refuse a text, never crash or throw.
#include "FuzzSupport.h"
#include "openvpn/ConfigurationParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto result = OpenVPN::ConfigurationParser::parsed(std::string(fuzz::text(data, size)));
    if (result.configuration) (void)result.configuration->remotes();
    return 0;
}
