#pragma once

#include <optional>

#include "uikit/UIColor.h"
#include "uikit/UIView.h"

// Rounded, clipped corners with a border; no colour clears the border colour.
void setBorder(UIView& view, const std::optional<UIColor>& color, double cornerRadius, double borderWidth);

// Shows (positioned over this view) or dismisses the app's one progress overlay.
void showLoading(UIView& view, bool show);

// The three properties that layout files set on any view, kept in its layer.
double cornerRadius(const UIView& view);
// Also clips to the bounds exactly when the radius is above 0.
void setCornerRadius(UIView& view, double radius);
double borderWidthIB(const UIView& view);
void setBorderWidthIB(UIView& view, double width);
std::optional<UIColor> borderColorIB(const UIView& view);
void setBorderColorIB(UIView& view, const std::optional<UIColor>& color);
