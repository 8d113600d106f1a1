#pragma once

#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "net/DataTask.h"
#include "net/HTTPSession.h"
#include "uikit/UIImage.h"
#include "uikit/UIImageView.h"

// Loads pictures from https addresses into image views. Only PNG and SVG
// bodies are taken (the renderer draws those); each is written to the caches
// folder, since an image is drawn from its file, and the most recent ones are
// kept in memory so a picture shown again needs no transfer. Failures are
// quiet: the view keeps what it showed. Main loop only.
class RemoteImageLoader {
public:
    static constexpr std::size_t defaultCapacity = 16;
    static constexpr std::size_t maximumBytes = 2 * 1024 * 1024;

    static RemoteImageLoader& shared();
    // A loader over session (the shared direct session when none).
    explicit RemoteImageLoader(std::shared_ptr<net::HTTPSession> session = nullptr, std::size_t capacity = defaultCapacity);
    ~RemoteImageLoader() { reset(); }
    RemoteImageLoader(const RemoteImageLoader&) = delete;
    RemoteImageLoader& operator=(const RemoteImageLoader&) = delete;

    // Shows address's picture in view once it has arrived (at once when it is
    // cached). A later call for the same view replaces this one.
    void setImage(const std::shared_ptr<UIImageView>& view, const std::string& address);
    // Forgets the memory cache and cancels what is under way (tests).
    void reset();

    std::size_t cachedCount() const { return order_.size(); }
    // Transfers under way.
    std::size_t pendingCount() const { return pending_.size(); }

private:
    struct Pending {
        std::weak_ptr<UIImageView> view;
        std::string address;
        std::shared_ptr<net::DataTask> task;
    };
    void finish(const UIImageView* key, const std::string& address, const net::DataResponse& response);
    void remember(const std::string& address, const UIImage& image);

    std::shared_ptr<net::HTTPSession> session_;
    std::size_t capacity_;
    std::map<const UIImageView*, Pending> pending_;
    // Most recent first.
    std::list<std::pair<std::string, UIImage>> order_;
};
