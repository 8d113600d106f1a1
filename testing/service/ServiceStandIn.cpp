#include "service/ServiceStandIn.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <fstream>
#include <sstream>

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "foundation/Bundle.h"
#include "service/RequestRules.h"
#include "service/TestCertificates.h"

namespace {
// Empty when the bundle has no such key or its value is not a string.
std::string buildSetting(const char* key) {
    auto value = Bundle::main().object(key);
    return value ? value->asString().value_or("") : "";
}

// The pictures the service links to (the banner's icon): any name under
// /images/ ending in ".svg" is this one.
const char* const bannerPicture =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"56\" height=\"56\" viewBox=\"0 0 56 56\">"
    "<circle cx=\"28\" cy=\"28\" r=\"26\" fill=\"#3D7BF7\"/>"
    "<path d=\"M16 29l8 8 16-18\" fill=\"none\" stroke=\"#fff\" stroke-width=\"5\" stroke-linecap=\"round\" "
    "stroke-linejoin=\"round\"/></svg>";

// cpp-httplib answers 413 to any form body over 8 KiB before a handler sees
// it, yet a service takes a support ticket with its log. Routes read the body
// themselves, up to 1 MiB (a common web server limit; a 256 KiB log,
// percent-encoded, stays below it), and pass the request on as the library
// would have parsed it.
constexpr std::size_t maximumBody = 1024 * 1024;

// The reader's callback returns false once the body passes the limit, which stops reading, and the
// size test afterwards answers 413. A body of exactly 1 MiB is still taken. params is filled only
// when the content type starts with the form type, so parameters such as a charset are allowed;
// other bodies reach the handler unparsed.
httplib::Server::HandlerWithContentReader withBody(std::function<void(const httplib::Request&, httplib::Response&)> handler) {
    return [handler](const httplib::Request& request, httplib::Response& response, const httplib::ContentReader& reader) {
        // The library hands over a const request, so a copy carries the body read here.
        httplib::Request read = request;
        reader([&](const char* data, size_t length) {
            read.body.append(data, length);
            return read.body.size() <= maximumBody;
        });
        if (read.body.size() > maximumBody) {
            response.status = 413;
            return;
        }
        if (read.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0)
            httplib::detail::parse_query_text(read.body, read.params);
        handler(read, response);
    };
}

// A small reply goes as it is, as web servers leave bodies under a kilobyte
// uncompressed. cpp-httplib compresses only the exact type
// "application/json", so the charset parameter keeps it from spending
// milliseconds on brotli for a few hundred bytes; larger replies are
// compressed in whatever the client accepts.
void setJSONContent(httplib::Response& response, const std::string& body) {
    // A 300-byte reply gets the charset type and goes as it is; a 2000-byte one gets the bare type
    // and may be compressed.
    constexpr size_t smallestCompressed = 1024;
    response.set_content(body, body.size() < smallestCompressed ? "application/json; charset=utf-8" : "application/json");
}

// Shuts down (without closing: the server still owns them) this process's
// accepted connections on 127.0.0.1:port. Each descriptor is duplicated
// before it is looked at, so one closed and reused meanwhile is judged by
// what it is now.
void shutDownConnectionsTo(int port) {
    // The error code makes a missing /proc end the loop quietly instead of throwing.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        const std::string name = entry.path().filename().string();
        int fd = -1;
        // Entries whose names are not numbers are skipped.
        if (std::from_chars(name.data(), name.data() + name.size(), fd).ec != std::errc()) continue;
        // Shutting down the copy acts on the socket both descriptors share, and closing only the
        // copy leaves the server's own descriptor in place.
        const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (copy < 0) continue;
        sockaddr_in local{}, peer{};
        socklen_t localSize = sizeof local, peerSize = sizeof peer;
        // It must be an IPv4 loopback socket on this port that has a peer. The listening socket
        // has no peer, so it is left alone.
        if (::getsockname(copy, reinterpret_cast<sockaddr*>(&local), &localSize) == 0 && local.sin_family == AF_INET &&
            ntohs(local.sin_port) == port && local.sin_addr.s_addr == htonl(INADDR_LOOPBACK) &&
            ::getpeername(copy, reinterpret_cast<sockaddr*>(&peer), &peerSize) == 0)
            ::shutdown(copy, SHUT_RDWR);
        ::close(copy);
    }
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}
}  // namespace

ServiceStandIn::Failure ServiceStandIn::Failure::httpStatus(int status, std::string body) {
    Failure failure;
    failure.status = status;
    failure.body = std::move(body);
    return failure;
}

ServiceStandIn::Failure ServiceStandIn::Failure::notJSON(int status) {
    // An HTML body with an HTML content type, for clients that must cope with a reply that is not
    // JSON.
    Failure failure = httpStatus(status, "<html>not json</html>");
    failure.contentType = "text/html";
    return failure;
}

// Valid JSON, but an array where an envelope object is expected.
ServiceStandIn::Failure ServiceStandIn::Failure::jsonArray(int status) { return httpStatus(status, "[1,2,3]"); }

// error_type is left out when no type is given, so tests can send an envelope that lacks it.
ServiceStandIn::Failure ServiceStandIn::Failure::errorEnvelope(int code, std::optional<std::string> type, int status) {
    nlohmann::json response = {{"error_code", code}};
    if (type) response["error_type"] = *type;
    return json({{"status", "error"}, {"response", response}}, status);
}

ServiceStandIn::Failure ServiceStandIn::Failure::json(const nlohmann::json& reply, int status) {
    return httpStatus(status, reply.dump());
}

ServiceStandIn::Failure ServiceStandIn::Failure::delay(double seconds) {
    Failure failure;
    failure.kind = Kind::delay;
    failure.delaySeconds = seconds;
    return failure;
}

ServiceStandIn::Failure ServiceStandIn::Failure::closeConnection() {
    Failure failure;
    failure.kind = Kind::closeConnection;
    return failure;
}

ServiceStandIn::Failure ServiceStandIn::Failure::trickle(std::string body, int pieces, double secondsApart) {
    Failure failure;
    failure.kind = Kind::trickle;
    failure.body = std::move(body);
    // pieces is kept at least 1, so the piece size worked out in handle never divides by zero.
    failure.pieces = std::max(1, pieces);
    failure.delaySeconds = secondsApart;
    return failure;
}

// Keys left empty in the options are read from the bundle. stateDir defaults to a folder under the
// system's temp directory, where the certificates are kept.
ServiceStandIn::ServiceStandIn(Options options) : options_(std::move(options)) {
    if (options_.signKey.empty()) options_.signKey = buildSetting("CorvelSignKey");
    if (options_.signAltKey.empty()) options_.signAltKey = buildSetting("CorvelSignKeyAlt");
    if (options_.stateDir.empty()) options_.stateDir = std::filesystem::temp_directory_path() / "corvel-service";
}

ServiceStandIn::~ServiceStandIn() { stop(); }

bool ServiceStandIn::start() {
    // Without certificates, start fails before any server exists.
    auto certificates = TestCertificates::ensure(options_.stateDir);
    if (!certificates) return false;
    caFile_ = certificates->caFile;
    const std::filesystem::path shown[] = {certificates->certificateFile, certificates->wrongHostCertificateFile,
                                           certificates->expiredCertificateFile, certificates->unknownCACertificateFile};
    // Indexed by the enum's value, so this array's order must follow the order of that enum.
    const auto& certificate = shown[static_cast<int>(options_.certificate)];
    server_ = std::make_unique<httplib::SSLServer>(certificate.c_str(), certificates->keyFile.c_str());
    if (!server_->is_valid()) return false;
    // As a web server is set up: replies leave at once instead of waiting out
    // delayed acknowledgements, and a connection stays open for a hundred
    // requests or five idle seconds. Each open connection holds a worker, so
    // there are enough for every client a test starts.
    server_->set_tcp_nodelay(true);
    server_->set_keep_alive_max_count(100);
    server_->set_keep_alive_timeout(5);
    // 32 worker threads, each held by one open connection.
    server_->new_task_queue = [] { return new httplib::ThreadPool(32); };

    // Exactly the version paths; anything else is recorded and answered 404.
    auto route = [this](Route to) {
        return withBody([this, to](const httplib::Request& request, httplib::Response& response) { handle(&request, &response, to); });
    };
    server_->Post("/v1/", route(Route::api));
    server_->Post("/reserve/v1/", route(Route::reserve));
    // httplib tries handlers in the order they were registered, so this catch-all must come last.
    // It records the path with the refusal "no such path" and answers 404.
    server_->Post(".*", route(Route::unknown));
    // Any lowercase-and-underscore name ending in ".svg" under /images/ gets the same picture.
    server_->Get(R"(/images/[a-z_]+\.svg)", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(bannerPicture, "image/svg+xml");
    });
    // Only names registered with servePicture are served, others answer 404. The lock is needed
    // because tests may add pictures while the server runs.
    server_->Get(R"(/pictures/([a-z0-9_.]+))", [this](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(mutex_);
        auto picture = pictures_.find(request.matches[1]);
        if (picture == pictures_.end()) {
            response.status = 404;
            return;
        }
        response.set_content(picture->second, "application/octet-stream");
    });

    if (options_.port == 0) {
        // Port 0 lets the system choose. A fixed port that cannot be bound sets -1, and start
        // returns false.
        port_ = server_->bind_to_any_port("127.0.0.1");
    } else {
        port_ = server_->bind_to_port("127.0.0.1", options_.port) ? options_.port : -1;
    }
    if (port_ <= 0) return false;
    // The image base is set only once the port is known, since the banner links carry it.
    catalog_.setImageBase(baseURL() + "/images/");
    {
        std::lock_guard lock(mutex_);
        stopping_ = false;
    }
    // The flag ends the wait below if listen returns at once, for instance when it fails. The
    // shared pointer keeps the flag alive for the thread.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    thread_ = std::thread([this, ended] {
        server_->listen_after_bind();
        ended->store(true);
    });
    // stop() only reaches a server that has entered its loop.
    while (!server_->is_running() && !ended->load()) std::this_thread::yield();
    return true;
}

void ServiceStandIn::stop() {
    {
        std::lock_guard lock(mutex_);
        // Setting stopping_ and notifying wakes handlers waiting out a delay or trickle pause, so
        // they finish before the join.
        stopping_ = true;
    }
    stopSignal_.notify_all();
    if (server_) server_->stop();
    // Workers wait on idle kept-alive connections until the client speaks or
    // the keep-alive time runs out; ending those connections ends the wait.
    if (port_ > 0) shutDownConnectionsTo(port_);
    if (thread_.joinable()) thread_.join();
}

std::string ServiceStandIn::host() const { return "127.0.0.1:" + std::to_string(port_); }
// apiHost carries "/v1/", while reserveHost ends at "/reserve" with no version path or slash.
std::string ServiceStandIn::apiHost() const { return host() + "/v1/"; }
std::string ServiceStandIn::baseURL() const { return "https://" + host(); }
std::string ServiceStandIn::apiURL() const { return "https://" + apiHost(); }
std::string ServiceStandIn::reserveHost() const { return host() + "/reserve"; }
std::filesystem::path ServiceStandIn::caFile() const { return caFile_; }

// Replaces any failure already set for the method. It applies only to requests that pass the form
// and signature checks.
void ServiceStandIn::fail(const std::string& method, Failure failure) {
    std::lock_guard lock(mutex_);
    failures_[method] = std::move(failure);
}

void ServiceStandIn::servePicture(const std::string& name, std::string body) {
    std::lock_guard lock(mutex_);
    pictures_[name] = std::move(body);
}

// Bumping releases_ wakes every handler in waitOrStop, so pending delays end now.
void ServiceStandIn::clearFailures() {
    {
        std::lock_guard lock(mutex_);
        failures_.clear();
        ++releases_;
    }
    stopSignal_.notify_all();
}

std::vector<ServiceStandIn::RecordedRequest> ServiceStandIn::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// Filters a snapshot; an empty method selects the requests that carried none.
std::vector<ServiceStandIn::RecordedRequest> ServiceStandIn::requests(const std::string& method) const {
    std::vector<RecordedRequest> out;
    for (auto& request : requests())
        if (request.method == method) out.push_back(request);
    return out;
}

// Each entry is the path, a space and the refusal; requests without a refusal are left out.
std::vector<std::string> ServiceStandIn::refusals() const {
    std::vector<std::string> out;
    for (const auto& request : requests())
        if (!request.refusal.empty()) out.push_back(request.path + " " + request.refusal);
    return out;
}

void ServiceStandIn::clearRequests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

// A positive times counts down. With times 2, the first two requests get the failure and the entry
// is removed at the second; zero or less keeps it until clearFailures. The returned copy holds the
// count from before the decrement.
std::optional<ServiceStandIn::Failure> ServiceStandIn::takeFailure(const std::string& method) {
    std::lock_guard lock(mutex_);
    auto found = failures_.find(method);
    if (found == failures_.end()) return std::nullopt;
    Failure failure = found->second;
    if (found->second.times > 0 && --found->second.times == 0) failures_.erase(found);
    return failure;
}

// Returns after the given seconds, at stop, or at the next clearFailures, whichever comes first.
// release is read under the same lock the wait uses, so a clear between the read and the wait is
// not missed.
void ServiceStandIn::waitOrStop(double seconds) {
    std::unique_lock lock(mutex_);
    const auto release = releases_;
    stopSignal_.wait_for(lock, std::chrono::duration<double>(seconds), [this, release] { return stopping_ || releases_ != release; });
}

// The signed text is name=value pairs joined by '&' in std::map key order, with the decoded values
// as received. It leaves out request_sign and, for methods RequestRules names, tech_info.
std::string ServiceStandIn::expectedSignature(const std::map<std::string, std::string>& fields, const std::string& key) {
    const auto method = fields.find("method");
    const bool techInfoUnsigned = method != fields.end() && RequestRules::techInfoUnsigned(method->second);
    std::string text;
    for (const auto& [name, value] : fields) {
        if (name == "request_sign" || (name == "tech_info" && techInfoUnsigned)) continue;
        if (!text.empty()) text += '&';
        text += name + "=" + value;
    }
    // "true" and "false" are replaced anywhere in the text, even inside names or other values, so
    // "a=true&b=false" becomes "a=1&b=0". Each search resumes just past the text it put in.
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"true", "1"}, {"false", "0"}})
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    // HMAC-SHA256 of the text, then base64. A 32-byte MAC encodes to 44 characters; stripping the
    // one '=' leaves 43, and '+' and '/' become '-' and '_'. The 64-byte buffer holds the 44
    // characters and the terminator.
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(text.data()),
         text.size(), mac, &length);
    unsigned char encoded[64];
    const int size = EVP_EncodeBlock(encoded, mac, static_cast<int>(length));
    std::string signature(reinterpret_cast<char*>(encoded), static_cast<size_t>(size));
    while (!signature.empty() && signature.back() == '=') signature.pop_back();
    for (char& c : signature) c = c == '+' ? '-' : c == '/' ? '_' : c;
    return signature;
}

std::map<std::string, std::string> ServiceStandIn::signedForm(std::map<std::string, std::string> fields, bool reserve) const {
    // Any old signature is dropped, and the new one uses the key that handle checks for that
    // endpoint.
    fields.erase("request_sign");
    fields["request_sign"] = expectedSignature(fields, reserve ? options_.signAltKey : options_.signKey);
    return fields;
}

void ServiceStandIn::handle(const void* rawRequest, void* rawResponse, Route route) {
    const auto& request = *static_cast<const httplib::Request*>(rawRequest);
    auto& response = *static_cast<httplib::Response*>(rawResponse);
    const bool reserve = route == Route::reserve;

    RecordedRequest record;
    record.path = request.path;
    record.reserve = reserve;
    record.peerAddress = request.remote_addr;
    // Names are lowercased so tests can look them up regardless of case; a header repeated in the
    // request keeps one value.
    for (const auto& [name, value] : request.headers) record.headers[lower(name)] = value;
    auto form = RequestRules::read(request.target, request.get_header_value("Content-Type"), request.body);
    record.fields = std::move(form.fields);
    record.method = record.fields.count("method") ? record.fields["method"] : "";
    record.refusal = std::move(form.refusal);
    // An unknown path's refusal replaces any form refusal. Otherwise the rules are checked only
    // for a form that was read.
    if (route == Route::unknown)
        record.refusal = "no such path";
    else if (record.refusal.empty())
        record.refusal = RequestRules::check(reserve ? RequestRules::Endpoint::reserve : RequestRules::Endpoint::api, record.fields);
    // The signature is checked and recorded for every request, refused ones too, with the key of
    // the route it came in on.
    const auto sign = record.fields.find("request_sign");
    record.signatureValid =
        sign != record.fields.end() &&
        sign->second == expectedSignature(record.fields, reserve ? options_.signAltKey : options_.signKey);
    {
        // Recorded before any reply, so tests also see refused and 404 requests.
        std::lock_guard lock(mutex_);
        requests_.push_back(record);
    }
    if (route == Route::unknown) {
        response.status = 404;
        return;
    }
    // A refusal wins over a bad signature: 400 bad_request carrying the refusal as its message,
    // otherwise 403 bad_sign.
    if (!record.refusal.empty() || !record.signatureValid) {
        const bool badRequest = !record.refusal.empty();
        auto reply = ServiceCatalog::error(badRequest ? 400 : 403, badRequest ? "bad_request" : "bad_sign");
        if (badRequest) reply["response"]["message"] = record.refusal;
        response.status = badRequest ? 400 : 403;
        setJSONContent(response, reply.dump());
        return;
    }

    // Failures are consulted only for requests that passed both checks, and are looked up by
    // method.
    auto failure = takeFailure(record.method);
    // A delay pauses the request and then lets it be answered normally.
    if (failure && failure->kind == Failure::Kind::delay) {
        waitOrStop(failure->delaySeconds);
        failure.reset();
    }
    if (failure && failure->kind == Failure::Kind::closeConnection) {
        // Headers go out, then the connection drops before the promised body.
        response.set_content_provider(
            1024, "application/json", [](size_t, size_t, httplib::DataSink&) { return false; });
        return;
    }
    if (failure && failure->kind == Failure::Kind::trickle) {
        auto body = std::make_shared<const std::string>(std::move(failure->body));
        // The piece size is the body size divided by the pieces, rounded up. With 10 bytes in 3
        // pieces it is 4, written as 4, 4 and 2, with a pause before the second and the third.
        const std::size_t piece = std::max<std::size_t>(1, (body->size() + failure->pieces - 1) / failure->pieces);
        const double pause = failure->delaySeconds;
        // With a length and a charset, the library sends it as it is, never compressed.
        response.set_content_provider(body->size(), "application/json; charset=utf-8",
                                      [this, body, piece, pause](size_t offset, size_t, httplib::DataSink& sink) {
                                          if (offset > 0) waitOrStop(pause);
                                          return sink.write(body->data() + offset, std::min(piece, body->size() - offset));
                                      });
        return;
    }
    if (failure) {
        // Any other failure sends its stored status and body; a JSON body goes through
        // setJSONContent like a normal reply.
        response.status = failure->status;
        if (failure->contentType == "application/json")
            setJSONContent(response, failure->body);
        else
            response.set_content(failure->body, failure->contentType.c_str());
        return;
    }

    // Always 200, even when the catalog's envelope reports an error.
    response.status = 200;
    setJSONContent(response, catalog_.answer(record.fields).dump());
}
