#pragma once

#include <functional>
#include <memory>

#include "App/ViewController.h"
#include "Main/SeversVM.h"
#include "uikit/UITableView.h"

// The location list: the model's sections in a table under a search header,
// the location chosen last highlighted. A tap on a row stores its id under
// "kServer" (the automatic entry's is "0"), tells the creator through
// selected and closes the screen. Loaded from scene "ServersVC" of layout
// file "ServerList"; it reads the cached reply and the stored choice itself.
class ServersVC : public ViewController, public UITableViewDataSource, public UITableViewDelegate {
public:
    using super = ViewController;
    static constexpr double rowHeight = 72;
    static constexpr double headerHeight = 35;
    // A section without a header still needs a positive height.
    static constexpr double noHeaderHeight = 0.1;

    explicit ServersVC(std::shared_ptr<SeversVM> viewModel = std::make_shared<SeversVM>())
        : viewModel(std::move(viewModel)) {}

    std::weak_ptr<UITableView> tableView;
    const std::shared_ptr<SeversVM> viewModel;
    // Called with true once per choice, after the choice is stored and before
    // the screen leaves; never when the screen is closed by going back.
    std::function<void(bool)> selected;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // The title and a new search header with an empty field.
    virtual void setupUI();
    // The table follows the model's search results.
    virtual void bind();

    int numberOfSections(UITableView&) override;
    int numberOfRows(UITableView&, int section) override;
    std::shared_ptr<UITableViewCell> cellForRow(UITableView&, const IndexPath& indexPath) override;
    double heightForRow(UITableView&, const IndexPath&) override { return rowHeight; }
    std::shared_ptr<UIView> viewForHeader(UITableView& table, int section) override;
    double heightForHeader(UITableView&, int section) override;
    void didSelectRow(UITableView&, const IndexPath& indexPath) override;

    // Actions of the search field.
    void searchFieldDidChange(const NSObjectPtr& sender);
    void searchStartChange(const NSObjectPtr& sender);

protected:
    void declareConnections(Connections& c) override;

private:
    // The section at index when it shows a header.
    const SeversVM::Section* headedSection(int index);
};
