#include "Main/MainColumnFit.h"

#include <algorithm>
#include <iterator>

#include "uikit/NSLayoutConstraint.h"
#include "uikit/NSObject.h"
#include "uikit/UIView.h"

namespace {
// A constraint's outlet name (its id in the layout file) and its least size.
struct Least {
    const char* outlet;
    double least;
};
// The swipe control draws with room above and below its track, so the gaps
// around it may close entirely.
constexpr Least downLeasts[] = {
    {"mainStatusTop", 8},      {"mainTimeTitleTop", 4}, {"mainControlTop", 0},
    {"mainControlHeight", 110}, {"mainBottomTop", 4},   {"mainBannerBottom", 8},
};
// Across, the banner's picture and the gaps beside it give way to its texts
// on a screen narrower than a phone.
constexpr Least acrossLeasts[] = {
    {"mainBannerImageLeading", 10}, {"mainBannerImageWidth", 40}, {"mainBannerImageHeight", 40},
    {"mainBannerTitleLeading", 8},  {"mainBannerInfoLeading", 8},
};
// The heights and gap that stay.
constexpr const char* fixedOutlets[] = {
    "mainStatusHeight", "mainTimeTitleHeight", "mainTimeValueTop", "mainTimeValueHeight", "mainBottomHeight", "mainBannerHeight",
};
constexpr double phoneWidth = 393, leastWidth = 320;
// The gap between rows and banner, which no constraint holds.
constexpr double rowsToBanner = 16, leastRowsToBanner = 8;

double constantOf(const std::weak_ptr<NSLayoutConstraint>& weak) {
    auto constraint = weak.lock();
    return constraint ? constraint->constant() : 0;
}
}  // namespace

void MainColumnFit::declareConnections(Connections& c) {
    static_assert(std::size(downLeasts) == downCount && std::size(acrossLeasts) == acrossCount && std::size(fixedOutlets) == fixedCount);
    for (int i = 0; i < downCount; ++i) c.outlet(downLeasts[i].outlet, down_[i].constraint);
    for (int i = 0; i < acrossCount; ++i) c.outlet(acrossLeasts[i].outlet, across_[i].constraint);
    for (int i = 0; i < fixedCount; ++i) c.outlet(fixedOutlets[i], fixed_[i]);
}

void MainColumnFit::loaded() {
    for (int i = 0; i < downCount; ++i) down_[i] = {down_[i].constraint, constantOf(down_[i].constraint), downLeasts[i].least};
    for (int i = 0; i < acrossCount; ++i) across_[i] = {across_[i].constraint, constantOf(across_[i].constraint), acrossLeasts[i].least};
    fixedHeight_ = 0;
    for (const auto& f : fixed_) fixedHeight_ += constantOf(f);
    loaded_ = true;
}

void MainColumnFit::apply(const UIView& root) const {
    if (!loaded_) return;
    double roomy = fixedHeight_ + rowsToBanner, give = rowsToBanner - leastRowsToBanner;
    for (const auto& g : down_) {
        roomy += g.roomy;
        give += g.roomy - g.least;
    }
    const UIEdgeInsets insets = root.safeAreaInsets();
    const double available = root.bounds().height() - insets.top - insets.bottom;
    const double share = available <= 0 ? 0 : std::clamp((roomy - available) / give, 0.0, 1.0);
    for (const auto& g : down_) this->give(g, share);
    const double width = root.bounds().width();
    const double across = width <= 0 ? 0 : std::clamp((phoneWidth - width) / (phoneWidth - leastWidth), 0.0, 1.0);
    for (const auto& g : across_) this->give(g, across);
}

void MainColumnFit::give(const Give& g, double share) const {
    auto constraint = g.constraint.lock();
    if (!constraint) return;
    const double constant = g.roomy - share * (g.roomy - g.least);
    if (constraint->constant() != constant) constraint->setConstant(constant);
}
