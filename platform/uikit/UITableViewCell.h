#pragma once

#include <memory>
#include <string>

#include "uikit/UIImageView.h"
#include "uikit/UILabel.h"
#include "uikit/UIView.h"

enum class UITableViewCellStyle { defaultStyle, value1, value2, subtitle };
enum class UITableViewCellAccessoryType { none, disclosureIndicator, detailDisclosureButton, checkmark };
enum class UITableViewCellSelectionStyle { none, blue, gray, defaultStyle };
enum class UITableViewCellSeparatorStyle { none, singleLine };

// One row of a table; reused by its identifier.
class UITableViewCell : public UIView {
public:
    using super = UIView;
    UITableViewCell() : UITableViewCell(UITableViewCellStyle::defaultStyle, "") {}
    UITableViewCell(UITableViewCellStyle style, std::string reuseIdentifier);

    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    void setReuseIdentifier(std::string identifier) { reuseIdentifier_ = std::move(identifier); }
    const std::shared_ptr<UIView>& contentView() const { return contentView_; }
    // The built-in labels and image, made on first use.
    const std::shared_ptr<UILabel>& textLabel();
    const std::shared_ptr<UILabel>& detailTextLabel();
    const std::shared_ptr<UIImageView>& imageView();

    UITableViewCellAccessoryType accessoryType = UITableViewCellAccessoryType::none;
    std::shared_ptr<UIView> accessoryView;
    UITableViewCellSelectionStyle selectionStyle = UITableViewCellSelectionStyle::defaultStyle;
    std::shared_ptr<UIView> selectedBackgroundView;
    // Where the hairline under the row starts and ends; a right inset past the
    // width hides it.
    UIEdgeInsets separatorInset{0, 16, 0, 0};

    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected, bool animated = false);
    // Called before the table hands the cell out again.
    virtual void prepareForReuse() {}
    // The height the content asks for at width: the tallest view of the content
    // view with its spacing to the top and bottom edges it is pinned to (a
    // fixed height, else its content's height at its width). 44 when nothing asks.
    double systemLayoutHeight(double width);

    void layoutSubviews() override;
    void describe(DumpFields& fields) const override;

private:
    UITableViewCellStyle style_;
    std::string reuseIdentifier_;
    std::shared_ptr<UIView> contentView_;
    std::shared_ptr<UILabel> textLabel_;
    std::shared_ptr<UILabel> detailTextLabel_;
    std::shared_ptr<UIImageView> imageView_;
    bool selected_ = false;
};
