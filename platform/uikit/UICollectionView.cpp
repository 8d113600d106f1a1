/*
 * Lays out a flow of cells in reloadData and keeps each cell with its frame per section; hit
 * tests, selection, scrolling to an item and paging read that stored table rather than asking the
 * data source again. Items fill a line across the scroll direction and wrap when the next would
 * pass the view's extent. New data or bounds need another reloadData.
 */
#include "uikit/UICollectionView.h"

#include <cmath>


void UICollectionView::setDelegate(const std::shared_ptr<UICollectionViewDelegate>& d) {
    delegate_ = d;
    // Stored both as the typed delegate and as the scroll view's delegate, so one object hears
    // scrolling and item events.
    UIScrollView::delegate = d;
}

void UICollectionView::registerNib(const std::string& nibName, const std::string& identifier) { cells_.registerNib(nibName, identifier); }

// The index path plays no part; a cell comes only by identifier.
std::shared_ptr<UICollectionViewCell> UICollectionView::dequeueReusableCell(const std::string& identifier, const IndexPath&) {
    return cells_.dequeue(identifier);
}

void UICollectionView::reloadData() {
    for (auto& section : sections_)
        for (auto& item : section) {
            item.cell->removeFromSuperview();
            // Deselected before recycling so a reused cell does not come back selected.
            item.cell->setSelected(false);
            cells_.recycle(item.cell);
        }
    sections_.clear();
    auto source = dataSource.lock();
    auto d = delegate();
    bool horizontal = layout.scrollDirection == UICollectionViewScrollDirection::horizontal;
    double along = horizontal ? layout.sectionInset.left : layout.sectionInset.top;
    double extent = horizontal ? bounds().size.height : bounds().size.width;
    if (source) {
        for (int s = 0, count = source->numberOfSections(*this); s < count; ++s) {
            std::vector<Item> items;
            double across = horizontal ? layout.sectionInset.top : layout.sectionInset.left;
            double lineDepth = 0;
            for (int i = 0, n = source->numberOfItems(*this, s); i < n; ++i) {
                IndexPath path{s, i};
                // Without a delegate, or with a size not positive on both sides, the item takes
                // layout.itemSize.
                CGSize size = d ? d->sizeForItem(*this, path) : CGSize{-1, -1};
                if (size.width <= 0 || size.height <= 0) size = layout.itemSize;
                double sizeAcross = horizontal ? size.height : size.width;
                double sizeAlong = horizontal ? size.width : size.height;
                // Vertically, with width 320, left and top insets 10, 100 by 50 items, item
                // spacing 10 and line spacing 5: items sit across at 10 and 120; the third would
                // end at 330, past 320, so it starts a new line at along 10 + 50 + 5 = 65. An item
                // starting at across 0 never wraps; the 0.001 slack absorbs rounding.
                if (across > 0 && across + sizeAcross > extent + 0.001) {
                    along += lineDepth + layout.minimumLineSpacing;
                    across = horizontal ? layout.sectionInset.top : layout.sectionInset.left;
                    lineDepth = 0;
                }
                CGRect frame = horizontal ? CGRect(along, across, size.width, size.height) : CGRect(across, along, size.width, size.height);
                auto cell = source->cellForItem(*this, path);
                // A null cell from the data source becomes a blank cell so every index keeps an
                // entry.
                if (!cell) cell = std::make_shared<UICollectionViewCell>();
                cell->setFrame(frame);
                addSubview(cell);
                if (d) d->willDisplay(*this, *cell, path);
                items.push_back(Item{cell, frame});
                across += sizeAcross + layout.minimumInteritemSpacing;
                lineDepth = std::max(lineDepth, sizeAlong);
            }
            along += lineDepth + (horizontal ? layout.sectionInset.right : layout.sectionInset.bottom);
            sections_.push_back(std::move(items));
        }
    }
    // The content reaches the last line plus the closing inset along the scroll direction and
    // matches the bounds across it.
    contentSize = horizontal ? CGSize{along, bounds().size.height} : CGSize{bounds().size.width, along};
}

int UICollectionView::numberOfItems(int section) const {
    // Out-of-range sections count as empty, which is how cellForItem and frameForItem reject bad
    // paths.
    if (section < 0 || section >= int(sections_.size())) return 0;
    return int(sections_[size_t(section)].size());
}

std::shared_ptr<UICollectionViewCell> UICollectionView::cellForItem(const IndexPath& p) const {
    if (p.row < 0 || p.row >= numberOfItems(p.section)) return nullptr;
    return sections_[size_t(p.section)][size_t(p.row)].cell;
}

CGRect UICollectionView::frameForItem(const IndexPath& p) const {
    if (p.row < 0 || p.row >= numberOfItems(p.section)) return CGRect();
    return sections_[size_t(p.section)][size_t(p.row)].frame;
}

bool UICollectionView::tapItem(const IndexPath& p) {
    auto cell = cellForItem(p);
    if (!allowsSelection || !cell) return false;
    // Single selection: every cell is cleared before the tapped one is selected and the delegate
    // told.
    for (auto& section : sections_)
        for (auto& item : section) item.cell->setSelected(false);
    cell->setSelected(true);
    if (auto d = delegate()) d->didSelectItem(*this, p);
    return true;
}

std::optional<IndexPath> UICollectionView::indexPathForItem(const CGPoint& point) const {
    for (int s = 0; s < int(sections_.size()); ++s)
        for (int i = 0; i < int(sections_[size_t(s)].size()); ++i)
            if (sections_[size_t(s)][size_t(i)].frame.contains(point)) return IndexPath{s, i};
    return std::nullopt;
}

void UICollectionView::touchesEnded(const UITouchSet& touches, const UIEvent&) {
    if (auto path = indexPathForItem(touches.front()->location(this))) tapItem(*path);
}

void UICollectionView::scrollToItem(const IndexPath& p, bool animated) {
    auto frame = frameForItem(p);
    bool horizontal = layout.scrollDirection == UICollectionViewScrollDirection::horizontal;
    // The item's leading edge is brought to the top or left; an unknown path gives an empty frame
    // and scrolls to 0.
    setContentOffset(horizontal ? CGPoint{frame.origin.x, 0} : CGPoint{0, frame.origin.y}, animated);
}

int UICollectionView::currentPage() const {
    bool horizontal = layout.scrollDirection == UICollectionViewScrollDirection::horizontal;
    double page = horizontal ? bounds().size.width : bounds().size.height;
    if (page <= 0) return 0;
    // Offset over page size, rounded: with a page of 320, an offset of 500 gives 1.5625, so page
    // 2.
    return int(std::lround((horizontal ? contentOffset().x : contentOffset().y) / page));
}

void UICollectionView::describe(DumpFields& fields) const {
    UIScrollView::describe(fields);
    fields.emplace_back("sections", std::to_string(sections_.size()));
}
