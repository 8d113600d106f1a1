#pragma once

#include <memory>
#include <optional>
#include <string>

#include "App/RouterProtocol.h"
#include "App/ViewController.h"
#include "Settings/SettingsPresenterProtocol.h"
#include "Settings/SettingsScreens.h"
#include "Settings/SettingsVCProtocol.h"
#include "uikit/UITableView.h"

// The screen of every settings page: a table whose rows the presenter holds,
// rebuilt from the current settings each time the screen is about to show.
// The creator sets presenter (required), titleString, router and screens
// before the view loads.
class SettingsVC : public ViewController,
                   public SettingsVCProtocol,
                   public UITableViewDataSource,
                   public UITableViewDelegate {
public:
    using super = ViewController;

    std::weak_ptr<UITableView> tableView;
    std::shared_ptr<SettingsPresenterProtocol> presenter;
    // Language key of the title.
    std::optional<std::string> titleString;
    std::weak_ptr<RouterProtocol> router;
    std::shared_ptr<const SettingsScreens> screens;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    virtual void setupTable();
    void reloadPage() override;
    // The sign-in button of the main page.
    void authTapped(const NSObjectPtr& sender);
    void share(std::vector<std::any> items) override;
    void showEditAlert(const std::string& title, const std::string& text, std::optional<size_t> maximumLength,
                       std::function<void(const std::string&)> onSave) override;
    void openFAQ() override;
    void chooseProxyType(std::function<void(const std::string&)> onChoice) override;

    std::shared_ptr<UITableView> pageTable() const override { return tableView.lock(); }
    std::shared_ptr<SettingsPresenterProtocol> pagePresenter() const override { return presenter; }
    std::shared_ptr<ViewController> screen() override;
    std::shared_ptr<RouterProtocol> navigation() const override { return router.lock(); }
    std::shared_ptr<const SettingsScreens> otherScreens() const override { return screens; }

    int numberOfSections(UITableView&) override;
    int numberOfRows(UITableView&, int section) override;
    std::shared_ptr<UITableViewCell> cellForRow(UITableView&, const IndexPath& indexPath) override;
    double heightForRow(UITableView&, const IndexPath& indexPath) override;
    void didSelectRow(UITableView&, const IndexPath& indexPath) override;

    // Height of a proxy-login row while the proxy needs no login: collapsed.
    static constexpr double collapsedRowHeight = 0.1;

protected:
    void declareConnections(Connections& c) override;
};
