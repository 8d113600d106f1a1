/*
 * A covering view that holds a clipped container with a table inside. The view is the table's own
 * data source and delegate. Setting options or a row height reloads the table. The first reload
 * joins the views and wires the table, and any reload registers the cell again when cellNib has
 * changed. show fills the host screen's safe area, sizes the container below the anchor, and adds
 * itself to the host. Choosing a row, or a touch ending on this view, removes it and then runs
 * selectionAction or cancelAction.
 */
#include "uikit/DropDown.h"

#include <algorithm>

#include "uikit/DropDownCell.h"

// A single static shared by every list. Changes reach lists built later, or any list that calls
// applyAppearance again.
DropDown::Appearance& DropDown::appearance() {
    static Appearance shared;
    return shared;
}

DropDown::DropDown() : list_(std::make_shared<UIView>()), table_(std::make_shared<UITableView>()) {
    setBackgroundColor(UIColor::clear());
    list_->setClipsToBounds(true);
    applyAppearance();
    table_->setBackgroundColor(UIColor::clear());
    table_->accessibilityIdentifier = "dropDownList";
}

// Overwrites the list's own corner radius, colours and row height with the shared ones. It does
// not reload.
void DropDown::applyAppearance() {
    const auto& look = appearance();
    list_->layer().cornerRadius = look.cornerRadius;
    list_->setBackgroundColor(look.backgroundColor);
    selectionBackgroundColor = look.selectionBackgroundColor;
    table_->rowHeight = look.rowHeight;
}

void DropDown::setRowHeight(double height) {
    table_->rowHeight = height;
    reloadAllComponents();
}

void DropDown::setCornerRadius(double radius) { list_->layer().cornerRadius = radius; }

void DropDown::setListBackgroundColor(const UIColor& color) { list_->setBackgroundColor(color); }

void DropDown::setDataSource(std::vector<std::string> options) {
    options_ = std::move(options);
    reloadAllComponents();
}

// Views and the table's weak data source and delegate need this list owned by
// a shared pointer, so they are put together on first use.
void DropDown::connectTable() {
    // Makes every reload after the first one skip the wiring.
    if (connected_) return;
    list_->addSubview(table_);
    addSubview(list_);
    auto self = std::static_pointer_cast<DropDown>(shared_from_this());
    table_->dataSource = std::static_pointer_cast<UITableViewDataSource>(self);
    table_->setDelegate(std::static_pointer_cast<UITableViewDelegate>(self));
    connected_ = true;
}

void DropDown::reloadAllComponents() {
    connectTable();
    // Registration happens only when cellNib differs from the last one registered. When both are
    // empty, nothing is registered here.
    if (registeredNib_ != cellNib) {
        if (cellNib)
            table_->registerNib(*cellNib, cellIdentifier);
        else
            table_->registerClass<DropDownCell>(cellIdentifier);
        registeredNib_ = cellNib;
    }
    table_->reloadData();
}

std::shared_ptr<UITableViewCell> DropDown::cellForRow(UITableView& table, const IndexPath& indexPath) {
    auto cell = table.dequeueReusableCell(cellIdentifier, indexPath);
    if (!cell) cell = std::make_shared<DropDownCell>();
    const int index = indexPath.row;
    // at throws for a row past the options.
    const std::string& option = options_.at(static_cast<std::size_t>(index));
    // A cell from a nib that is not a DropDownCell gets no label styling, but it still gets the
    // background and the custom call-back. That call-back runs last, so it can override both.
    if (auto row = std::dynamic_pointer_cast<DropDownCell>(cell)) {
        auto label = row->label();
        label->setText(option);
        label->font = textFont;
        label->textColor = table.indexPathForSelectedRow() == indexPath ? selectedTextColor : textColor;
    }
    cell->selectionStyle = UITableViewCellSelectionStyle::none;
    cell->setBackgroundColor(table.indexPathForSelectedRow() == indexPath ? selectionBackgroundColor : UIColor::clear());
    if (customCellConfiguration) customCellConfiguration(index, option, *cell);
    return cell;
}

void DropDown::didSelectRow(UITableView&, const IndexPath& indexPath) {
    const int index = indexPath.row;
    if (index < 0 || index >= static_cast<int>(options_.size())) return;
    // The call-back may change the options: it gets its own copy.
    const std::string option = options_[static_cast<std::size_t>(index)];
    // The list is already removed when selectionAction runs.
    hide();
    if (selectionAction) selectionAction(index, option);
}

// The list lies over the screen that holds its anchor, so it leaves with that
// screen and takes its layout direction.
void DropDown::show() {
    auto anchor = anchorView.lock();
    if (!anchor || !anchor->window()) return;
    auto host = anchor;
    while (!host->viewController() && host->superview()) host = host->superview();
    reloadAllComponents();
    // Laying the host out first makes the anchor's frame current before it is converted.
    host->layoutIfNeeded();
    // Taps anywhere in the screen's safe area outside the list close it.
    const CGRect area = host->safeAreaRect();
    setFrame(area);
    // The anchor's bottom-left corner, in host coordinates.
    const CGPoint below = anchor->convert(CGPoint{0, anchor->bounds().height()}, host.get());
    const double room = area.maxY() - below.y;
    // Example: 5 rows of 44 want 220, and with 150 left the list is 150 tall. A negative room
    // gives 0.
    const double height = std::max(0.0, std::min(table_->rowHeight * static_cast<double>(options_.size()), room));
    // This view's frame starts at the safe area's corner, so host points are shifted by it: a safe
    // area at y 47 and below.y 200 put the list at y 153.
    list_->setFrame(CGRect(below.x - area.minX(), below.y - area.minY(), anchor->bounds().width(), height));
    table_->setFrame(CGRect(0, 0, anchor->bounds().width(), height));
    list_->layer().shadowColor = shadowColor ? std::optional<CGColor>(shadowColor->cgColor()) : std::nullopt;
    list_->layer().shadowOpacity = shadowOpacity;
    host->addSubview(std::static_pointer_cast<UIView>(shared_from_this()));
}

void DropDown::hide() {
    // Does nothing when the list is not shown.
    if (isShown()) removeFromSuperview();
}

void DropDown::touchesEnded(const UITouchSet&, const UIEvent&) {
    hide();
    if (cancelAction) cancelAction();
}
