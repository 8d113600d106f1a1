#pragma once

#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "service/ServiceCatalog.h"

namespace httplib {
class SSLServer;
}

// A small HTTPS service on 127.0.0.1 that speaks the API: form-encoded POST
// at the base address ("/v1/") and the failure report at the reserve address
// ("/reserve/v1/"), "request_sign" checked with the development keys, reply
// envelopes from ServiceCatalog. It refuses what the service refuses
// (RequestRules): a request to another path is answered 404, one whose form
// breaks the rules 400 ("bad_request"), one whose signature does not match
// 403 ("bad_sign"); none of them reaches the scripted failures or the
// catalogue. Tests tell it per method how to fail and read back what it
// received, refusals included.
class ServiceStandIn {
public:
    // Which certificate it shows: its own, or one a client must refuse.
    enum class Certificate { valid, wrongHost, expired, unknownCA };

    struct Options {
        int port = 0;  // 0: any free port
        std::filesystem::path stateDir;
        std::string signKey;     // empty: the build setting
        std::string signAltKey;  // empty: the build setting
        Certificate certificate = Certificate::valid;
    };

    // How to answer one method instead of the normal reply.
    struct Failure {
        enum class Kind { reply, delay, closeConnection, trickle };
        Kind kind = Kind::reply;
        int status = 200;
        std::string body;
        std::string contentType = "application/json";
        double delaySeconds = 0;  // real seconds; a stop ends the wait
        int pieces = 1;           // trickle: how many pieces the body goes in, delaySeconds apart
        int times = -1;           // how many requests it applies to; -1: all

        static Failure httpStatus(int status, std::string body = "{}");
        static Failure notJSON(int status = 200);
        static Failure jsonArray(int status = 200);
        static Failure errorEnvelope(int code, std::optional<std::string> type, int status = 200);
        static Failure json(const nlohmann::json& reply, int status = 200);
        static Failure delay(double seconds);
        static Failure closeConnection();
        // A status-200 reply of body, uncompressed, in pieces secondsApart: a
        // large reply on a slow link.
        static Failure trickle(std::string body, int pieces, double secondsApart);
    };

    struct RecordedRequest {
        std::string path;
        std::string method;  // the form's "method"
        std::map<std::string, std::string> fields;
        std::map<std::string, std::string> headers;  // names in lower case
        std::string peerAddress;
        bool reserve = false;
        bool signatureValid = false;
        // Why the service refused the request; empty when it took it.
        std::string refusal;
    };

    explicit ServiceStandIn(Options options);
    ~ServiceStandIn();
    ServiceStandIn(const ServiceStandIn&) = delete;
    ServiceStandIn& operator=(const ServiceStandIn&) = delete;

    // Makes the certificates when needed and starts listening. False on failure.
    bool start();
    void stop();

    int port() const { return port_; }
    // "127.0.0.1:<port>".
    std::string host() const;
    // "127.0.0.1:<port>/v1/": what the app stores as its base address.
    std::string apiHost() const;
    // "https://127.0.0.1:<port>".
    std::string baseURL() const;
    // "https://127.0.0.1:<port>/v1/", where the API methods go.
    std::string apiURL() const;
    // The reserve endpoint's host setting: "127.0.0.1:<port>/reserve".
    std::string reserveHost() const;
    std::filesystem::path caFile() const;

    ServiceCatalog& catalog() { return catalog_; }

    void fail(const std::string& method, Failure failure);
    // Serves body at "<baseURL>/pictures/<name>" (a picture of a test's own);
    // other names there answer 404.
    void servePicture(const std::string& name, std::string body);
    // Drops every failure and lets delayed replies go at once.
    void clearFailures();

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests(const std::string& method) const;
    // The requests it refused, as "<path> <refusal>" lines.
    std::vector<std::string> refusals() const;
    void clearRequests();

    // The signature the service expects for fields (all but "request_sign",
    // and "tech_info" of a support ticket).
    static std::string expectedSignature(const std::map<std::string, std::string>& fields, const std::string& key);
    // fields with the "request_sign" the API address takes (the reserve
    // address's, when reserve).
    std::map<std::string, std::string> signedForm(std::map<std::string, std::string> fields, bool reserve = false) const;

private:
    struct Exchange;
    enum class Route { api, reserve, unknown };
    void handle(const void* request, void* response, Route route);
    std::optional<Failure> takeFailure(const std::string& method);
    void waitOrStop(double seconds);

    Options options_;
    ServiceCatalog catalog_;
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = 0;
    std::filesystem::path caFile_;

    mutable std::mutex mutex_;
    std::condition_variable stopSignal_;
    bool stopping_ = false;
    unsigned long long releases_ = 0;
    std::map<std::string, Failure> failures_;
    std::map<std::string, std::string> pictures_;
    std::vector<RecordedRequest> requests_;
};
