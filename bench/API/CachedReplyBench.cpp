// What the main loop does with the cached "load.main" reply at a start, on the
// stand-in's reply with its locations repeated until it is about the
// argument's MiB long (16: the largest reply the app takes):
//   ReplyArrives: the reply parsed as the request engine parses it, decoded,
//     stored and read back, as the splash screen does with each "load.main";
//     the store holds the same reply already, as at every start but the first.
//   StoredReplyRead: the settings file with the reply in it read, and the
//     reply decoded, as the first screen's texts need it.
//   SettingWrite: one setting written beside the stored reply.
// Each on a data root of its own. Reports only.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "../LargeReply.h"
#include "API/Models/DecodeModel.h"
#include "API/Models/MainItem.h"
#include "API/Models/UserDefaultsCodable.h"
#include "foundation/JSONReading.h"
#include "foundation/UserDefaults.h"
#include "service/ServiceCatalog.h"
#include "support/ScratchFolder.h"

namespace {
namespace fs = std::filesystem;

// A data root of the benchmark's own, removed when it ends.
struct ScratchRoot : ScratchFolder {
    ScratchRoot() : ScratchFolder("corvel-bench-reply-") { setenv("CORVEL_HOME", path().c_str(), 1); }
};

// The "load.main" envelope, about MiB long.
std::string replyBody(std::int64_t mebibytes) {
    ServiceCatalog catalog;
    return largeMainReply(catalog, static_cast<std::size_t>(mebibytes)).dump();
}

// What the splash screen does with a "load.main" body.
void replyArrives(UserDefaults& store, const std::string& body) {
    const auto envelope = JSONReading::parse<nlohmann::ordered_json>(body);
    auto item = decodeModel<MainItem>(envelope["response"]);
    if (!item) return;
    saveCodable(store, *item, "kUserSettings");
    benchmark::DoNotOptimize(loadSharedCodable(store, "kUserSettings"));
}

void ReplyArrives(benchmark::State& state) {
    ScratchRoot root;
    const auto body = replyBody(state.range(0));
    UserDefaults store(root.path() / "UserDefaults.json");
    replyArrives(store, body);
    for (auto _ : state) replyArrives(store, body);
    state.counters["reply_MiB"] = static_cast<double>(body.size()) / (1 << 20);
    // None when the reply was too large to keep.
    std::error_code missing;
    const auto size = fs::file_size(store.file(), missing);
    state.counters["file_MiB"] = missing ? 0 : static_cast<double>(size) / (1 << 20);
}

void StoredReplyRead(benchmark::State& state) {
    ScratchRoot root;
    const auto file = root.path() / "UserDefaults.json";
    {
        UserDefaults writer(file);
        replyArrives(writer, replyBody(state.range(0)));
    }
    for (auto _ : state) {
        UserDefaults store(file);
        benchmark::DoNotOptimize(loadSharedCodable(store, "kUserSettings"));
    }
}

void SettingWrite(benchmark::State& state) {
    ScratchRoot root;
    UserDefaults store(root.path() / "UserDefaults.json");
    replyArrives(store, replyBody(state.range(0)));
    std::int64_t count = 0;
    for (auto _ : state) store.set("startApp", ++count);
}
}  // namespace

BENCHMARK(ReplyArrives)->Arg(11)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(StoredReplyRead)->Arg(11)->Unit(benchmark::kMillisecond);
BENCHMARK(SettingWrite)->Arg(11)->Unit(benchmark::kMillisecond);
