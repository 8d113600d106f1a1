#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "uikit/CellReusePool.h"
#include "uikit/UIScrollView.h"
#include "uikit/UITableViewCell.h"

class UITableView;

class UITableViewDataSource {
public:
    virtual ~UITableViewDataSource() = default;
    virtual int numberOfSections(UITableView&) { return 1; }
    virtual int numberOfRows(UITableView&, int section) = 0;
    virtual std::shared_ptr<UITableViewCell> cellForRow(UITableView&, const IndexPath&) = 0;
    virtual std::optional<std::string> titleForHeader(UITableView&, int) { return std::nullopt; }
};

class UITableViewDelegate : public UIScrollViewDelegate {
public:
    // Negative: the table's rowHeight; UITableView::automaticDimension: the cell's own height.
    virtual double heightForRow(UITableView&, const IndexPath&) { return -1; }
    virtual std::shared_ptr<UIView> viewForHeader(UITableView&, int) { return nullptr; }
    virtual double heightForHeader(UITableView&, int) { return -1; }
    virtual void willDisplay(UITableView&, UITableViewCell&, const IndexPath&) {}
    virtual void didSelectRow(UITableView&, const IndexPath&) {}
    virtual void didDeselectRow(UITableView&, const IndexPath&) {}
};

enum class UITableViewStyle { plain, grouped, insetGrouped };
enum class UITableViewRowAnimation { fade, right, left, top, bottom, none, middle, automatic };

// A vertical list of sections and rows from a data source. Headless, every
// row is laid out (all count as visible) so tests can read any cell.
class UITableView : public UIScrollView {
public:
    using super = UIScrollView;
    using CellFactory = std::function<std::shared_ptr<UITableViewCell>()>;

    UITableView() = default;
    explicit UITableView(const CGRect& frame, UITableViewStyle style = UITableViewStyle::plain) : UIScrollView(frame), style(style) {}

    // A row height that the cell's content decides (UITableViewCell::systemLayoutHeight).
    static constexpr double automaticDimension = -2;

    UITableViewStyle style = UITableViewStyle::plain;
    // A height, or automaticDimension.
    double rowHeight = 44;
    double sectionHeaderHeight = 0;
    std::shared_ptr<UIView> tableHeaderView;
    std::shared_ptr<UIView> tableFooterView;
    bool allowsSelection = true;
    std::optional<UIColor> separatorColor;
    UITableViewCellSeparatorStyle separatorStyle = UITableViewCellSeparatorStyle::singleLine;

    std::weak_ptr<UITableViewDataSource> dataSource;
    std::shared_ptr<UITableViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<UITableViewDelegate>& d);

    // Cells for an identifier: made by a factory (a class) or from a layout file.
    void registerCell(const std::string& identifier, CellFactory factory);
    void registerNib(const std::string& nibName, const std::string& identifier);
    template <class Cell>
    void registerClass(const std::string& identifier) {
        registerCell(identifier, [] { return std::make_shared<Cell>(); });
    }
    // A reusable cell, or a new one from the registration; none when the identifier is unknown.
    std::shared_ptr<UITableViewCell> dequeueReusableCell(const std::string& identifier);
    std::shared_ptr<UITableViewCell> dequeueReusableCell(const std::string& identifier, const IndexPath&) {
        return dequeueReusableCell(identifier);
    }

    // Asks the data source again and lays every row out.
    void reloadData();
    // Asks the data source again for these rows' cells and heights only; the
    // rows below move to their new places, over 0.3 s unless animation is none.
    void reloadRows(const std::vector<IndexPath>& indexPaths, UITableViewRowAnimation animation);
    int numberOfSections() const { return int(sections_.size()); }
    int numberOfRows(int section) const;
    std::shared_ptr<UITableViewCell> cellForRow(const IndexPath& indexPath) const;
    std::shared_ptr<UIView> headerView(int section) const;
    std::optional<IndexPath> indexPathForSelectedRow() const { return selected_; }
    void selectRow(const std::optional<IndexPath>& indexPath, bool animated = false);
    void deselectRow(const IndexPath& indexPath, bool animated = false);
    // The selection a tap on a row makes: selects it and tells the delegate.
    // A finger's tap reaches it through touchesEnded.
    bool tapRow(const IndexPath& indexPath);
    // The row under point, in the table's content coordinates.
    std::optional<IndexPath> indexPathForRow(const CGPoint& point) const;
    // A finger lifted on a row (and not taken by the scrolling pan) selects it.
    void touchesEnded(const UITouchSet& touches, const UIEvent& event) override;
    void scrollToRow(const IndexPath& indexPath, bool animated = false);
    CGRect rectForRow(const IndexPath& indexPath) const;

    void layoutSubviews() override;
    void describe(DumpFields& fields) const override;

private:
    // The cell the data source gives for a row, with the height it asks for.
    std::pair<std::shared_ptr<UITableViewCell>, double> makeRow(UITableViewDataSource& source, const IndexPath& path);
    // The height the delegate asks for the row, or its cell's content needs at the table's width.
    double heightOf(UITableViewCell& cell, const IndexPath& path);
    // Places headers, rows and the footer one under the other; the content height.
    double placeRows();

    struct Row {
        std::shared_ptr<UITableViewCell> cell;
        CGRect frame;
    };
    struct Section {
        std::shared_ptr<UIView> header;
        double headerHeight = 0;
        std::vector<Row> rows;
    };
    std::weak_ptr<UITableViewDelegate> delegate_;
    CellReusePool<UITableViewCell> cells_;
    std::vector<Section> sections_;
    std::optional<IndexPath> selected_;
    // The width the rows' heights were asked at: text wraps anew at another.
    double measuredWidth_ = -1;
};
