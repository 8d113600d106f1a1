#pragma once

#include <memory>
#include <optional>

#include "Settings/SettingsCellModel.h"
#include "Settings/SettingsMainCellProtocol.h"
#include "rx/Disposable.h"
#include "uikit/NSLayoutConstraint.h"
#include "uikit/UIImageView.h"
#include "uikit/UITableViewCell.h"

// The base of the settings cells: no selection highlight and a clear
// background, so the screen's colour shows through. Subclasses keep the
// assigned row and fill their views from it.
class SettingsMainCell : public UITableViewCell, public SettingsMainCellProtocol {
public:
    using super = UITableViewCell;
    SettingsMainCell();

    rx::DisposeBag disposeBag;

    std::shared_ptr<const SettingsModelProtocol> model() const override { return model_; }
    void setModel(std::shared_ptr<const SettingsModelProtocol> model) override;

protected:
    // The assigned row, when it is a row the page builders make.
    const SettingsCellModel* row() const { return dynamic_cast<const SettingsCellModel*>(model_.get()); }
    // Fills the cell from the assigned row; runs on every assignment.
    virtual void setUp() {}
    // Runs the row's action (switch cells).
    void runAction() const;

    static bool rightToLeft();
    // An image shows 24 points wide with 16 before it; without one the column collapses.
    // A shape is drawn in the image view's tint colour, a picture as it is.
    static void applyIcon(const std::weak_ptr<UIImageView>& imageView, const std::weak_ptr<NSLayoutConstraint>& width,
                          const std::weak_ptr<NSLayoutConstraint>& space, const std::optional<UIImage>& image, bool shape = true);
    // Chevrons point the other way in right-to-left: the image itself is drawn mirrored.
    static void mirrorChevron(const std::weak_ptr<UIImageView>& chevron);

private:
    std::shared_ptr<const SettingsModelProtocol> model_;
};
