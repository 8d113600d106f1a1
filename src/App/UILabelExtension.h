#pragma once

#include "uikit/UILabel.h"

// Re-styles the label's whole text with the line spacing and line height
// multiple, keeping its alignment and font. A label without text is left alone.
void setLineSpacing(UILabel& label, double lineSpacing, double lineHeightMultiple);
