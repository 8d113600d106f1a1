// Lookup and settings costs. Reports only; nothing here asserts.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "Storage/LangManager.h"
#include "Storage/UserDefaultsHelper.h"
#include "support/ScratchFolder.h"

namespace {
// A scratch data root for the whole run, removed at exit.
const ScratchFolder& root() {
    // Built once by the lambda, so CORVEL_HOME points at the scratch folder before any benchmark
    // reaches the settings or language storage.
    static const ScratchFolder scratch = [] {
        ScratchFolder folder("corvel-bench-");
        setenv("CORVEL_HOME", folder.path().c_str(), 1);
        return folder;
    }();
    return scratch;
}

// Keys run from screen_text_0 upward; for example, keys = 2 gives screen_text_0 and screen_text_1,
// each with its own text.
nlohmann::json contentsOf(int keys) {
    auto contents = nlohmann::json::object();
    for (int i = 0; i < keys; ++i)
        contents["screen_text_" + std::to_string(i)] = "Text number " + std::to_string(i) + " of the pack";
    return contents;
}
}  // namespace

static void LangManagerLocalized(benchmark::State& state) {
    // Called first so the settings below go to the scratch root rather than the real one.
    root();
    UserDefaultsHelper::shared().setAppLanguage("en");
    auto& manager = LangManager::shared();
    manager.addModel({LangModel("en", 1, contentsOf(2000), {}, {}, {}, {})});
    int i = 0;
    for (auto _ : state) {
        // The counter wraps at the pack's 2000 keys, so every lookup names a key that exists and
        // all of them are used in turn.
        auto text = manager.localized("screen_text_" + std::to_string(i++ % 2000));
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(LangManagerLocalized);

static void SettingsRead(benchmark::State& state) {
    root();
    auto& helper = UserDefaultsHelper::shared();
    // Stored once before the loop, so each timed read finds a value.
    helper.setProxyServer("proxy.example.test");
    for (auto _ : state) {
        auto server = helper.proxyServer();
        benchmark::DoNotOptimize(server);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SettingsRead);

static void SettingsWrite(benchmark::State& state) {
    root();
    auto& helper = UserDefaultsHelper::shared();
    int i = 0;
    // Each iteration writes a different id, such as "0", "1", "2" and so on.
    for (auto _ : state) helper.setServerId(std::to_string(i++));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SettingsWrite);
