#pragma once

#include <memory>
#include <optional>
#include <string>

#include "App/RouterProtocol.h"
#include "App/ViewController.h"
#include "Settings/SettingsPresenterProtocol.h"
#include "Settings/SettingsVCProtocol.h"
#include "uikit/UITableView.h"

// The settings page screen: a table whose sections its presenter holds. The
// creator sets presenter (required), titleString and router before the view loads.
class SettingsVC : public ViewController,
                   public SettingsVCProtocol,
                   public UITableViewDataSource,
                   public UITableViewDelegate {
public:
    using super = ViewController;

    std::weak_ptr<UITableView> tableView;
    std::shared_ptr<SettingsPresenterProtocol> presenter;
    std::optional<std::string> titleString;
    std::weak_ptr<RouterProtocol> router;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    virtual void setupTable();
    void reloadPage() override;

    int numberOfSections(UITableView&) override;
    int numberOfRows(UITableView&, int section) override;
    std::shared_ptr<UITableViewCell> cellForRow(UITableView&, const IndexPath& indexPath) override;

protected:
    void declareConnections(Connections& c) override;
};
