// Request engine cost against a bare libcurl POST of the same body to the
// same stand-in on a reused connection; signatures per second; decoding a
// 1 MB "load.main" reply. Reports only.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include <curl/curl.h>

#include "API/HashHelper.h"
#include "API/Models/DecodeModel.h"
#include "API/Models/MainItem.h"
#include "API/Requests/GetMain.h"
#include "API/ResponseDecision.h"
#include "Storage/UserDefaultsHelper.h"
#include "foundation/ManualScheduler.h"
#include "foundation/Scheduler.h"
#include "foundation/StandardOutput.h"
#include "keychain/InMemoryKeychain.h"
#include "keychain/Keychain.h"
#include "net/FormEncoding.h"
#include "service/ServiceStandIn.h"

namespace {
struct Stage {
    std::filesystem::path root = std::filesystem::temp_directory_path() / "corvel-api-bench";
    std::unique_ptr<ServiceStandIn> service;
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();

    Stage() {
        std::filesystem::create_directories(root);
        setenv("CORVEL_HOME", (root / "home").c_str(), 1);
        service = std::make_unique<ServiceStandIn>(ServiceStandIn::Options{0, root / "state", {}, {}});
        service->start();
        setenv("CORVEL_TRUSTED_CA", service->caFile().c_str(), 1);
        setenv("CORVEL_RESERVE_HOST", service->reserveHost().c_str(), 1);
        Scheduler::install(scheduler);
        Keychain::install(std::make_shared<InMemoryKeychain>());
        UserDefaultsHelper::shared().setMainDomain(service->host() + "/v1/");
        StandardOutput::beginCapture();
    }
};
Stage& stage() {
    static Stage instance;
    return instance;
}
}  // namespace

static void BM_EngineLoadMain(benchmark::State& state) {
    auto& s = stage();
    API::Main::GetMain request;
    for (auto _ : state) {
        bool done = false;
        auto subscription = request.request().subscribe([&](const ApiResult&) { done = true; });
        s.scheduler->waitUntil([&] { return done; }, 10);
        StandardOutput::beginCapture();
    }
}
BENCHMARK(BM_EngineLoadMain)->UseRealTime();

static void BM_BareCurlLoadMain(benchmark::State& state) {
    auto& s = stage();
    const std::string body = net::FormEncoding::encode(*API::Main::GetMain().params());
    const std::string url = s.service->baseURL() + "/v1/";
    CURL* curl = curl_easy_init();
    std::string sink;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CAINFO, s.service->caFile().c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* d, size_t a, size_t b, void* out) {
        static_cast<std::string*>(out)->append(d, a * b);
        return a * b;
    });
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    for (auto _ : state) {
        sink.clear();
        curl_easy_perform(curl);
    }
    curl_easy_cleanup(curl);
}
BENCHMARK(BM_BareCurlLoadMain)->UseRealTime();

static void BM_Sign(benchmark::State& state) {
    HashHelper signer;  // the build's signing keys
    net::FormParameters form{{"app_version", std::string("1.0.0")}, {"device_id", std::string("E621E1F8-C36C-495A-93FC-0C247A3E6E5F")},
                             {"device_lang", std::string("en")},   {"method", std::string("load.main")},
                             {"os_type", std::string("ios")},      {"os_version", std::string("17.0")},
                             {"only_social", false},                {"user_country", std::string("us")}};
    for (auto _ : state) benchmark::DoNotOptimize(signer.sign(form, false));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Sign);

static void BM_DecodeLargeLoadMain(benchmark::State& state) {
    nlohmann::json locations = nlohmann::json::array();
    std::string body;
    for (int i = 0; body.size() < 1'000'000; ++i) {
        locations.push_back({{"id", std::to_string(i)}, {"country_code", "de"}, {"city_code", "fra"}, {"icon_name", "de"}, {"type_location", "free"}});
        if (i % 1000 == 0) body = nlohmann::json{{"status", "ok"}, {"response", {{"locations_list", locations}}}}.dump();
    }
    body = nlohmann::json{{"status", "ok"}, {"response", {{"locations_list", locations}, {"device_token", "dt"}}}}.dump();
    net::DataResponse response;
    response.response = net::HTTPResponse{200, "https://h/v1/", {}};
    response.data = body;
    for (auto _ : state) {
        auto decision = ResponseDecision::decide(response, 0, 3, false, {});
        benchmark::DoNotOptimize(decodeModel<MainItem>(decision.result->asSuccess()->payload));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}
BENCHMARK(BM_DecodeLargeLoadMain);
