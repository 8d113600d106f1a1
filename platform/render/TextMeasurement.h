#pragma once

#include <cstddef>
#include <optional>
#include <string>

// Makes the toolkit's layout measure text with Pango, as the renderer sets it,
// so a label sized by its text fits what is drawn and a text view scrolls
// over all of its text, and lets a tap find the character of a text view
// under it. Safe to call more than once.
void installTextMeasurement();

struct CGSize;
class UIFont;
// What that measurement gives for text set in font, wrapped to width over at
// most lines (see measureText). Main loop only.
CGSize measureTextWithPango(const std::string& text, const UIFont& font, double width, int lines);

struct CGPoint;
class UITextView;
// The character of view's text under point (in the view's coordinates), as
// the renderer sets the text. Main loop only.
std::optional<std::size_t> characterWithPango(const UITextView& view, const CGPoint& point);
// The height of view's text set in its width, as the renderer sets it; none
// when no width is left for it. Main loop only.
std::optional<double> textViewHeightWithPango(const UITextView& view);
