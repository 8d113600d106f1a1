// Reading JSON as the app reads replies and stores (JSONReading::parse),
// keys kept in their order: one flat object of that many keys, and for
// comparison an array of as many members of the same text. Both should cost
// the same per byte at every size.
#include <benchmark/benchmark.h>

#include <string>

#include <nlohmann/json.hpp>

#include "foundation/JSONReading.h"

namespace {
std::string flatObject(int keys) {
    std::string text = "{";
    for (int i = 0; i < keys; ++i) text += "\"key" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    text.back() = '}';
    return text;
}

std::string arrayOfMembers(int members) {
    std::string text = "[";
    for (int i = 0; i < members; ++i) text += "\"key" + std::to_string(i) + "\"," + std::to_string(i) + ",";
    text.back() = ']';
    return text;
}

void read(benchmark::State& state, const std::string& text) {
    for (auto _ : state) benchmark::DoNotOptimize(JSONReading::parse<nlohmann::ordered_json>(text));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void OneObject(benchmark::State& state) { read(state, flatObject(static_cast<int>(state.range(0)))); }
BENCHMARK(OneObject)->ArgName("keys")->Arg(10)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

void OneArray(benchmark::State& state) { read(state, arrayOfMembers(static_cast<int>(state.range(0)))); }
BENCHMARK(OneArray)->ArgName("members")->Arg(10)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
}  // namespace
