// The location list over 10, 1,000 and 10,000 locations: opening the list (a
// new screen's model and its first build, as every opening makes one), the
// same right after a new "load.main" was stored, and one search per
// keystroke. The counter MiB is the heap that the first opening after a new
// reply leaves held while the screen is open, reply_MiB what reading the new
// reply left held before. Decoding the reply itself is DecodeLargeLoadMain of
// the request benchmark. Reports only.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "API/Models/UserDefaultsCodable.h"
#include "Main/SeversVM.h"
#include "Storage/LangManager.h"
#include "Storage/UserDefaultsHelper.h"
#include "foundation/StandardOutput.h"
#include "support/ScratchFolder.h"

namespace {
constexpr int citiesPerCountry = 10;

// Real-looking names, some precomposed, some decomposed, a few outside Latin.
const std::vector<std::string> cityStems{
    "Berlin",  "S\u00e3o Paulo", "Zu\u0308rich", "Montr\u00e9al", "\u0130stanbul", "Krak\u00f3w",
    "Reykjav\u00edk", "\u041c\u043e\u0441\u043a\u0432\u0430", "\uc11c\uc6b8", "Paris", "Nu\u0308rnberg", "Lisboa"};
const std::vector<std::string> countryStems{"Germany", "Brasil", "Schweiz", "Canada", "T\u00fcrkiye",
                                            "Polska",  "\u00cdsland", "Nederland", "Espa\u00f1a", "France"};
const std::vector<std::string> flags{"de", "fi", "fr", "gb", "nl", "us"};

std::size_t heapInUse() { return mallinfo2().uordblks; }

// A scratch data root with the "en" pack naming every location and the cached
// reply listing them; rebuilt when another size is asked for, removed at exit.
class Stage {
public:
    Stage() {
        setenv("CORVEL_HOME", root_.path().c_str(), 1);
        StandardOutput::beginCapture();
        UserDefaultsHelper::shared().setAppLanguage("en");
    }
    ~Stage() { StandardOutput::endCapture(); }

    void use(int locations) {
        if (locations == locations_) return;
        locations_ = locations;
        auto names = nlohmann::json::object();
        reply_ = MainItem{};
        reply_.locations_list.emplace();
        for (int n = 0; n < locations; ++n) {
            const auto countryCode = "c" + std::to_string(n / citiesPerCountry);
            const auto cityCode = "t" + std::to_string(n % citiesPerCountry);
            auto& country = names[countryCode];
            if (country.is_null())
                country = {{"name", countryStems[(n / citiesPerCountry) % countryStems.size()] + " " +
                                        std::to_string(n / citiesPerCountry)},
                           {"cities", nlohmann::json::object()}};
            country["cities"][cityCode] = {{"name", cityStems[n % cityStems.size()] + " " + std::to_string(n)}};
            reply_.locations_list->push_back(
                MainLocation{std::to_string(n), countryCode, cityCode, flags[n % flags.size()], n % 2 ? "pay" : "free"});
        }
        LangManager::shared().addModel(
            {LangModel("en", 1, {{"locations_very_fast_location", "Fastest location"}}, {}, {}, names, {})});
        storeReply();
    }
    // As after a log out: no reply, and an opening finds no list.
    void dropReply() {
        auto& helper = UserDefaultsHelper::shared();
        helper.userDefaults().removeObject(helper.kUserSettings);
        SeversVM().loadSections();
    }
    // A new "load.main" arrives (the same content).
    void storeReply() {
        auto& helper = UserDefaultsHelper::shared();
        saveCodable(helper.userDefaults(), reply_, helper.kUserSettings);
    }

private:
    ScratchFolder root_{"corvel-servers-bench-"};
    int locations_ = -1;
    MainItem reply_;
};

Stage& stage(benchmark::State& state) {
    static Stage built;
    built.use(static_cast<int>(state.range(0)));
    return built;
}

// An opening with nothing changed since the last one.
void OpenList(benchmark::State& state) {
    stage(state);
    SeversVM().loadSections();
    for (auto _ : state) {
        auto model = std::make_shared<SeversVM>();
        model->loadSections();
        benchmark::DoNotOptimize(model->numberOfRows(1));
    }
}

// The first opening after a new "load.main" that the app has read: the
// location list and its names are new. Also what that opening leaves held
// while the screen is open.
void OpenListAfterNewReply(benchmark::State& state) {
    auto& s = stage(state);
    std::size_t held = 0, reply = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.dropReply();
        s.storeReply();
        // The app reads the new reply at once (the splash screen, the main
        // screen's location); the list comes later.
        const std::size_t stored = heapInUse();
        benchmark::DoNotOptimize(UserDefaultsHelper::shared().isAuthorized());
        const std::size_t before = heapInUse();
        reply = before - stored;
        state.ResumeTiming();
        auto model = std::make_shared<SeversVM>();
        model->loadSections();
        benchmark::DoNotOptimize(model->numberOfRows(1));
        state.PauseTiming();
        held = heapInUse() - before;
        model.reset();
        state.ResumeTiming();
    }
    state.counters["MiB"] = static_cast<double>(held) / (1 << 20);
    state.counters["reply_MiB"] = static_cast<double>(reply) / (1 << 20);
}

// Each iteration is one keystroke: the next text of the sequence.
void SearchKeystroke(benchmark::State& state, std::vector<std::string> texts) {
    stage(state);
    SeversVM model;
    model.loadSections();
    std::size_t next = 0;
    for (auto _ : state) {
        model.search(texts[next]);
        benchmark::DoNotOptimize(model.numberOfSections());
        next = (next + 1) % texts.size();
    }
    if (texts.size() == 1) {
        int rows = 0;
        for (int s = 0; s < model.numberOfSections(); ++s) rows += model.numberOfRows(s);
        state.counters["rows"] = rows;
    }
    state.SetItemsProcessed(state.iterations());
}

void sizes(benchmark::internal::Benchmark* bench) { bench->ArgName("locations")->Arg(10)->Arg(1000)->Arg(10000); }
}  // namespace

BENCHMARK(OpenList)->Apply(sizes)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenListAfterNewReply)->Apply(sizes)->Unit(benchmark::kMillisecond);
// Typing a city's name letter by letter, then deleting it again.
BENCHMARK_CAPTURE(SearchKeystroke, typing_and_deleting,
                  std::vector<std::string>{"s", "s\u00e3", "s\u00e3o", "s\u00e3o ", "s\u00e3o p", "s\u00e3o pa",
                                           "s\u00e3o p", "s\u00e3o ", "s\u00e3o", "s\u00e3", "s", ""})
    ->Apply(sizes)->Unit(benchmark::kMicrosecond);
// One common letter: nearly every row is a hit.
BENCHMARK_CAPTURE(SearchKeystroke, one_letter_most_rows_hit, std::vector<std::string>{"a"})
    ->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(SearchKeystroke, no_hits, std::vector<std::string>{"xyzzy"})->Apply(sizes)->Unit(benchmark::kMicrosecond);
