#pragma once

#include "App/BlueButton.h"
#include "Settings/SettingsMainCell.h"

// The sign-in button of the main page; its tap goes to the settings screen.
class AuthButtonCell : public SettingsMainCell {
public:
    using super = SettingsMainCell;
    std::weak_ptr<BlueButton> regButton;

    void awakeFromNib() override;

protected:
    void declareConnections(Connections& c) override;
};
