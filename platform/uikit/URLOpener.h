#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "uikit/URL.h"

// Hands a URL to something outside the app.
class URLOpener {
public:
    // Runs once, on any thread: whether the URL was taken.
    using Handed = std::function<void(bool)>;

    virtual ~URLOpener() = default;
    virtual void open(const URL& url, Handed handed) = 0;
};

// The desktop's opener, xdg-open, started without a shell and holding
// nothing of the app's (/dev/null for its standard descriptors). The URL is
// taken when xdg-open ends with 0, or still runs after `patience` seconds (a
// desktop without an opener of its own has xdg-open run the browser in its
// place); a missing xdg-open, or one that fails (3: no browser), did not take
// it. The browser is never the app's child: nothing waits for it to end and
// no process is left unreaped. The wait runs off the calling thread.
class DesktopURLOpener final : public URLOpener {
public:
    explicit DesktopURLOpener(double patience = 5) : patience_(patience) {}
    void open(const URL& url, Handed handed) override;

private:
    double patience_;
};

// Keeps what it was asked to open; tests read it instead of launching anything.
class RecordingURLOpener final : public URLOpener {
public:
    void open(const URL& url, Handed handed) override {
        {
            std::lock_guard lock(mutex_);
            opened_.push_back(url);
        }
        if (handed) handed(true);
    }
    std::vector<URL> opened() const {
        std::lock_guard lock(mutex_);
        return opened_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<URL> opened_;
};
