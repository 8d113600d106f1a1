#pragma once

#include <string>

// Makes the toolkit's layout measure text with Pango, as the renderer sets it,
// so a label sized by its text fits what is drawn. Safe to call more than once.
void installTextMeasurement();

struct CGSize;
class UIFont;
// What that measurement gives for text set in font, wrapped to width over at
// most lines (see measureText). Main loop only.
CGSize measureTextWithPango(const std::string& text, const UIFont& font, double width, int lines);
