#pragma once

#include <array>
#include <string>

#include "uikit/Geometry.h"

class UIWindow;

// The phones screens are laid out and pictured on: a small one with a home
// button, a middle one (the default device) and a large one, each with the
// insets of its status bar and home indicator.
struct TestDevice {
    const char* name;
    CGSize size;
    UIEdgeInsets safeArea;
};

namespace TestDevices {
inline constexpr TestDevice small{"small", {375, 667}, {20, 0, 0, 0}};
inline constexpr TestDevice middle{"middle", {393, 852}, {59, 0, 34, 0}};
inline constexpr TestDevice large{"large", {430, 932}, {59, 0, 34, 0}};
inline constexpr std::array<TestDevice, 3> all{small, middle, large};

// Makes device the current one: the screen's size and insets, and, when
// given, window's size (the window then lays out every level again).
void use(const TestDevice& device, UIWindow* window = nullptr);
// Back to the host's device and the screen's defaults.
void reset();
}  // namespace TestDevices
