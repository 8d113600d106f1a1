// The location list over 2,000 locations: one search per keystroke, and the
// rebuild the screen runs on each appearance. Reports only.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "API/Models/UserDefaultsCodable.h"
#include "Main/SeversVM.h"
#include "Storage/LangManager.h"
#include "Storage/UserDefaultsHelper.h"
#include "foundation/StandardOutput.h"

namespace {
constexpr int countries = 200;
constexpr int citiesPerCountry = 10;  // 2,000 locations

// Real-looking names, some precomposed, some decomposed, a few outside Latin.
const std::vector<std::string> cityStems{
    "Berlin",  "S\u00e3o Paulo", "Zu\u0308rich", "Montr\u00e9al", "\u0130stanbul", "Krak\u00f3w",
    "Reykjav\u00edk", "\u041c\u043e\u0441\u043a\u0432\u0430", "\uc11c\uc6b8", "Paris", "Nu\u0308rnberg", "Lisboa"};
const std::vector<std::string> countryStems{"Germany", "Brasil", "Schweiz", "Canada", "T\u00fcrkiye",
                                            "Polska",  "\u00cdsland", "Nederland", "Espa\u00f1a", "France"};
const std::vector<std::string> flags{"de", "fi", "fr", "gb", "nl", "us"};

// A scratch data root with the "en" pack and the cached reply, and a model
// built over them; removed at exit.
struct Stage {
    std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("corvel-servers-bench-" + std::to_string(getpid()));
    SeversVM model;

    Stage() {
        std::filesystem::create_directories(root);
        setenv("CORVEL_HOME", root.c_str(), 1);
        StandardOutput::beginCapture();
        auto& helper = UserDefaultsHelper::shared();
        helper.setAppLanguage("en");

        auto names = nlohmann::json::object();
        MainItem reply;
        reply.locations_list.emplace();
        for (int c = 0; c < countries; ++c) {
            const auto countryCode = "c" + std::to_string(c);
            auto cities = nlohmann::json::object();
            for (int t = 0; t < citiesPerCountry; ++t) {
                const auto cityCode = "t" + std::to_string(t);
                const int n = c * citiesPerCountry + t;
                cities[cityCode] = {{"name", cityStems[n % cityStems.size()] + " " + std::to_string(n)}};
                reply.locations_list->push_back(MainLocation{std::to_string(n), countryCode, cityCode,
                                                             flags[n % flags.size()], n % 2 ? "pay" : "free"});
            }
            names[countryCode] = {{"name", countryStems[c % countryStems.size()] + " " + std::to_string(c)},
                                  {"cities", cities}};
        }
        LangManager::shared().addModel(
            {LangModel("en", 1, {{"locations_very_fast_location", "Fastest location"}}, {}, {}, names, {})});
        saveCodable(helper.userDefaults(), reply, helper.kUserSettings);
        model.loadSections();
    }
    ~Stage() {
        StandardOutput::endCapture();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
};

Stage& stage() {
    static Stage built;
    return built;
}

// Each iteration is one keystroke: the next text of the sequence.
void SearchKeystroke(benchmark::State& state, std::vector<std::string> texts) {
    auto& model = stage().model;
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
}  // namespace

// Typing a city's name letter by letter, then deleting it again.
BENCHMARK_CAPTURE(SearchKeystroke, typing_and_deleting,
                  std::vector<std::string>{"s", "s\u00e3", "s\u00e3o", "s\u00e3o ", "s\u00e3o p", "s\u00e3o pa",
                                           "s\u00e3o p", "s\u00e3o ", "s\u00e3o", "s\u00e3", "s", ""})
    ->Unit(benchmark::kMicrosecond);
// One common letter: nearly every row is a hit and is copied.
BENCHMARK_CAPTURE(SearchKeystroke, one_letter_most_rows_hit, std::vector<std::string>{"a"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(SearchKeystroke, no_hits, std::vector<std::string>{"xyzzy"})->Unit(benchmark::kMicrosecond);

// The rebuild on each appearance: the cached reply, the names from the
// language store and the folded search names.
static void LoadSections(benchmark::State& state) {
    auto& model = stage().model;
    for (auto _ : state) model.loadSections();
}
BENCHMARK(LoadSections)->Unit(benchmark::kMillisecond);
