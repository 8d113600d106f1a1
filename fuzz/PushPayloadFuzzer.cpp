// libFuzzer target: push payloads through the app's push handler. The first
// byte picks the type, the rest is the JSON text of "d". A pushed proxy is
// never switched on here, since that sends a request.
#include "Shell/AppDelegate.h"
#include "App/TextHelpers.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    fuzz::setUp();
    const char* types[] = {"change_server_domen", "change_proxy", "other"};
    std::string d(fuzz::text(data + 1, size - 1));
    if (auto fields = jsonStringToDictionary(d); fields && fields->contains("p_enable")) {
        (*fields)["p_enable"] = "false";
        d = fields->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    static auto delegate = std::make_shared<AppDelegate>();
    delegate->handlePush({{"type", types[data[0] % 3]}, {"d", d}}, 0);
    return 0;
}
