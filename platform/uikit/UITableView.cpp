/*
 * Builds and lays out a table's rows. reloadData asks the data source for every section's header
 * and cells, sizes each through the delegate or the cell's own layout, and stacks them with
 * placeRows, which also returns the content height. Rows live in sections_ with a cached frame
 * that selection, hit testing and scrolling read. reloadRows swaps single cells in place, and
 * layoutSubviews refits everything to a changed width. Cells taken out go back to the reuse pool,
 * so dequeueReusableCell can hand them out again.
 */
#include "uikit/UITableView.h"

#include <algorithm>


// The weak copy serves the table's own delegate calls, while the scroll view's delegate field gets
// the same object for the base class.
void UITableView::setDelegate(const std::shared_ptr<UITableViewDelegate>& d) {
    delegate_ = d;
    UIScrollView::delegate = d;
}

void UITableView::registerCell(const std::string& identifier, CellFactory factory) { cells_.registerFactory(identifier, std::move(factory)); }

void UITableView::registerNib(const std::string& nibName, const std::string& identifier) { cells_.registerNib(nibName, identifier); }

std::shared_ptr<UITableViewCell> UITableView::dequeueReusableCell(const std::string& identifier) {
    return cells_.dequeue(identifier);
}

// Every current cell is detached, deselected and recycled before the data source is asked, so
// cells it dequeues during this reload can be the ones just removed.
void UITableView::reloadData() {
    for (auto& section : sections_) {
        if (section.header) section.header->removeFromSuperview();
        for (auto& row : section.rows) {
            row.cell->removeFromSuperview();
            row.cell->setSelected(false);
            cells_.recycle(row.cell);
        }
    }
    sections_.clear();
    selected_.reset();
    auto source = dataSource.lock();
    auto d = delegate();
    if (tableHeaderView && !tableHeaderView->superview()) addSubview(tableHeaderView);
    if (source) {
        int count = source->numberOfSections(*this);
        for (int s = 0; s < count; ++s) {
            Section section;
            // With no delegate, or a negative height from it, the header falls back to
            // sectionHeaderHeight.
            double headerHeight = d ? d->heightForHeader(*this, s) : -1;
            if (headerHeight < 0) headerHeight = sectionHeaderHeight;
            section.header = d ? d->viewForHeader(*this, s) : nullptr;
            if (!section.header) {
                if (auto title = source->titleForHeader(*this, s)) {
                    auto label = std::make_shared<UILabel>();
                    label->setText(*title);
                    section.header = label;
                    // Only when no positive height was asked for: with sectionHeaderHeight 0, a
                    // header made from a title is 28 tall, while a positive delegate or table
                    // value is kept.
                    if (headerHeight <= 0) headerHeight = 28;
                }
            }
            section.headerHeight = std::max(0.0, headerHeight);
            if (section.header) addSubview(section.header);
            int rows = source->numberOfRows(*this, s);
            for (int r = 0; r < rows; ++r) {
                IndexPath path{s, r};
                auto [cell, height] = makeRow(*source, path);
                // The origin is provisional; placeRows below sets every row's y once all sections
                // are built.
                cell->setFrame(CGRect(0, 0, bounds().size.width, height));
                addSubview(cell);
                if (d) d->willDisplay(*this, *cell, path);
                // The cached frame keeps the row's height, which placeRows reuses when it stacks
                // the rows.
                section.rows.push_back(Row{cell, cell->frame()});
            }
            sections_.push_back(std::move(section));
        }
    }
    if (tableFooterView && !tableFooterView->superview()) addSubview(tableFooterView);
    contentSize = CGSize{bounds().size.width, placeRows()};
    // Records the width the heights were asked at, so layoutSubviews asks again only when the
    // width later changes.
    measuredWidth_ = bounds().size.width;
    setNeedsLayout();
}

// A null cell from the data source is replaced by a plain UITableViewCell, so every row has a cell
// to lay out.
std::pair<std::shared_ptr<UITableViewCell>, double> UITableView::makeRow(UITableViewDataSource& source, const IndexPath& path) {
    auto cell = source.cellForRow(*this, path);
    if (!cell) cell = std::make_shared<UITableViewCell>();
    const double height = heightOf(*cell, path);
    return {cell, height};
}

double UITableView::heightOf(UITableViewCell& cell, const IndexPath& path) {
    auto d = delegate();
    double height = d ? d->heightForRow(*this, path) : -1;
    // Any negative value other than automaticDimension (-2), such as the delegate's default -1,
    // means rowHeight; rowHeight may itself be automaticDimension and then goes on to the cell's
    // systemLayoutHeight at the table's width.
    if (height != automaticDimension && height < 0) height = rowHeight;
    if (height == automaticDimension) height = cell.systemLayoutHeight(bounds().size.width);
    return height;
}

// Stacks from the bottom of tableHeaderView: a 50-tall header, a 28-tall section header and two 44
// rows put the rows at y 78 and 122 and return 166 with no footer. Widths are reset to the
// table's; heights are kept.
double UITableView::placeRows() {
    const double width = bounds().size.width;
    double y = tableHeaderView ? tableHeaderView->frame().size.height : 0;
    for (auto& section : sections_) {
        if (section.header) section.header->setFrame(CGRect(0, y, width, section.headerHeight));
        y += section.headerHeight;
        for (auto& row : section.rows) {
            row.frame = CGRect(0, y, width, row.frame.size.height);
            row.cell->setFrame(row.frame);
            y += row.frame.size.height;
        }
    }
    if (tableFooterView) {
        tableFooterView->setFrame(CGRect(0, y, width, tableFooterView->frame().size.height));
        y += tableFooterView->frame().size.height;
    }
    return y;
}

void UITableView::reloadRows(const std::vector<IndexPath>& indexPaths, UITableViewRowAnimation animation) {
    auto source = dataSource.lock();
    if (!source) return;
    auto d = delegate();
    bool changed = false;
    for (const auto& path : indexPaths) {
        // Out-of-range paths are skipped; numberOfRows gives 0 for an unknown section, so the
        // indexing below stays in bounds.
        if (path.row < 0 || path.row >= numberOfRows(path.section)) continue;
        auto& row = sections_[size_t(path.section)].rows[size_t(path.row)];
        auto [cell, height] = makeRow(*source, path);
        // The same cell object returned again is kept; a different one takes the old cell's
        // position and carries over the selection mark.
        if (cell != row.cell) {
            row.cell->removeFromSuperview();
            row.cell->setSelected(false);
            cells_.recycle(row.cell);
            cell->setFrame(CGRect(row.frame.origin, CGSize{bounds().size.width, row.frame.size.height}));
            addSubview(cell);
            if (d) d->willDisplay(*this, *cell, path);
            row.cell = cell;
            if (selected_ == path) cell->setSelected(true);
        }
        // The height changes even for a kept cell; positions come only from placeRows below.
        row.frame.size.height = height;
        changed = true;
    }
    if (!changed) return;
    auto place = [this] { contentSize.height = placeRows(); };
    // Only the restacking of rows and the content height runs inside the 0.3 s animation.
    if (animation == UITableViewRowAnimation::none) place();
    else UIView::animate(0.3, place);
    setNeedsLayout();
}

void UITableView::layoutSubviews() {
    UIScrollView::layoutSubviews();
    // Rows, headers and footers span the table's width, whatever it becomes.
    const double width = bounds().size.width;
    auto span = [width](UIView& view) {
        auto f = view.frame();
        if (f.size.width != width) view.setFrame(CGRect(0, f.origin.y, width, f.size.height));
    };
    if (tableHeaderView) span(*tableHeaderView);
    if (tableFooterView) span(*tableFooterView);
    for (auto& section : sections_) {
        if (section.header) span(*section.header);
        for (auto& row : section.rows) {
            span(*row.cell);
            // The cached frame follows the cell, so indexPathForRow and rectForRow see the new
            // width.
            row.frame = row.cell->frame();
        }
    }
    contentSize.width = width;
    // Rows sized by their content are asked again at a new width, where
    // their text wraps into more or fewer lines.
    if (width != measuredWidth_ && !sections_.empty()) {
        measuredWidth_ = width;
        for (size_t s = 0; s < sections_.size(); ++s)
            for (size_t r = 0; r < sections_[s].rows.size(); ++r) {
                auto& row = sections_[s].rows[r];
                // Every row's height is asked again through heightOf, so delegate heights and
                // content-sized rows both follow the new width.
                row.frame.size.height = heightOf(*row.cell, IndexPath{int(s), int(r)});
            }
        contentSize.height = placeRows();
    }
}

// Returns 0 for any section outside sections_, which lets callers check a path by its row alone.
int UITableView::numberOfRows(int section) const {
    if (section < 0 || section >= int(sections_.size())) return 0;
    return int(sections_[size_t(section)].rows.size());
}

std::shared_ptr<UITableViewCell> UITableView::cellForRow(const IndexPath& p) const {
    if (p.row < 0 || p.row >= numberOfRows(p.section)) return nullptr;
    return sections_[size_t(p.section)].rows[size_t(p.row)].cell;
}

std::shared_ptr<UIView> UITableView::headerView(int section) const {
    if (section < 0 || section >= int(sections_.size())) return nullptr;
    return sections_[size_t(section)].header;
}

CGRect UITableView::rectForRow(const IndexPath& p) const {
    if (p.row < 0 || p.row >= numberOfRows(p.section)) return CGRect();
    return sections_[size_t(p.section)].rows[size_t(p.row)].frame;
}

// Single selection: the old cell is cleared first, and a path with no cell leaves nothing selected
// rather than being recorded.
void UITableView::selectRow(const std::optional<IndexPath>& p, bool animated) {
    if (selected_)
        if (auto cell = cellForRow(*selected_)) cell->setSelected(false, animated);
    selected_.reset();
    if (!p) return;
    if (auto cell = cellForRow(*p)) {
        cell->setSelected(true, animated);
        selected_ = p;
    }
}

void UITableView::deselectRow(const IndexPath& p, bool animated) {
    if (auto cell = cellForRow(p)) cell->setSelected(false, animated);
    if (selected_ == p) selected_.reset();
}

// The selection changes before the delegate hears anything; didDeselectRow for the previous row
// comes first and only when it differs, so tapping the selected row again only repeats
// didSelectRow.
bool UITableView::tapRow(const IndexPath& p) {
    if (!allowsSelection || !cellForRow(p)) return false;
    auto previous = selected_;
    selectRow(p);
    auto d = delegate();
    if (d && previous && previous != p) d->didDeselectRow(*this, *previous);
    if (d) d->didSelectRow(*this, p);
    return true;
}

// A linear scan in section and row order; the first frame containing the point wins, and points on
// headers, the table header or the footer give nullopt.
std::optional<IndexPath> UITableView::indexPathForRow(const CGPoint& point) const {
    for (int s = 0; s < int(sections_.size()); ++s)
        for (int r = 0; r < int(sections_[size_t(s)].rows.size()); ++r)
            if (sections_[size_t(s)].rows[size_t(r)].frame.contains(point)) return IndexPath{s, r};
    return std::nullopt;
}

void UITableView::touchesEnded(const UITouchSet& touches, const UIEvent&) {
    // Only the first touch of the set is looked at.
    if (auto path = indexPathForRow(touches.front()->location(this))) tapRow(*path);
}

void UITableView::scrollToRow(const IndexPath& p, bool animated) {
    auto rect = rectForRow(p);
    // The row's top is clamped between 0 and the last offset that still fills the view: content
    // 500 tall, bounds 300, a row at y 400 scrolls to 200. An unknown path gives an empty rect and
    // scrolls to the top.
    setContentOffset(CGPoint{0, std::max(0.0, std::min(rect.origin.y, contentSize.height - bounds().size.height))}, animated);
}

void UITableView::describe(DumpFields& fields) const {
    UIScrollView::describe(fields);
    // Adds the number of built sections to the base scroll view's fields.
    fields.emplace_back("sections", std::to_string(sections_.size()));
}
