#include "Settings/SettingsVC.h"

#include "Storage/LangManager.h"
#include "uikit/UINavigationController.h"

void SettingsVC::viewDidLoad() {
    ViewController::viewDidLoad();
    auto self = std::static_pointer_cast<SettingsVC>(shared_from_this());
    if (presenter) presenter->setManagedView(std::static_pointer_cast<SettingsVCProtocol>(self));
    setupTable();
}

void SettingsVC::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    reloadPage();
    if (auto navigation = navigationController()) navigation->setNavigationBarHidden(false, animated);
}

void SettingsVC::setupTable() {
    auto table = tableView.lock();
    if (!table) return;
    auto self = std::static_pointer_cast<SettingsVC>(shared_from_this());
    table->setDelegate(std::static_pointer_cast<UITableViewDelegate>(self));
    table->dataSource = std::static_pointer_cast<UITableViewDataSource>(self);
    table->setBackgroundColor(UIColor::clear());
}

// The page factory fills the presenter's sections here once the settings
// pages exist; until then a page shows the sections it was given.
void SettingsVC::reloadPage() {
    if (auto table = tableView.lock()) table->reloadData();
    setTitle(LangManager::shared().localized(titleString.value_or("")));
}

int SettingsVC::numberOfSections(UITableView&) { return presenter ? int(presenter->sections().size()) : 0; }

int SettingsVC::numberOfRows(UITableView&, int section) {
    if (!presenter || section < 0 || section >= int(presenter->sections().size())) return 0;
    return int(presenter->sections()[size_t(section)].cells.size());
}

std::shared_ptr<UITableViewCell> SettingsVC::cellForRow(UITableView&, const IndexPath&) {
    return std::make_shared<UITableViewCell>();
}

void SettingsVC::declareConnections(Connections& c) {
    ViewController::declareConnections(c);
    c.outlet("tableView", tableView);
}
