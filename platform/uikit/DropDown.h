#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "uikit/UIColor.h"
#include "uikit/UIFont.h"
#include "uikit/UITableView.h"

class DropDownCell;

// A list of options that drops below an anchor view, over the anchor's screen: one row
// per option, each a DropDownCell (from a cell layout file when one is named),
// a call-back that styles each row as it is shown, and one that hears the
// choice. Choosing a row or tapping outside the list closes it.
class DropDown : public UIView, public UITableViewDataSource, public UITableViewDelegate {
public:
    using super = UIView;
    using CellConfiguration = std::function<void(int index, const std::string& option, UITableViewCell& cell)>;
    using SelectionAction = std::function<void(int index, const std::string& option)>;

    // What every list of the process starts with (and takes again with applyAppearance).
    struct Appearance {
        double rowHeight = 44;
        UIColor backgroundColor = UIColor::white();
        UIColor selectionBackgroundColor = UIColor(RGBA{0.8, 0.8, 0.8, 1});
        double cornerRadius = 2;
    };
    static Appearance& appearance();

    // Made with std::make_shared; the list is built with the appearance in force.
    DropDown();
    void applyAppearance();

    std::weak_ptr<UIView> anchorView;
    // The layout file of the rows' cell; none: a plain DropDownCell.
    std::optional<std::string> cellNib;
    CellConfiguration customCellConfiguration;
    SelectionAction selectionAction;
    std::function<void()> cancelAction;

    UIColor textColor = UIColor::black();
    UIColor selectedTextColor = UIColor::black();
    UIFont textFont = UIFont::systemFont(15);
    std::optional<UIColor> shadowColor;
    double shadowOpacity = 0;
    double rowHeight() const { return table_->rowHeight; }
    void setRowHeight(double height);
    void setCornerRadius(double radius);
    void setListBackgroundColor(const UIColor& color);
    UIColor selectionBackgroundColor;  // of the row the table holds selected

    const std::vector<std::string>& dataSource() const { return options_; }
    // Sets the options and shows them at once when the list is open.
    void setDataSource(std::vector<std::string> options);
    void reloadAllComponents();

    // Opens the list under its anchor, as wide as the anchor, as tall as its
    // rows or the room left in the screen's safe area. Nothing without
    // an anchor in a window.
    void show();
    void hide();
    bool isShown() const { return superview() != nullptr; }

    // The rounded container of the rows, and the rows.
    const std::shared_ptr<UIView>& listView() const { return list_; }
    const std::shared_ptr<UITableView>& tableView() const { return table_; }

    int numberOfRows(UITableView&, int) override { return static_cast<int>(options_.size()); }
    std::shared_ptr<UITableViewCell> cellForRow(UITableView& table, const IndexPath& indexPath) override;
    void didSelectRow(UITableView& table, const IndexPath& indexPath) override;

    // A finger that lifts outside the list closes it.
    void touchesBegan(const UITouchSet&, const UIEvent&) override {}
    void touchesMoved(const UITouchSet&, const UIEvent&) override {}
    void touchesEnded(const UITouchSet& touches, const UIEvent& event) override;
    void touchesCancelled(const UITouchSet&, const UIEvent&) override {}

private:
    static constexpr const char* cellIdentifier = "DropDownCell";
    void connectTable();

    std::vector<std::string> options_;
    std::shared_ptr<UIView> list_;
    std::shared_ptr<UITableView> table_;
    std::optional<std::string> registeredNib_;
    bool connected_ = false;
};
