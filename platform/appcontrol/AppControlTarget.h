#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "control/ControlTarget.h"

class UIView;
class UIWindow;

// The control socket's hold on the running app. Views are found by
// accessibility identifier in the key window, frontmost first, skipping
// hidden ones, and reached as a finger would: at their centre through
// hit-testing, so a covered or off-screen view answers an error. Pushes
// arrive as notifications shown while the app is in front; remote values
// arrive through the remote configuration's update listener.
class AppControlTarget : public ControlTarget {
public:
    // Draws a window into a PNG file. The app installs one, so this layer
    // stays free of drawing.
    using Snapshot = std::function<bool(const UIView& window, const std::filesystem::path& file)>;

    // quit ends the app's run loop.
    explicit AppControlTarget(std::function<void()> quit, Snapshot snapshot = {})
        : quit_(std::move(quit)), snapshot_(std::move(snapshot)) {}

    ControlError tap(const std::string& identifier) override;
    void drag(const ControlDrag& drag, ControlDone done) override;
    void scroll(const std::string& identifier, ControlPoint by, ControlDone done) override;
    void selectRow(const std::string& identifier, int section, int row, ControlDone done) override;
    bool type(const std::string& identifier, const std::string& text) override;
    bool tapTab(const std::variant<std::size_t, std::string>& item) override;
    std::string dump() override;
    // Layer animations of the key window's views, and screens being presented or dismissed.
    bool animationsEnded() override;
    // False without a key window or an installed snapshot.
    bool snapshot(const std::filesystem::path& file) override;
    void deliverPush(const PropertyDictionary& payload) override;
    void deliverRemoteConfig(const std::map<std::string, std::string>& values) override;
    void quit() override;
    // The app's window counts its frames; without one, none.
    void setFrameCounter(std::function<ControlFrames()> counter) { frames_ = std::move(counter); }
    std::optional<ControlFrames> frames() override;

private:
    static std::shared_ptr<UIView> find(const std::string& identifier);
    std::function<void()> quit_;
    Snapshot snapshot_;
    std::function<ControlFrames()> frames_;
};
