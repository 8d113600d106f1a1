/*
 * Declares an icon, title, subtitle and chevron row whose views and two constraints, leftSpace and
 * imageWidth, are outlets connected by name from its layout file.
 */
#pragma once

#include "Settings/SettingsMainCell.h"
#include "uikit/UILabel.h"

// An icon, a title, a subtitle and a chevron.
class SettingsWithSubtitileCell : public SettingsMainCell {
public:
    using super = SettingsMainCell;
    std::weak_ptr<UIImageView> shevron;
    std::weak_ptr<UILabel> mainTextLabel;
    std::weak_ptr<UILabel> subTextLabel;
    std::weak_ptr<UIImageView> iconImageView;
    std::weak_ptr<NSLayoutConstraint> leftSpace;
    std::weak_ptr<NSLayoutConstraint> imageWidth;

protected:
    void setUp() override;
    void declareConnections(Connections& c) override;
};
