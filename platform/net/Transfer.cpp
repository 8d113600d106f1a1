#include "net/Transfer.h"

#include <pthread.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <utility>

#include "foundation/DispatchQueue.h"
#include "foundation/Scheduler.h"
#include "net/EasyHandlePool.h"
#include "net/FormEncoding.h"
#include "net/TransferEngine.h"
#include "net/TrustStore.h"

namespace net {

namespace {
// libcurl's own limit only guards against a transfer that hangs in real time
// while the scheduler's clock stands still; the request's time-out is the
// scheduler's.
constexpr long safetyNetSeconds = 120;

CURLcode onSSLContext(CURL*, void* sslContext, void* caFile) {
    TrustStore::shared().install(static_cast<SSL_CTX*>(sslContext), *static_cast<std::string*>(caFile));
    return CURLE_OK;
}

// libcurl opens its sockets without close-on-exec; a program started
// elsewhere in the process must not inherit a connection to the service.
curl_socket_t openSocket(void*, curlsocktype, curl_sockaddr* address) {
    const int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    return fd < 0 ? CURL_SOCKET_BAD : fd;
}

// Only absolute https addresses with a host go out: nothing of ours travels
// in clear text. An empty port
// ("https://http://h/" reads as host "http" and port "") marks an address
// that was glued together, not one anybody meant.
bool isUsableURL(const std::string& url) {
    // Requests go to one address after another: the last one judged usable
    // is not parsed again.
    thread_local std::string lastUsable;
    if (!lastUsable.empty() && url == lastUsable) return true;
    const size_t authorityStart = url.find("://");
    if (authorityStart == std::string::npos) return false;
    const size_t authorityEnd = url.find_first_of("/?#", authorityStart + 3);
    const std::string authority = url.substr(authorityStart + 3, authorityEnd == std::string::npos ? std::string::npos : authorityEnd - authorityStart - 3);
    if (authority.empty() || authority.back() == ':') return false;
    CURLU* parsed = curl_url();
    bool usable = false;
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* scheme = nullptr;
        char* host = nullptr;
        if (curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
            const std::string s = scheme;
            usable = s == "https" && host[0] != '\0';
        }
        curl_free(scheme);
        curl_free(host);
    }
    curl_url_cleanup(parsed);
    if (usable) lastUsable = url;
    return usable;
}

bool isValidProxyHost(const std::string& host) {
    return !host.empty() && std::none_of(host.begin(), host.end(), [](unsigned char c) {
        return c == '/' || c == '@' || c == '?' || c == '#' || std::isspace(c) || std::iscntrl(c);
    });
}

// Names the calling thread until it goes, then gives the thread its name back.
class ThreadName {
public:
    explicit ThreadName(const char* name) {
        pthread_getname_np(pthread_self(), previous_, sizeof previous_);
        pthread_setname_np(pthread_self(), name);
    }
    ~ThreadName() { pthread_setname_np(pthread_self(), previous_); }
    ThreadName(const ThreadName&) = delete;
    ThreadName& operator=(const ThreadName&) = delete;

private:
    char previous_[16] = {};  // the kernel's limit, its end included
};

std::string trim(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    size_t start = 0;
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
    return text.substr(start);
}
}  // namespace

Transfer::Transfer(HTTPRequest request, const std::optional<ProxyDescription>& proxy, Completion completion)
    : request_(std::move(request)), proxy_(proxy), trustedCA_(TrustStore::configuredCAFile()), completion_(std::move(completion)) {}

Transfer::~Transfer() {
    if (easy_) {
        // A direct transfer leaves nothing the next one must not find: its
        // handle keeps the options all transfers share, and only what points
        // into this transfer is cleared. A proxied one leaves its proxy, its
        // login and the proxy's authentication state: its handle is reset.
        const bool keepOptions = !proxy_;
        if (keepOptions) {
            for (const CURLoption pointer : {CURLOPT_PRIVATE, CURLOPT_ERRORBUFFER, CURLOPT_WRITEDATA, CURLOPT_HEADERDATA,
                                             CURLOPT_SSL_CTX_DATA, CURLOPT_POSTFIELDS, CURLOPT_HTTPHEADER})
                curl_easy_setopt(easy_, pointer, static_cast<void*>(nullptr));
        }
        EasyHandlePool::shared().give(easy_, keepOptions);
    }
    if (headerList_) curl_slist_free_all(headerList_);
}

bool Transfer::claim() { return !finished_.exchange(true); }

void Transfer::deliverOnMain(DataResponse response) {
    if (auto completion = std::exchange(completion_, nullptr)) handToMain(std::move(completion), std::move(response));
}

void Transfer::handToMain(Completion completion, DataResponse response) {
    DispatchQueue::main().async(
        [completion = std::move(completion), response = std::move(response)]() mutable { completion(std::move(response)); });
}

std::optional<HTTPError> Transfer::configure() {
    url_ = request_.url;
    std::string query;
    if (request_.parameters) {
        const std::string form = FormEncoding::encode(*request_.parameters);
        if (request_.method == HTTPMethod::post) {
            body_ = form;
        } else if (!form.empty()) {
            url_ += (url_.find('?') == std::string::npos ? "?" : "&") + form;
        }
    }
    if (!isUsableURL(url_)) return HTTPError(HTTPError::Kind::invalidURL, "unusable address \"" + request_.url + "\"");

    if (proxy_ && !isValidProxyHost(proxy_->host)) return HTTPError(HTTPError::Kind::proxyFailure, "unusable proxy host");

    const auto handle = EasyHandlePool::shared().take();
    easy_ = handle.easy;
    if (!easy_) return HTTPError(HTTPError::Kind::other, "no transfer handle");
    if (!handle.used) setSharedOptions(easy_);
    // What differs from one transfer to the next is set on every one.
    curl_easy_setopt(easy_, CURLOPT_PRIVATE, this);
    curl_easy_setopt(easy_, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errorBuffer_);
    curl_easy_setopt(easy_, CURLOPT_TIMEOUT, static_cast<long>(request_.timeoutInterval) + safetyNetSeconds);
    curl_easy_setopt(easy_, CURLOPT_SSL_CTX_DATA, &trustedCA_);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);

    if (request_.method == HTTPMethod::post) {
        curl_easy_setopt(easy_, CURLOPT_POST, 1L);
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, body_.c_str());
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
        headerList_ = curl_slist_append(headerList_, (std::string("Content-Type: ") + FormEncoding::contentType).c_str());
    } else {
        // Setting the fields asks for a POST: the GET comes after.
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, static_cast<const char*>(nullptr));
        curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
    }
    // No "Expect: 100-continue" round trip for larger forms.
    headerList_ = curl_slist_append(headerList_, "Expect:");
    for (const auto& [name, value] : request_.headers) headerList_ = curl_slist_append(headerList_, (name + ": " + value).c_str());
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headerList_);

    if (proxy_) {
        const bool socks = proxy_->kind == ProxyDescription::Kind::socks5;
        const std::string proxyURL = std::string(socks ? "socks5h://" : "http://") +
                                     (proxy_->host.find(':') != std::string::npos ? "[" + proxy_->host + "]" : proxy_->host);
        curl_easy_setopt(easy_, CURLOPT_PROXY, proxyURL.c_str());
        curl_easy_setopt(easy_, CURLOPT_PROXYPORT, static_cast<long>(proxy_->port));
        curl_easy_setopt(easy_, CURLOPT_PROXYTYPE, socks ? static_cast<long>(CURLPROXY_SOCKS5_HOSTNAME) : static_cast<long>(CURLPROXY_HTTP));
        curl_easy_setopt(easy_, CURLOPT_NOPROXY, "");
        if (socks) {
            if (proxy_->username && proxy_->password) {
                curl_easy_setopt(easy_, CURLOPT_PROXYUSERNAME, proxy_->username->c_str());
                curl_easy_setopt(easy_, CURLOPT_PROXYPASSWORD, proxy_->password->c_str());
            }
        } else {
            curl_easy_setopt(easy_, CURLOPT_HTTPPROXYTUNNEL, 1L);
            if (request_.credential) {
                // Offered only when the proxy asks for it, and only to the proxy.
                curl_easy_setopt(easy_, CURLOPT_PROXYUSERNAME, request_.credential->user.c_str());
                curl_easy_setopt(easy_, CURLOPT_PROXYPASSWORD, request_.credential->password.c_str());
                curl_easy_setopt(easy_, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC | CURLAUTH_DIGEST));
            }
        }
    } else {
        // Ignore proxy variables of the environment: the direct session is direct.
        curl_easy_setopt(easy_, CURLOPT_PROXY, "");
    }
    return std::nullopt;
}

void Transfer::setSharedOptions(CURL* easy) {
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &openSocket);
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, acceptedEncodings);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, userAgent);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // Every connection verifies with the one shared trust store. Without a CA
    // file and path of its own, libcurl does not parse the distribution's
    // whole bundle into each new connection only to have it replaced.
    curl_easy_setopt(easy, CURLOPT_CAINFO, static_cast<const char*>(nullptr));
    curl_easy_setopt(easy, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    // Nor does it keep a store of its own across connections: it would keep
    // the first one it saw, and a trust store built anew (a CA file that
    // changed) would never reach a connection.
    curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &onSSLContext);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
}

void Transfer::start() {
    startedAt_ = Scheduler::current().clock().monotonic();
    if (auto failure = configure()) {
        if (claim()) {
            DataResponse response;
            response.error = std::move(failure);
            deliverOnMain(std::move(response));
        }
        return;
    }
    std::weak_ptr<Transfer> weak = weak_from_this();
    Scheduler::current().schedule(QueueKind::main, request_.timeoutInterval, [weak] {
        if (auto self = weak.lock()) self->timeOut();
    });
    TransferEngine::shared().add(shared_from_this());
}

void Transfer::timeOut() {
    if (!claim()) return;
    TransferEngine::shared().remove(shared_from_this());
    DataResponse response;
    response.error = HTTPError::timedOut();
    response.duration = request_.timeoutInterval;
    if (auto completion = std::exchange(completion_, nullptr)) completion(std::move(response));
}

void Transfer::cancel() {
    if (!claim()) return;
    if (easy_) TransferEngine::shared().remove(shared_from_this());
    std::exchange(completion_, nullptr);  // dropped once the member is empty
}

// The completion leaves the transfer here, so a parse still queued holds
// only what it needs: the completion, and through it its caller's objects,
// never again the transfer, which may hold them in turn.
void Transfer::finishedInEngine(CURLcode code) {
    if (!claim()) return;
    DataResponse response = makeResponse(code);
    const bool parse = request_.parseBody && !response.error && response.data;
    if (!parse || response.data->size() < parsedInPlaceBelow) {
        if (parse) response.parsed = request_.parseBody(*response.data);
        deliverOnMain(std::move(response));
        return;
    }
    auto completion = std::exchange(completion_, nullptr);
    if (!completion) return;
    DispatchQueue::global().async(
        [parse = request_.parseBody, completion = std::move(completion), response = std::move(response)]() mutable {
            {
                const ThreadName named(parsingThreadName);
                response.parsed = parse(*response.data);
            }
            handToMain(std::move(completion), std::move(response));
        });
}

DataResponse Transfer::makeResponse(CURLcode code) {
    DataResponse out;
    out.duration = Scheduler::current().clock().monotonic() - startedAt_;
    long status = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    if (code == CURLE_OK && status > 0) {
        response_.statusCode = status;
        response_.url = url_;
        // Made once per transfer: what was received moves out.
        out.response = std::move(response_);
        out.data = std::move(received_);
        if (request_.validateStatus && (status < 200 || status > 299)) out.error = HTTPError::unacceptableStatus(status);
        return out;
    }

    if (tooLarge_) {
        out.error = HTTPError(HTTPError::Kind::replyTooLarge, "the reply body is larger than " + std::to_string(maxReplyBytes) + " bytes");
        return out;
    }
    const std::string message = errorBuffer_[0] ? std::string(errorBuffer_) : std::string(curl_easy_strerror(code));
    long connectCode = 0;
    curl_easy_getinfo(easy_, CURLINFO_HTTP_CONNECTCODE, &connectCode);
    const int underlying = static_cast<int>(code);
    using Kind = HTTPError::Kind;
    if (proxy_ && connectCode != 0 && (connectCode < 200 || connectCode > 299)) {
        out.error = HTTPError(Kind::proxyFailure, message, connectCode, underlying);
        return out;
    }
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT: out.error = HTTPError(Kind::timedOut, message, std::nullopt, underlying); break;
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL: out.error = HTTPError(Kind::invalidURL, message, std::nullopt, underlying); break;
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_PROXY: out.error = HTTPError(Kind::proxyFailure, message, std::nullopt, underlying); break;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
            out.error = HTTPError(proxy_ ? Kind::proxyFailure : Kind::cannotConnect, message, std::nullopt, underlying);
            break;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
            out.error = HTTPError(Kind::secureConnection, message, std::nullopt, underlying);
            break;
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE: out.error = HTTPError(Kind::connectionLost, message, std::nullopt, underlying); break;
        default: out.error = HTTPError(Kind::other, message, std::nullopt, underlying); break;
    }
    return out;
}

size_t Transfer::onBody(char* data, size_t size, size_t count, void* self) {
    auto* transfer = static_cast<Transfer*>(self);
    if (transfer->received_.size() + size * count > maxReplyBytes) {
        transfer->tooLarge_ = true;
        return 0;  // libcurl ends the transfer with a write error
    }
    transfer->received_.append(data, size * count);
    return size * count;
}

size_t Transfer::onHeader(char* data, size_t size, size_t count, void* self) {
    auto* transfer = static_cast<Transfer*>(self);
    const std::string line(data, size * count);
    if (line.rfind("HTTP/", 0) == 0) {
        // A new status line (after a proxy's CONNECT answer or a 100): start over.
        transfer->response_.headers.clear();
    } else if (auto colon = line.find(':'); colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        transfer->response_.headers[name] = trim(line.substr(colon + 1));
    }
    return size * count;
}

}  // namespace net
