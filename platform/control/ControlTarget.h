#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>

#include "foundation/PropertyValue.h"

// A point in the key window's coordinates.
struct ControlPoint {
    double x = 0, y = 0;
    bool operator==(const ControlPoint&) const = default;
};

struct ControlFrames {
    std::uint64_t drawn = 0;
    std::uint64_t presented = 0;
    // Real seconds of the last presented frame, and from the input it showed.
    double frameSeconds = 0;
    double inputSeconds = 0;
};

// Why a command could not be done; none when it was.
using ControlError = std::optional<std::string>;
using ControlDone = std::function<void(ControlError)>;

// A finger drag: from a point, or from the centre of the view with an
// accessibility identifier, to a point (or by an offset from the start).
struct ControlDrag {
    std::variant<ControlPoint, std::string> from;
    ControlPoint to;
    bool relative = false;
    double duration = 0;
};

// What the control socket can do to the running app, the way a finger would:
// taps and drags go through hit-testing, so a covered or off-screen view
// cannot be reached. Every call arrives on the main queue; the ones that take
// time on the app's clock answer through done, on the main queue.
class ControlTarget {
public:
    virtual ~ControlTarget() = default;
    // Taps the centre of the view with this accessibility identifier.
    virtual ControlError tap(const std::string& identifier) = 0;
    virtual void drag(const ControlDrag& drag, ControlDone done) = 0;
    // Scrolls the content of the scroll view with this identifier by an
    // offset, with as many finger strokes inside it as that takes.
    virtual void scroll(const std::string& identifier, ControlPoint by, ControlDone done) = 0;
    // Selects a row of the table with this identifier: scrolls it into view, then taps it.
    virtual void selectRow(const std::string& identifier, int section, int row, ControlDone done) = 0;
    // Types text into the field or editable text view with this identifier;
    // false when none is shown.
    virtual bool type(const std::string& identifier, const std::string& text) = 0;
    // Taps an item of the frontmost tab bar, chosen by index or by title;
    // false when no shown tab bar has it.
    virtual bool tapTab(const std::variant<std::size_t, std::string>& item) = 0;
    // A text picture of what is on screen.
    virtual std::string dump() = 0;
    // Whether every animation on the screen has ended, so a picture shows
    // where things come to rest.
    virtual bool animationsEnded() = 0;
    // Draws the key window into a PNG file (an absolute path); false when it cannot.
    virtual bool snapshot(const std::filesystem::path& file) = 0;
    // A push message arrives with this payload.
    virtual void deliverPush(const PropertyDictionary& payload) = 0;
    // The remote configuration delivers new values.
    virtual void deliverRemoteConfig(const std::map<std::string, std::string>& values) = 0;
    // The app ends its run loop.
    virtual void quit() = 0;
    // The frames the app's window has drawn so far, and of those the ones it
    // presented; none when it runs without a window.
    virtual std::optional<ControlFrames> frames() { return std::nullopt; }
};
