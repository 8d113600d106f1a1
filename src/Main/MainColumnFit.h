#pragma once

class UIView;

// Fits the home screen's column (status, clock, swipe control, location and
// social rows, banner) into a screen shorter than the layout file's: the gaps
// and the swipe control give up height together, in proportion, down to their
// least, so the rows never slide under the banner or the tab bar. A screen
// tall enough gets the layout file's sizes back.
class MainColumnFit {
public:
    // Sets the column's constraints (found by their identifiers) for root's safe area.
    static void apply(UIView& root);
};
