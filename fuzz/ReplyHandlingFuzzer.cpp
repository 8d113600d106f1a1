// libFuzzer target: arbitrary reply bodies and statuses through the reply
// decision and the start-up model decoding. Neither may crash or throw.
#include <cstddef>
#include <cstdint>
#include <string>

#include "API/Models/DecodeModel.h"
#include "API/Models/MainItem.h"
#include "API/ResponseDecision.h"

// The first byte picks the status and, through its high bit, the flag passed to decide; the second
// byte picks the attempt; every later byte is the body.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const long statuses[] = {200, 201, 204, 299, 400, 500};
    net::DataResponse response;
    // For example, byte 0x83 (131) gives 131 % 6 = 5, so status 500, and its high bit also sets
    // decide's fourth argument.
    const long status = statuses[data[0] % 6];
    // The attempt runs from 0 to 4, so it falls on both sides of the 3 passed next to it.
    const std::int64_t attempt = data[1] % 5;
    response.response = net::HTTPResponse{status, "https://127.0.0.1/v1/", {}};
    response.data = std::string(reinterpret_cast<const char*>(data + 2), size - 2);
    // Only 400 and 500 carry an error; the 2xx statuses reach decide without one.
    if (status > 299) response.error = net::HTTPError::unacceptableStatus(status);
    const auto decision = ResponseDecision::decide(response, attempt, 3, data[0] & 0x80, [](const std::string& t) { return t; });
    // A decision may carry no result. A success payload is decoded as the start-up model, and a
    // failure's error only has its text built.
    if (decision.result) {
        if (const auto* success = decision.result->asSuccess()) (void)decodeModel<MainItem>(success->payload);
        if (const auto* failure = decision.result->asFailure()) (void)failure->error.text();
    }
    return 0;
}
