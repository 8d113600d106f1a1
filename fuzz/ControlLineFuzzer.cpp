// libFuzzer target: one line on the control socket, through the dispatcher
// and on to the app's side, whose answers here are fixed. Every line is
// answered exactly once, and nothing crashes.
#include <cstdlib>

#include "FuzzSupport.h"
#include "control/ControlDispatcher.h"
#include "control/ControlTarget.h"

namespace {
class QuietTarget : public ControlTarget {
public:
    ControlError tap(const std::string&) override { return std::nullopt; }
    ControlError tapAt(ControlPoint) override { return std::nullopt; }
    void drag(const ControlDrag&, ControlDone done) override { done(std::nullopt); }
    void scroll(const std::string&, ControlPoint, ControlDone done) override { done(std::nullopt); }
    void selectRow(const std::string&, int, int, ControlDone done) override { done(std::nullopt); }
    bool type(const std::string&, const std::string&) override { return true; }
    bool tapTab(const std::variant<std::size_t, std::string>&) override { return true; }
    std::string dump() override { return "UIWindow"; }
    bool animationsEnded() override { return true; }
    bool snapshot(const std::filesystem::path&) override { return false; }
    void deliverPush(const PropertyDictionary&) override {}
    void deliverRemoteConfig(const std::map<std::string, std::string>&) override {}
    void quit() override {}
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::setUp();
    auto scheduler = std::make_shared<ManualScheduler>();
    auto previous = Scheduler::install(scheduler);
    auto target = std::make_shared<QuietTarget>();
    int replies = 0;
    ControlDispatcher(target).handle(std::string(fuzz::text(data, size)), [&](const nlohmann::json& reply) {
        ++replies;
        (void)reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    });
    // A wait answers by its deadline at the latest.
    scheduler->advance(ControlDispatcher::maxWaitTimeout + 1);
    if (replies != 1) std::abort();
    Scheduler::install(previous);
    return 0;
}
