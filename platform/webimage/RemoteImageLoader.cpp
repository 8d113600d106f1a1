#include "webimage/RemoteImageLoader.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include <openssl/sha.h>

#include "foundation/Paths.h"
#include "uikit/URL.h"

namespace {
constexpr double timeoutSeconds = 20;

std::string hexDigest(const std::string& text) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    static const char* hex = "0123456789abcdef";
    std::string result;
    for (unsigned char byte : digest) {
        result += hex[byte >> 4];
        result += hex[byte & 15];
    }
    return result;
}

std::uint32_t bigEndian(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// The picture's kind from its first bytes, and its size when the header says it.
struct Picture {
    const char* extension;
    CGSize size;
};
std::optional<Picture> identify(const std::string& body) {
    static const std::string png("\x89PNG\r\n\x1a\n", 8);
    if (body.size() >= 24 && body.compare(0, png.size(), png) == 0 && body.compare(12, 4, "IHDR") == 0)
        return Picture{".png", CGSize{double(bigEndian(body, 16)), double(bigEndian(body, 20))}};
    const auto head = body.substr(0, 512);
    if (head.find("<svg") != std::string::npos) return Picture{".svg", CGSize{24, 24}};
    return std::nullopt;
}
}  // namespace

RemoteImageLoader& RemoteImageLoader::shared() {
    static RemoteImageLoader loader;
    return loader;
}

RemoteImageLoader::RemoteImageLoader(std::shared_ptr<net::HTTPSession> session, std::size_t capacity)
    : session_(std::move(session)), capacity_(std::max<std::size_t>(capacity, 1)) {}

void RemoteImageLoader::setImage(const std::shared_ptr<UIImageView>& view, const std::string& address) {
    if (!view) return;
    const UIImageView* key = view.get();
    if (auto previous = pending_.find(key); previous != pending_.end()) {
        previous->second.task->cancel();
        pending_.erase(previous);
    }
    auto url = URL::fromString(address);
    if (!url || url->scheme() != "https" || url->host().empty()) return;

    auto cached = std::find_if(order_.begin(), order_.end(), [&](const auto& entry) { return entry.first == address; });
    if (cached != order_.end()) {
        order_.splice(order_.begin(), order_, cached);
        view->image = cached->second;
        view->invalidateIntrinsicContentSize();
        return;
    }

    net::HTTPRequest request;
    request.method = net::HTTPMethod::get;
    request.url = address;
    request.timeoutInterval = timeoutSeconds;
    auto session = session_ ? session_ : net::HTTPSession::shared();
    auto task = session->dataTask(request, [this, key, address](const net::DataResponse& response) {
        finish(key, address, response);
    });
    pending_[key] = Pending{view, address, task};
}

void RemoteImageLoader::finish(const UIImageView* key, const std::string& address, const net::DataResponse& response) {
    auto found = pending_.find(key);
    if (found == pending_.end() || found->second.address != address) return;
    auto view = found->second.view.lock();
    pending_.erase(found);
    if (!response.succeeded() || !response.data || response.data->size() > maximumBytes) return;
    auto picture = identify(*response.data);
    if (!picture) return;
    const auto file = Paths::library() / "Caches" / "RemoteImages" / (hexDigest(address) + picture->extension);
    if (!Paths::writeFileAtomically(file, *response.data)) return;
    UIImage image(address, file, picture->size);
    remember(address, image);
    if (!view) return;
    view->image = image;
    view->invalidateIntrinsicContentSize();
}

void RemoteImageLoader::remember(const std::string& address, const UIImage& image) {
    std::erase_if(order_, [&](const auto& entry) { return entry.first == address; });
    order_.emplace_front(address, image);
    while (order_.size() > capacity_) order_.pop_back();
}

void RemoteImageLoader::reset() {
    for (auto& [key, pending] : pending_) pending.task->cancel();
    pending_.clear();
    order_.clear();
}
