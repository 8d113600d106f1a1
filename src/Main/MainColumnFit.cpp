#include "Main/MainColumnFit.h"

#include <algorithm>
#include <memory>

#include "uikit/NSLayoutConstraint.h"
#include "uikit/UIView.h"

namespace {
// A constraint of the column with its size in the layout file and its least.
struct Give {
    const char* identifier;
    double roomy;
    double least;
};
// The swipe control draws with room above and below its track, so the gaps
// around it may close entirely.
constexpr Give gives[] = {
    {"mainStatusTop", 24, 8},  {"mainTimeTitleTop", 12, 4}, {"mainControlTop", 24, 0},
    {"mainControlHeight", 162, 110}, {"mainBottomTop", 32, 4}, {"mainBannerBottom", 16, 8},
};
// Across, the banner's picture and the gaps beside it give way to its texts
// on a screen narrower than a phone.
constexpr Give acrossGives[] = {
    {"mainBannerImageLeading", 14, 10}, {"mainBannerImageWidth", 56, 40}, {"mainBannerImageHeight", 56, 40},
    {"mainBannerTitleLeading", 14, 8},  {"mainBannerInfoLeading", 14, 8},
};
constexpr double phoneWidth = 393, leastWidth = 320;
// What the column takes in the layout file besides the gaps above: status,
// clock, control, rows and banner, and the least gap between rows and banner.
constexpr double fixedHeight = 30 + 20 + 4 + 40 + 152 + 92;
constexpr double rowsToBanner = 16, leastRowsToBanner = 8;

void give(UIView& root, const Give& g, double share);

std::shared_ptr<NSLayoutConstraint> find(const UIView& view, const char* identifier) {
    for (const auto& constraint : view.constraints())
        if (constraint->identifier == identifier) return constraint;
    for (const auto& child : view.subviews())
        if (auto found = find(*child, identifier)) return found;
    return nullptr;
}
}  // namespace

void MainColumnFit::apply(UIView& root) {
    double roomy = fixedHeight + rowsToBanner, give = rowsToBanner - leastRowsToBanner;
    for (const auto& g : gives) {
        roomy += g.roomy;
        give += g.roomy - g.least;
    }
    const UIEdgeInsets insets = root.safeAreaInsets();
    const double available = root.bounds().height() - insets.top - insets.bottom;
    const double share = available <= 0 ? 0 : std::clamp((roomy - available) / give, 0.0, 1.0);
    for (const auto& g : gives) ::give(root, g, share);
    const double width = root.bounds().width();
    const double across = width <= 0 ? 0 : std::clamp((phoneWidth - width) / (phoneWidth - leastWidth), 0.0, 1.0);
    for (const auto& g : acrossGives) ::give(root, g, across);
}

namespace {
void give(UIView& root, const Give& g, double share) {
    auto constraint = find(root, g.identifier);
    if (!constraint) return;
    const double constant = g.roomy - share * (g.roomy - g.least);
    if (constraint->constant() != constant) constraint->setConstant(constant);
}
}  // namespace
