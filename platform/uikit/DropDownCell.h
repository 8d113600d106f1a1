#pragma once

#include <memory>

#include "uikit/UILabel.h"
#include "uikit/UITableViewCell.h"

// A row of a drop-down list. A cell layout file may place optionLabel; a
// cell without one shows the option in its built-in text label.
class DropDownCell : public UITableViewCell {
public:
    using super = UITableViewCell;
    using UITableViewCell::UITableViewCell;

    std::weak_ptr<UILabel> optionLabel;

    // The label the list writes the option into.
    std::shared_ptr<UILabel> label() {
        if (auto label = optionLabel.lock()) return label;
        return textLabel();
    }

protected:
    void declareConnections(Connections& c) override {
        UITableViewCell::declareConnections(c);
        c.outlet("optionLabel", optionLabel);
    }
};
