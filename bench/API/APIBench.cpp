// The request engine against bare libcurl doing the same work against the same
// stand-in: the same URL, body, headers and trust (the system's hashed
// certificate folder, read as chains need it, plus the stand-in's CA file),
// the engine with the real Secret Service keychain of
// a signed-in user, on the app's own scheduler. Each pair runs in turns, so
// machine noise falls on both; the counters are medians.
//   ReusedConnection: one "load.main" after another on a kept-alive connection.
//   FirstRequest: the first "load.main" of a fresh process, each side in its
//     own child process, trust store and connection set-up included.
//   Both with a cached "load.main" of 0, 10, 1,000 and 10,000 locations.
// Plus building a request's form over those cached replies, signatures per
// second, parsing small replies and decoding a 1 MB "load.main" reply.
// Needs a Secret Service (run it inside scripts/with-keyring). Reports only.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include <curl/curl.h>
#include <openssl/x509.h>

#include "API/HashHelper.h"
#include "API/Models/DecodeModel.h"
#include "API/Models/MainItem.h"
#include "API/Models/UserDefaultsCodable.h"
#include "API/Requests/GetMain.h"
#include "API/Requests/GetSettings.h"
#include "API/ResponseDecision.h"
#include "Storage/KeychainService.h"
#include "Storage/UserDefaultsHelper.h"
#include "foundation/LiveScheduler.h"
#include "foundation/Scheduler.h"
#include "foundation/StandardOutput.h"
#include "net/FormEncoding.h"
#include "net/Transfer.h"
#include "net/TransferEngine.h"
#include "service/ServiceStandIn.h"
#include "support/ScratchFolder.h"

extern char** environ;

namespace {
namespace fs = std::filesystem;

double steadyNow() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The engine's side: one "load.main" as the splash screen sends it, waited for
// on the app's main loop.
class EngineSide {
public:
    EngineSide() : scheduler_(std::make_shared<LiveScheduler>()) {
        Scheduler::install(scheduler_);
        scheduler_->addSource(net::TransferEngine::shared().mainLoopSource());  // as the app does
    }
    bool loadMain() {
        bool done = false;
        bool succeeded = false;
        auto subscription = API::Main::GetMain().request(0, false, false).subscribe([&](const ApiResult& result) {
            done = true;
            succeeded = result.asSuccess() != nullptr;
        });
        scheduler_->runUntil([&] { return done; }, 20);
        StandardOutput::beginCapture();  // drops the lines the engine printed
        return succeeded;
    }

private:
    std::shared_ptr<LiveScheduler> scheduler_;
};

// Bare libcurl: one easy handle, the engine's headers, the same body, the
// stand-in's CA file and the system's certificate folder.
class BareSide {
public:
    static std::string loadMainBody() { return net::FormEncoding::encode(*API::Main::GetMain().params()); }

    BareSide(const std::string& url, const fs::path& caFile, std::string body) : url_(url), body_(std::move(body)) {
        headers_ = curl_slist_append(headers_, (std::string("Content-Type: ") + net::FormEncoding::contentType).c_str());
        headers_ = curl_slist_append(headers_, "Expect:");
        curl_ = curl_easy_init();
        curl_easy_setopt(curl_, CURLOPT_URL, url_.c_str());
        curl_easy_setopt(curl_, CURLOPT_CAINFO, caFile.c_str());
        curl_easy_setopt(curl_, CURLOPT_CAPATH, X509_get_default_cert_dir());
        curl_easy_setopt(curl_, CURLOPT_USERAGENT, net::Transfer::userAgent);
        curl_easy_setopt(curl_, CURLOPT_ACCEPT_ENCODING, net::Transfer::acceptedEncodings);
        curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_);
        curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body_.c_str());
        curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
        curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void* out) {
            static_cast<std::string*>(out)->append(size * count, '\0');
            return size * count;
        });
        curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &sink_);
    }
    ~BareSide() {
        curl_easy_cleanup(curl_);
        curl_slist_free_all(headers_);
    }
    bool loadMain() {
        sink_.clear();
        long status = 0;
        const bool ok = curl_easy_perform(curl_) == CURLE_OK;
        curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
        return ok && status == 200;
    }

private:
    std::string url_;
    std::string body_;
    std::string sink_;
    curl_slist* headers_ = nullptr;
    CURL* curl_ = nullptr;
};

// The stand-in and a data root with a signed-in user.
struct Stage {
    ScratchFolder scratch{"corvel-api-bench-"};
    const fs::path root = scratch.path();
    std::unique_ptr<ServiceStandIn> service;
    fs::path caFile;
    std::string error;

    Stage() {
        fs::create_directories(root / "home");
        setenv("CORVEL_HOME", (root / "home").c_str(), 1);
        if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
            error = "no session bus: run inside scripts/with-keyring";
            return;
        }
        service = std::make_unique<ServiceStandIn>(ServiceStandIn::Options{0, root / "state", {}, {}});
        if (!service->start()) {
            error = "the service stand-in did not start";
            return;
        }
        setenv("CORVEL_TRUSTED_CA", service->caFile().c_str(), 1);
        setenv("CORVEL_API_HOST", service->host().c_str(), 1);
        setenv("CORVEL_RESERVE_HOST", service->reserveHost().c_str(), 1);
        StandardOutput::beginCapture();
        auto& settings = UserDefaultsHelper::shared();
        settings.setMainDomain(service->host() + "/v1/");
        settings.setUserToken(std::string("bench-user-token"));
        settings.setUserId(std::string("1001"));
        if (KeychainService().getDeviceId().empty()) error = "no device id";

        caFile = service->caFile();
    }
    ~Stage() {
        if (service) service->stop();
    }
    std::string url() const { return service->baseURL() + "/v1/"; }
};
Stage& stage() {
    static Stage instance;
    return instance;
}

// Stores a "load.main" reply of that many locations (and a device token) as
// the splash screen does; 0 removes the cached reply.
void cacheLocations(int count) {
    auto& settings = UserDefaultsHelper::shared();
    if (count == 0) {
        settings.userDefaults().removeObject(settings.kUserSettings);
        return;
    }
    MainItem reply;
    reply.device_token = "bench-device-token";
    reply.user = std::make_shared<MainUser>();
    reply.user->is_auth = true;
    reply.locations_list.emplace();
    for (int i = 0; i < count; ++i)
        reply.locations_list->push_back(MainLocation{std::to_string(i), "c" + std::to_string(i / 10), "t" + std::to_string(i % 10),
                                                     "de", i % 2 ? "pay" : "free"});
    saveCodable(settings.userDefaults(), reply, settings.kUserSettings);
}

// What the stand-in saw of the last two requests, when their headers differ
// (the server's own entries for the peer's address left out).
std::string headerDifference(const ServiceStandIn& service) {
    auto requests = service.requests();
    if (requests.size() < 2) return "the stand-in saw fewer than two requests";
    auto headersOf = [](const ServiceStandIn::RecordedRequest& request) {
        auto headers = request.headers;
        for (const char* own : {"remote_addr", "remote_port", "local_addr", "local_port"}) headers.erase(own);
        return headers;
    };
    const auto a = headersOf(requests[requests.size() - 2]);
    const auto b = headersOf(requests.back());
    for (const auto* side : {&a, &b})
        for (const auto& [name, value] : *side) {
            const auto* other = side == &a ? &b : &a;
            auto found = other->find(name);
            if (found == other->end() || found->second != value) return "header \"" + name + "\" differs between the sides";
        }
    return "";
}

// The medians of both sides, in milliseconds, and their ratio.
void reportSides(benchmark::State& state, const std::vector<double>& engineTimes, const std::vector<double>& bareTimes) {
    state.counters["engine_ms"] = median(engineTimes) * 1000;
    state.counters["bare_ms"] = median(bareTimes) * 1000;
    state.counters["ratio"] = median(engineTimes) / median(bareTimes);
}

void ReusedConnection(benchmark::State& state) {
    auto& s = stage();
    if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
    cacheLocations(static_cast<int>(state.range(0)));
    EngineSide engine;
    BareSide bare(s.url(), s.caFile, BareSide::loadMainBody());
    if (!engine.loadMain() || !bare.loadMain()) return state.SkipWithError("a warm-up request failed");
    if (auto difference = headerDifference(*s.service); !difference.empty()) return state.SkipWithError(difference.c_str());

    std::vector<double> engineTimes, bareTimes;
    bool engineFirst = true;
    for (auto _ : state) {
        double engineTime = 0, bareTime = 0;
        bool ok = true;
        for (int side = 0; side < 2; ++side) {
            const bool runEngine = (side == 0) == engineFirst;
            const double start = steadyNow();
            ok = (runEngine ? engine.loadMain() : bare.loadMain()) && ok;
            (runEngine ? engineTime : bareTime) = steadyNow() - start;
        }
        engineFirst = !engineFirst;
        if (!ok) return state.SkipWithError("a request failed");
        engineTimes.push_back(engineTime);
        bareTimes.push_back(bareTime);
        state.SetIterationTime(engineTime);
    }
    s.service->clearRequests();
    cacheLocations(0);
    reportSides(state, engineTimes, bareTimes);
    state.counters["overhead_us"] = (median(engineTimes) - median(bareTimes)) * 1e6;
}
// The reported time is the engine's request; the counters compare the sides.
// The argument is the number of cached locations.
BENCHMARK(ReusedConnection)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2)->ArgName("locations")
    ->Arg(0)->Arg(10)->Arg(1000)->Arg(10000);

// Making one request record and its signed form (device, language, user and
// device token read from the stores), over a cached reply of that many
// locations.
template <class Request>
void BuildRequest(benchmark::State& state) {
    auto& s = stage();
    if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
    cacheLocations(static_cast<int>(state.range(0)));
    if (auto form = Request().params(); !form || (state.range(0) > 0 && !form->count("device_token")))
        return state.SkipWithError("the form lacks the cached device token");
    for (auto _ : state) benchmark::DoNotOptimize(Request().params());
    cacheLocations(0);
}
BENCHMARK(BuildRequest<API::Main::GetMain>)->Name("BuildRequest/load.main")->ArgName("locations")
    ->Arg(0)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BuildRequest<API::VPN::GetSettings>)->Name("BuildRequest/server.get")->ArgName("locations")
    ->Arg(0)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Child side of FirstRequest: one "load.main" in this fresh process; writes
// the seconds it took into resultFile.
int firstRequestChild(const std::string& side, const fs::path& caFile, const std::string& url, const fs::path& resultFile) {
    StandardOutput::beginCapture();
    // The app reads its keychain items and settings as it starts, long before
    // its first request: both sides have the request's body made once.
    KeychainService::prefetch();
    std::string body = BareSide::loadMainBody();
    double seconds = -1;
    if (side == "engine") {
        EngineSide engine;
        const double start = steadyNow();
        if (engine.loadMain()) seconds = steadyNow() - start;
    } else {
        const double start = steadyNow();
        curl_global_init(CURL_GLOBAL_DEFAULT);
        BareSide bare(url, caFile, std::move(body));
        if (bare.loadMain()) seconds = steadyNow() - start;
    }
    std::ofstream(resultFile) << seconds;
    return seconds >= 0 ? 0 : 1;
}

double runFirstRequestChild(const std::string& side, const Stage& s) {
    const fs::path resultFile = s.root / ("first-" + side);
    fs::remove(resultFile);
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return -1;
    std::vector<std::string> args{self, "--first-request", side, s.caFile.string(), s.url(), resultFile.string()};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, self, nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::stod(readFile(resultFile));
}

void FirstRequest(benchmark::State& state) {
    auto& s = stage();
    if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
    std::vector<double> engineTimes, bareTimes;
    bool engineFirst = true;
    for (auto _ : state) {
        const double a = runFirstRequestChild(engineFirst ? "engine" : "bare", s);
        const double b = runFirstRequestChild(engineFirst ? "bare" : "engine", s);
        const double engineTime = engineFirst ? a : b;
        const double bareTime = engineFirst ? b : a;
        engineFirst = !engineFirst;
        if (engineTime < 0 || bareTime < 0) return state.SkipWithError("a first request failed");
        engineTimes.push_back(engineTime);
        bareTimes.push_back(bareTime);
        state.SetIterationTime(engineTime);
    }
    s.service->clearRequests();
    reportSides(state, engineTimes, bareTimes);
}
BENCHMARK(FirstRequest)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void Sign(benchmark::State& state) {
    HashHelper signer;  // the build's signing keys
    net::FormParameters form{{"app_version", std::string("1.0.0")}, {"device_id", std::string("E621E1F8-C36C-495A-93FC-0C247A3E6E5F")},
                             {"device_lang", std::string("en")},   {"method", std::string("load.main")},
                             {"os_type", std::string("ios")},      {"os_version", std::string("17.0")},
                             {"only_social", false},                {"user_country", std::string("us")}};
    for (auto _ : state) benchmark::DoNotOptimize(signer.sign(form, false));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Sign);

// Parsing a reply of the stand-in's "load.main" grown to the argument's size
// in bytes: what a reply below Transfer::parsedInPlaceBelow costs the loop
// that read it, against the hop to a global queue and back it saves.
void ParseReply(benchmark::State& state) {
    auto& s = stage();
    if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
    auto reply = s.service->catalog().answer({{"method", "load.main"}});
    auto& locations = reply["response"]["locations_list"];
    const auto location = locations.empty() ? nlohmann::ordered_json::object() : locations.front();
    while (reply.dump().size() < static_cast<std::size_t>(state.range(0))) locations.push_back(location);
    const std::string body = reply.dump();
    for (auto _ : state) benchmark::DoNotOptimize(ResponseDecision::parseBody(body));
    state.counters["bytes"] = static_cast<double>(body.size());
}
BENCHMARK(ParseReply)->Unit(benchmark::kMicrosecond)->ArgName("bytes")->Arg(0)->Arg(8 << 10)->Arg(net::Transfer::parsedInPlaceBelow);

void DecodeLargeLoadMain(benchmark::State& state) {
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
BENCHMARK(DecodeLargeLoadMain);
}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::strcmp(argv[1], "--first-request") == 0) return firstRequestChild(argv[2], argv[3], argv[4], argv[5]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
