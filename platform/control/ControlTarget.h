#pragma once

#include <map>
#include <string>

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
    // A text picture of what is on screen.
    virtual std::string dump() = 0;
    // A push message arrives with this payload.
    virtual void deliverPush(const PropertyDictionary& payload) = 0;
    // The remote configuration delivers new values.
    virtual void deliverRemoteConfig(const std::map<std::string, std::string>& values) = 0;
    // The app ends its run loop.
    virtual void quit() = 0;
};
