#pragma once

#include <memory>

#include "uikit/DropDownCell.h"
#include "uikit/UIImageView.h"

// A row of the support ticket's topic list; the form colours it and shows
// its check mark on the chosen topic.
class ThemeQuestionCell : public DropDownCell {
public:
    using super = DropDownCell;
    using DropDownCell::DropDownCell;

    std::weak_ptr<UIView> viewForColor;
    std::weak_ptr<UIImageView> chevronImageView;

protected:
    void declareConnections(Connections& c) override {
        DropDownCell::declareConnections(c);
        c.outlet("viewForColor", viewForColor);
        c.outlet("chevronImageView", chevronImageView);
    }
};
