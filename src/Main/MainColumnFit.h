#pragma once

#include <memory>

class Connections;
class NSLayoutConstraint;
class UIView;

// Fits the home screen's column (status, clock, swipe control, location and
// social rows, banner) into a screen shorter than the layout file's: the gaps
// and the swipe control give up height together, in proportion, down to their
// least, so the rows never slide under the banner or the tab bar. A screen
// tall enough gets the layout file's sizes back.
//
// The column's constraints reach it as outlets of the screen, connected in the
// layout file; their sizes there are the roomy sizes.
class MainColumnFit {
public:
    // Offers the column's constraints as outlets of the screen.
    void declareConnections(Connections& c);
    // Takes the connected constraints' constants as the layout file's sizes;
    // once the layout file is loaded, before the first apply.
    void loaded();
    // Sets the column's constraints for root's safe area; nothing before loaded().
    void apply(const UIView& root) const;

private:
    // A constraint that gives way, its size in the layout file and its least.
    struct Give {
        std::weak_ptr<NSLayoutConstraint> constraint;
        double roomy = 0;
        double least = 0;
    };
    static constexpr int downCount = 6, acrossCount = 5, fixedCount = 6;

    void give(const Give& g, double share) const;

    // Down the column: gaps and the swipe control.
    Give down_[downCount];
    // Across the banner: its picture and the gaps beside it.
    Give across_[acrossCount];
    // What the column takes besides the gaps that give: status, clock,
    // control, rows and banner.
    std::weak_ptr<NSLayoutConstraint> fixed_[fixedCount];
    double fixedHeight_ = 0;
    bool loaded_ = false;
};
