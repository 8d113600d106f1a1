/*
 * Plain trait values that colour and image resolution reads; the default collection is unspecified
 * style, left to right, and equality compares both fields.
 */
#pragma once

enum class UIUserInterfaceStyle { unspecified = 0, light = 1, dark = 2 };

enum class UISemanticContentAttribute { unspecified = 0, playback = 1, spatial = 2, forceLeftToRight = 3, forceRightToLeft = 4 };

enum class UIUserInterfaceLayoutDirection { leftToRight = 0, rightToLeft = 1 };

// The traits colours and images resolve against.
struct UITraitCollection {
    UIUserInterfaceStyle userInterfaceStyle = UIUserInterfaceStyle::unspecified;
    UIUserInterfaceLayoutDirection layoutDirection = UIUserInterfaceLayoutDirection::leftToRight;
    bool operator==(const UITraitCollection&) const = default;
};
