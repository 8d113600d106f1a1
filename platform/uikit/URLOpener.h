#pragma once

#include <mutex>
#include <vector>

#include "uikit/URL.h"

// Hands a URL to something outside the app.
class URLOpener {
public:
    virtual ~URLOpener() = default;
    virtual bool open(const URL& url) = 0;
};

// The desktop's opener (xdg-open), started directly without a shell.
class DesktopURLOpener final : public URLOpener {
public:
    bool open(const URL& url) override;
};

// Keeps what it was asked to open; tests read it instead of launching anything.
class RecordingURLOpener final : public URLOpener {
public:
    bool open(const URL& url) override {
        std::lock_guard lock(mutex_);
        opened_.push_back(url);
        return true;
    }
    std::vector<URL> opened() const {
        std::lock_guard lock(mutex_);
        return opened_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<URL> opened_;
};
