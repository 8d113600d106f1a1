#pragma once

#include "Settings/SettingsMainCell.h"
#include "uikit/UILabel.h"

// A radio choice: a mark, an optional colour sample and a title.
class SettingsRadioCell : public SettingsMainCell {
public:
    using super = SettingsMainCell;
    std::weak_ptr<NSLayoutConstraint> leftSpaceConst;
    std::weak_ptr<UILabel> nameLabel;
    std::weak_ptr<UIImageView> colorImageView;
    std::weak_ptr<UIImageView> radioImageView;
    std::weak_ptr<NSLayoutConstraint> imageConst;

protected:
    void setUp() override;
    void declareConnections(Connections& c) override;
};
