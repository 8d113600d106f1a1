#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <variant>

#include "foundation/PropertyValue.h"

// What the control socket can do to the running app. Every call arrives on
// the main queue.
class ControlTarget {
public:
    virtual ~ControlTarget() = default;
    // Taps the control with this accessibility identifier; false when none is shown.
    virtual bool tap(const std::string& identifier) = 0;
    // Types text into the field with this identifier; false when none is shown.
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
};
