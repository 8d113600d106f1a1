#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "API/ApiResult.h"
#include "net/FormValue.h"
#include "net/HTTPMethod.h"
#include "rx/Observable.h"

// One API method's request record. Every call of the service goes through
// request(): a cold observable that, per subscription, sends the signed form
// once and delivers exactly one ApiResult, then completes.
class APIRequest {
public:
    static constexpr std::int64_t maxRetry = 3;

    virtual ~APIRequest() = default;

    // The signed form, "request_sign" included; none for a type without one.
    virtual std::optional<net::FormParameters> params() const = 0;
    virtual net::HTTPMethod httpMethod() const { return net::HTTPMethod::post; }
    virtual std::map<std::string, std::string> headers() const { return {}; }
    // Where the request goes: the API base address, or the reserve endpoint.
    virtual std::string address() const;
    virtual std::shared_ptr<const APIRequest> clone() const = 0;

    // Prints the "DATE" and "TIMEOUT" lines and captures the values; each
    // subscription then sends once. Disposing cancels the transfer.
    rx::Observable<ApiResult> request(std::int64_t attempt = 0, bool longTimeout = false, bool noResend = false) const;

    // 60 seconds for a long request, else 5 * attempt + 5.
    static double timeoutInterval(bool longTimeout, std::int64_t attempt);

    // Starts a failure report about this request (see FailureReporter).
    void reportError(const std::string& text, bool noResend) const;
};

// Gives a request record its clone().
template <class Derived>
class APIRequestType : public APIRequest {
public:
    std::shared_ptr<const APIRequest> clone() const override {
        return std::make_shared<Derived>(static_cast<const Derived&>(*this));
    }
};
