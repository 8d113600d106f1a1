/*
 * Declares the chevron row cell. Its outlets are weak references that declareConnections binds by
 * name and setUp reads.
 */
#pragma once

#include "Settings/SettingsMainCell.h"
#include "uikit/UILabel.h"

// An icon, a title and a chevron.
class SettingsSimpleCell : public SettingsMainCell {
public:
    using super = SettingsMainCell;
    std::weak_ptr<UIImageView> shevron;
    std::weak_ptr<UILabel> mainTextLabel;
    std::weak_ptr<UIImageView> iconImageView;
    // These two constraints are passed to applyIcon along with the row's icon.
    std::weak_ptr<NSLayoutConstraint> imageWidth;
    std::weak_ptr<NSLayoutConstraint> leftSpace;

protected:
    void setUp() override;
    void declareConnections(Connections& c) override;
};
