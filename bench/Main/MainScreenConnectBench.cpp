// Time from the end of a connect swipe to the main screen showing the
// connection: the control's relays say "loading" as a swipe past the
// threshold leaves them, the screen asks the stand-in service for the
// location and starts the tunnel, and the system's connected status turns the
// control on. OpenVPN (the simulated tunnel, its delay zero; bench/Tunnel
// times the real one); the VLESS road runs a real engine, so bench/Engine
// times it in namespaces. Reports only.
#include <benchmark/benchmark.h>

#include "../MainScreenStage.h"

namespace {
MainScreenStage& stage() {
    static MainScreenStage instance("corvel-mainscreen-bench", KESTRIN_PATH);
    return instance;
}
}  // namespace

static void BM_SwipeToConnectedOpenVPN(benchmark::State& state) { stage().connectAndStop(state, "1"); }
BENCHMARK(BM_SwipeToConnectedOpenVPN)->UseRealTime()->Unit(benchmark::kMillisecond);

