/*
 * Loads a view's picture by trying, in order, the in-memory list, the caches folder and a
 * download, each keyed by address and the pixel box the view needs. Each request gets a ticket in
 * pending_, keyed by the view's pointer. Results from workers come back on the main queue and are
 * dropped unless that ticket is still the one pending, so a later setImage for the view wins. Disk
 * reads, decoding and writes run on the global queue, and through the weak self_ those blocks find
 * the loader gone once it is destroyed.
 */
#include "webimage/RemoteImageLoader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <openssl/sha.h>

#include "foundation/DataFile.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Paths.h"
#include "uikit/UIScreen.h"
#include "uikit/URL.h"

namespace {
constexpr double timeoutSeconds = 20;
// The first line of a cached file: the size the picture declares.
constexpr std::size_t maximumHeader = 64;

// The file name part is the SHA-256 of the address in lowercase hex, 64 characters, so any address
// yields a name of fixed length made only of hex digits.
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

bool covers(UIViewContentMode mode) { return mode == UIViewContentMode::scaleAspectFill || mode == UIViewContentMode::scaleToFill; }

// "<width> <height>\n" before the PNG: the size the picture declared when it came.
std::string cacheText(const PictureDecoder::Picture& picture) {
    char header[maximumHeader];
    std::snprintf(header, sizeof header, "%.17g %.17g\n", picture.size.width, picture.size.height);
    return header + picture.png;
}

std::optional<std::pair<CGSize, std::string>> parseCache(const std::string& text) {
    const auto newline = text.find('\n');
    // A header line of 64 bytes or more cannot be one cacheText wrote, so the file counts as none.
    if (newline == std::string::npos || newline >= maximumHeader) return std::nullopt;
    CGSize size;
    if (std::sscanf(text.substr(0, newline).c_str(), "%lf %lf", &size.width, &size.height) != 2) return std::nullopt;
    // No picture the decoder takes declares more than its cap a side.
    const auto plausible = [](double side) { return std::isfinite(side) && side > 0 && side <= PictureDecoder::maximumSide; };
    if (!plausible(size.width) || !plausible(size.height)) return std::nullopt;
    return std::make_pair(size, text.substr(newline + 1));
}
}  // namespace

RemoteImageLoader& RemoteImageLoader::shared() {
    static RemoteImageLoader loader;
    return loader;
}

RemoteImageLoader::RemoteImageLoader(std::shared_ptr<net::HTTPSession> session, std::size_t capacity, PictureDecoder decoder)
    : session_(std::move(session)), capacity_(std::max<std::size_t>(capacity, 1)), decoder_(std::move(decoder)) {}

// The view's size at the screen's scale; a view not laid out yet may need the whole screen at most.
RemoteImageLoader::Box RemoteImageLoader::boxFor(const UIImageView& view) {
    CGSize size = view.bounds().size;
    // Example: an unsized view on a 390 by 844 point screen at scale 3 gets a box of 1170 by 2532
    // pixels; each side is also clamped between 1 and maximumSide.
    if (!(size.width > 0) || !(size.height > 0)) size = UIScreen::main().bounds().size;
    const double scale = UIScreen::main().scale();
    const auto pixels = [scale](double points) { return std::clamp(static_cast<int>(std::ceil(points * scale)), 1, PictureDecoder::maximumSide); };
    return {pixels(size.width), pixels(size.height)};
}

std::filesystem::path RemoteImageLoader::cacheFile(const std::string& address, const Box& box) {
    // The box is part of the name, so a view of another size gets its own file rather than a
    // picture drawn for different pixels.
    return Paths::library() / "Caches" / "RemoteImages" /
           (hexDigest(address) + "-" + std::to_string(box.width) + "x" + std::to_string(box.height) + ".picture");
}

void RemoteImageLoader::setImage(const std::shared_ptr<UIImageView>& view, const std::string& address) {
    if (!view) return;
    const UIImageView* key = view.get();
    // A request already pending for this view is cancelled and dropped, so its result, arriving
    // later, no longer finds its ticket.
    if (auto previous = pending_.find(key); previous != pending_.end()) {
        if (previous->second.task) previous->second.task->cancel();
        pending_.erase(previous);
    }
    auto url = URL::fromString(address);
    if (!url || url->scheme() != "https" || url->host().empty()) return;

    const Box needed = boxFor(*view);
    // A memory entry drawn at least as large as needed serves; one drawn smaller is passed over in
    // favour of a fresh load.
    auto cached = std::find_if(order_.begin(), order_.end(),
                               [&](const Cached& entry) { return entry.address == address && entry.box.covers(needed); });
    if (cached != order_.end()) {
        // Moving the hit to the front keeps order_ most recent first, which remember relies on
        // when it trims from the back.
        order_.splice(order_.begin(), order_, cached);
        view->image = cached->image;
        view->invalidateIntrinsicContentSize();
        return;
    }

    const auto ticket = ++tickets_;
    // The ticket is stored before any work starts, so every block that returns can check it is
    // still the current request for this view; the running token lasts as long as the entry.
    pending_[key] = Pending{view, address, nullptr, ticket, RunningTransitions::begin()};
    // The caches folder is read as a download is: off the main loop, through
    // the picture process, and a file it refuses is as good as none.
    const bool cover = covers(view->contentMode);
    std::weak_ptr<RemoteImageLoader*> loader = self_;
    DispatchQueue::global().async([loader, decoder = decoder_, key, ticket, needed, cover, address] {
        std::optional<UIImage> image;
        // The read is capped at the header plus maximumBytes, the same cap a download has.
        const auto text = DataFile::read(cacheFile(address, needed), maximumHeader + maximumBytes).bytes;
        const auto stored = text ? parseCache(*text) : std::nullopt;
        if (stored) {
            // A cached PNG still goes through the picture process, so a damaged or altered file
            // costs no more than a download would.
            if (auto picture = decoder.decode(stored->second, needed.width, needed.height, cover))
                image = UIImage::fromPNG(address, std::move(picture->png), stored->first);
        }
        DispatchQueue::main().async([loader, key, ticket, needed, image] {
            auto self = loader.lock();
            if (!self) return;
            if (image)
                (*self)->show(key, ticket, needed, image);
            else
                (*self)->download(key, ticket);
        });
    });
}

void RemoteImageLoader::download(const UIImageView* key, std::uint64_t ticket) {
    auto found = pending_.find(key);
    // A stale ticket means setImage ran again for this view or reset cleared it, so this result is
    // dropped.
    if (found == pending_.end() || found->second.ticket != ticket) return;
    if (found->second.view.expired()) {
        pending_.erase(found);
        return;
    }
    net::HTTPRequest request;
    request.method = net::HTTPMethod::get;
    request.url = found->second.address;
    request.timeoutInterval = timeoutSeconds;
    auto session = session_ ? session_ : net::HTTPSession::shared();
    found->second.task =
        session->dataTask(request, [this, key, ticket](const net::DataResponse& response) { finish(key, ticket, response); });
}

void RemoteImageLoader::finish(const UIImageView* key, std::uint64_t ticket, const net::DataResponse& response) {
    auto found = pending_.find(key);
    if (found == pending_.end() || found->second.ticket != ticket) return;
    auto view = found->second.view.lock();
    // A failed, empty or oversized response ends the request quietly, and the view keeps its
    // current image.
    if (!view || !response.succeeded() || !response.data || response.data->size() > maximumBytes) {
        pending_.erase(found);
        return;
    }
    found->second.task.reset();
    // The box is measured again here, since the view may have been laid out while the transfer
    // ran.
    const Box box = boxFor(*view);
    const bool cover = covers(view->contentMode);
    const auto address = found->second.address;
    // Decoding may take the decoder's whole deadline, and the file is synced to
    // disk: neither holds the main loop. What is shown is held in memory, so
    // no draw reads the caches folder.
    std::weak_ptr<RemoteImageLoader*> loader = self_;
    DispatchQueue::global().async([loader, decoder = decoder_, bytes = *response.data, key, ticket, box, cover, address] {
        std::optional<UIImage> image;
        if (auto picture = decoder.decode(bytes, box.width, box.height, cover)) {
            // Only a picture the decoder accepted is written, so the caches folder holds nothing
            // it has refused.
            DataFile::writeAtomically(cacheFile(address, box), cacheText(*picture));
            image = UIImage::fromPNG(address, std::move(picture->png), picture->size);
        }
        DispatchQueue::main().async([loader, key, ticket, box, image] {
            if (auto self = loader.lock()) (*self)->show(key, ticket, box, image);
        });
    });
}

void RemoteImageLoader::show(const UIImageView* key, std::uint64_t ticket, const Box& box, const std::optional<UIImage>& image) {
    auto found = pending_.find(key);
    if (found == pending_.end() || found->second.ticket != ticket) return;
    auto view = found->second.view.lock();
    const auto address = found->second.address;
    pending_.erase(found);
    // A view gone by now still has its picture remembered, so it is ready for the next view
    // showing the address.
    if (!image) return;
    remember({address, box, *image});
    if (!view) return;
    view->image = *image;
    view->invalidateIntrinsicContentSize();
}

void RemoteImageLoader::remember(Cached entry) {
    // Entries for the same address at other boxes are dropped, so each address has at most one
    // entry in memory.
    std::erase_if(order_, [&](const Cached& cached) { return cached.address == entry.address; });
    order_.push_front(std::move(entry));
    while (order_.size() > capacity_) order_.pop_back();
}

void RemoteImageLoader::reset() {
    for (auto& [key, pending] : pending_)
        if (pending.task) pending.task->cancel();
    pending_.clear();
    order_.clear();
}
