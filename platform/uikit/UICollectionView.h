#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "uikit/CellReusePool.h"
#include "uikit/UICollectionViewCell.h"
#include "uikit/UIScrollView.h"

class UICollectionView;

class UICollectionViewDataSource {
public:
    virtual ~UICollectionViewDataSource() = default;
    virtual int numberOfSections(UICollectionView&) { return 1; }
    virtual int numberOfItems(UICollectionView&, int section) = 0;
    virtual std::shared_ptr<UICollectionViewCell> cellForItem(UICollectionView&, const IndexPath&) = 0;
};

class UICollectionViewDelegate : public UIScrollViewDelegate {
public:
    // Width or height not positive: the layout's item size.
    virtual CGSize sizeForItem(UICollectionView&, const IndexPath&) { return CGSize{-1, -1}; }
    virtual void didSelectItem(UICollectionView&, const IndexPath&) {}
    virtual void willDisplay(UICollectionView&, UICollectionViewCell&, const IndexPath&) {}
};

enum class UICollectionViewScrollDirection { vertical, horizontal };

// A flow of items in lines, along one scroll direction.
struct UICollectionViewFlowLayout {
    UICollectionViewScrollDirection scrollDirection = UICollectionViewScrollDirection::vertical;
    CGSize itemSize{50, 50};
    double minimumLineSpacing = 10;
    double minimumInteritemSpacing = 10;
    UIEdgeInsets sectionInset;
};

// Items laid out by a flow layout; every item is laid out (all count as visible).
class UICollectionView : public UIScrollView {
public:
    using super = UIScrollView;
    using CellFactory = std::function<std::shared_ptr<UICollectionViewCell>()>;

    UICollectionView() = default;
    UICollectionView(const CGRect& frame, UICollectionViewFlowLayout layout) : UIScrollView(frame), layout(layout) {}

    UICollectionViewFlowLayout layout;
    bool allowsSelection = true;
    std::weak_ptr<UICollectionViewDataSource> dataSource;
    std::shared_ptr<UICollectionViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<UICollectionViewDelegate>& d);

    void registerCell(const std::string& identifier, CellFactory factory) { cells_.registerFactory(identifier, std::move(factory)); }
    void registerNib(const std::string& nibName, const std::string& identifier);
    template <class Cell>
    void registerClass(const std::string& identifier) {
        registerCell(identifier, [] { return std::make_shared<Cell>(); });
    }
    std::shared_ptr<UICollectionViewCell> dequeueReusableCell(const std::string& identifier, const IndexPath& = {});

    void reloadData();
    int numberOfSections() const { return int(sections_.size()); }
    int numberOfItems(int section) const;
    std::shared_ptr<UICollectionViewCell> cellForItem(const IndexPath& indexPath) const;
    CGRect frameForItem(const IndexPath& indexPath) const;
    // The selection a tap on an item makes; a finger's tap reaches it through touchesEnded.
    bool tapItem(const IndexPath& indexPath);
    // The item under point, in the content coordinates.
    std::optional<IndexPath> indexPathForItem(const CGPoint& point) const;
    void touchesEnded(const UITouchSet& touches, const UIEvent& event) override;
    void scrollToItem(const IndexPath& indexPath, bool animated = false);
    // The page under the current offset, along the scroll direction.
    int currentPage() const;

    void describe(DumpFields& fields) const override;

private:
    struct Item {
        std::shared_ptr<UICollectionViewCell> cell;
        CGRect frame;
    };
    std::weak_ptr<UICollectionViewDelegate> delegate_;
    CellReusePool<UICollectionViewCell> cells_;
    std::vector<std::vector<Item>> sections_;
};
