#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "net/DataTask.h"
#include "net/HTTPSession.h"
#include "uikit/RunningTransitions.h"
#include "uikit/UIImage.h"
#include "uikit/UIImageView.h"
#include "webimage/PictureDecoder.h"

// Loads pictures from https addresses into image views. A PNG or SVG body is
// decoded once, off the main loop and in a process of its own (PictureDecoder),
// into a PNG no larger than its view needs at the screen's scale, which the
// image holds in memory (no draw reads a file) and which is kept in the
// caches folder; the most recent ones are kept in memory so a picture shown
// again needs no transfer. A picture not in memory is looked for in the
// caches folder first, read as a download is (checked open, size cap, the
// picture process, off the main loop); a cached file that is refused counts
// as none. Failures are quiet, a picture refused for its size or its cost
// among them: the view keeps what it showed. Main loop only.
class RemoteImageLoader {
public:
    static constexpr std::size_t defaultCapacity = 16;
    static constexpr std::size_t maximumBytes = 2 * 1024 * 1024;

    static RemoteImageLoader& shared();
    // A loader over session (the shared direct session when none).
    explicit RemoteImageLoader(std::shared_ptr<net::HTTPSession> session = nullptr, std::size_t capacity = defaultCapacity,
                               PictureDecoder decoder = PictureDecoder());
    ~RemoteImageLoader() { reset(); }
    RemoteImageLoader(const RemoteImageLoader&) = delete;
    RemoteImageLoader& operator=(const RemoteImageLoader&) = delete;

    // Shows address's picture in view once it has arrived (at once when it is
    // cached). A later call for the same view replaces this one.
    void setImage(const std::shared_ptr<UIImageView>& view, const std::string& address);
    // Forgets the memory cache and cancels what is under way (tests).
    void reset();

    std::size_t cachedCount() const { return order_.size(); }
    // Transfers and decodings under way.
    std::size_t pendingCount() const { return pending_.size(); }

private:
    // Pixels a picture is decoded into.
    struct Box {
        int width = 0, height = 0;
        bool covers(const Box& other) const { return width >= other.width && height >= other.height; }
    };
    struct Pending {
        std::weak_ptr<UIImageView> view;
        std::string address;
        std::shared_ptr<net::DataTask> task;  // none while the cache is read or the body decoded
        std::uint64_t ticket = 0;
        // The screen is not at rest while a picture is on its way into it.
        RunningTransitions::Token running;
    };
    struct Cached {
        std::string address;
        Box box;
        UIImage image;
    };
    static Box boxFor(const UIImageView& view);
    // Where address's picture decoded into box is kept between runs.
    static std::filesystem::path cacheFile(const std::string& address, const Box& box);
    void download(const UIImageView* key, std::uint64_t ticket);
    void finish(const UIImageView* key, std::uint64_t ticket, const net::DataResponse& response);
    void show(const UIImageView* key, std::uint64_t ticket, const Box& box, const std::optional<UIImage>& image);
    void remember(Cached entry);

    std::shared_ptr<net::HTTPSession> session_;
    std::size_t capacity_;
    PictureDecoder decoder_;
    std::map<const UIImageView*, Pending> pending_;
    std::uint64_t tickets_ = 0;
    // Most recent first.
    std::list<Cached> order_;
    // Work that comes back from a worker finds the loader through this, or finds it gone.
    std::shared_ptr<RemoteImageLoader*> self_ = std::make_shared<RemoteImageLoader*>(this);
};
