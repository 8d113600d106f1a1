#include "Settings/SettingsMainCell.h"

#include "Storage/UserDefaultsHelper.h"

SettingsMainCell::SettingsMainCell() {
    selectionStyle = UITableViewCellSelectionStyle::none;
    setBackgroundColor(UIColor::clear());
    contentView()->setBackgroundColor(UIColor::clear());
    // A collapsed row shows nothing of its content.
    setClipsToBounds(true);
}

void SettingsMainCell::setModel(std::shared_ptr<const SettingsModelProtocol> model) {
    model_ = std::move(model);
    setUp();
}

void SettingsMainCell::runAction() const {
    auto r = row();
    if (!r || !r->action) return;
    // The action may redraw the page, which hands this cell another row and
    // frees this one: it runs from a copy.
    auto action = r->action;
    action();
}

bool SettingsMainCell::rightToLeft() { return UserDefaultsHelper::shared().appLanguage() == "fa"; }

void SettingsMainCell::applyIcon(const std::weak_ptr<UIImageView>& imageView, const std::weak_ptr<NSLayoutConstraint>& width,
                                 const std::weak_ptr<NSLayoutConstraint>& space, const std::optional<UIImage>& image, bool shape) {
    if (auto view = imageView.lock()) {
        // Icons are shapes in the cell's text colour, so they follow the theme.
        view->image = image && shape ? std::optional(image->withRenderingMode(UIImage::RenderingMode::alwaysTemplate)) : image;
        view->invalidateIntrinsicContentSize();
    }
    if (auto constraint = width.lock()) constraint->setConstant(image ? 24 : 0);
    if (auto constraint = space.lock()) constraint->setConstant(image ? 16 : 0);
}

void SettingsMainCell::mirrorChevron(const std::weak_ptr<UIImageView>& chevron) {
    auto view = chevron.lock();
    if (view && view->image && !view->image->isFlipped()) view->image = view->image->withHorizontallyFlippedOrientation();
}
