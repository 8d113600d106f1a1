/*
 * Drives each settings page as a table whose rows live in the presenter. Loading the view makes
 * this screen the presenter's managed view and registers every row cell class. Each appearance
 * asks the page builder for fresh sections and redraws. Data-source and delegate methods read rows
 * only through the presenter and fall back to zero counts or a blank cell when it or a row is
 * missing, while row actions call back through the protocol methods that present sheets and alerts
 * on this screen.
 */
#include "Settings/SettingsVC.h"

#include <limits>

#include "API/Models/UserDefaultsCodable.h"
#include "API/ProxyManager.h"
#include "App/UIViewControllerExtension.h"
#include "Settings/SettingsCellModel.h"
#include "Settings/SettingsMainCell.h"
#include "Settings/SettingsPages.h"
#include "Storage/LangManager.h"
#include "Storage/UserDefaultsHelper.h"
#include "analytics/AnalyticsClient.h"
#include "uikit/NibLoader.h"
#include "uikit/UIActivityViewController.h"
#include "uikit/UINavigationController.h"

namespace {
// The cell classes of the settings rows; each has a layout file of its name.
constexpr const char* cellClasses[] = {"SettingsSimpleCell",        "SettingsWithSubtitileCell", "SettingsSwitchCell",
                                       "SettingsSubtitleSwitchCell", "SettingsRadioCell",         "AuthButtonCell"};

// Exact match against the two switch cell class names; any other text is false.
bool isSwitchCell(const std::string& cellClass) { return cellClass == "SettingsSwitchCell" || cellClass == "SettingsSubtitleSwitchCell"; }
}  // namespace

std::shared_ptr<ViewController> SettingsVC::screen() { return std::static_pointer_cast<SettingsVC>(shared_from_this()); }

void SettingsVC::viewDidLoad() {
    ViewController::viewDidLoad();
    auto self = std::static_pointer_cast<SettingsVC>(shared_from_this());
    // The presenter gets this screen before the table is set up, so it already has a managed view
    // when viewWillAppear builds the first sections.
    if (presenter) presenter->setManagedView(std::static_pointer_cast<SettingsVCProtocol>(self));
    setupTable();
}

void SettingsVC::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // Sections are rebuilt on every appearance, so coming back from a deeper page shows settings
    // changed there.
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
    // Each cell's layout file is loaded with this screen as its owner, so the
    // sign-in button's tap reaches authTapped.
    std::weak_ptr<SettingsVC> weak = self;
    // Each maker holds the screen weakly, so the table's registrations do not keep their own
    // screen alive.
    for (const char* name : cellClasses)
        table->registerCell(name, [weak, name]() -> std::shared_ptr<UITableViewCell> {
            // The first table cell among the file's objects becomes the cell; a file with none
            // gives null.
            for (auto& object : NibLoader::instantiate(name, weak.lock()))
                if (auto cell = std::dynamic_pointer_cast<UITableViewCell>(object)) return cell;
            return nullptr;
        });
}

void SettingsVC::reloadPage() {
    auto bag = std::make_shared<rx::DisposeBag>();
    if (presenter) presenter->setSections(SettingsPages::sections(presenter->type(), bag, presenter->managedView()));
    if (auto table = tableView.lock()) table->reloadData();
    setTitle(LangManager::shared().localized(titleString.value_or("")));
}

int SettingsVC::numberOfSections(UITableView&) { return presenter ? int(presenter->sections().size()) : 0; }

int SettingsVC::numberOfRows(UITableView&, int section) {
    // A negative or out-of-range section gives zero rows instead of indexing past the section
    // list.
    if (!presenter || section < 0 || section >= int(presenter->sections().size())) return 0;
    return int(presenter->sections()[size_t(section)].cells.size());
}

std::shared_ptr<UITableViewCell> SettingsVC::cellForRow(UITableView& table, const IndexPath& indexPath) {
    auto model = presenter ? presenter->model(indexPath) : nullptr;
    // A row without a model, or one whose identifier the table cannot dequeue, still gets a blank
    // cell, since the table needs one for every row.
    if (!model) return std::make_shared<UITableViewCell>();
    auto cell = table.dequeueReusableCell(model->cellIdentifier(), indexPath);
    if (!cell) return std::make_shared<UITableViewCell>();
    if (auto settingsCell = std::dynamic_pointer_cast<SettingsMainCellProtocol>(cell)) settingsCell->setModel(model);
    // Models that are not settings-cell models take the else branch. The sign-in row's right inset
    // of the largest double pushes its separator out of view, while other rows get 16 points on
    // each side.
    auto row = std::dynamic_pointer_cast<const SettingsCellModel>(model);
    // The sign-in button row has no line under it.
    if (row && row->typeAccessory == TypeAccessory::authButton)
        cell->separatorInset = UIEdgeInsets{0, 0, 0, std::numeric_limits<double>::max()};
    else
        cell->separatorInset = UIEdgeInsets{0, 16, 0, 16};
    return cell;
}

double SettingsVC::heightForRow(UITableView&, const IndexPath& indexPath) {
    auto model = presenter ? presenter->model(indexPath) : nullptr;
    // A proxy-login row shrinks to 0.1 points while the proxy needs no login; every other row
    // sizes itself.
    if (model && model->authItem() && !ProxyManager::shared().auth()) return collapsedRowHeight;
    return UITableView::automaticDimension;
}

void SettingsVC::didSelectRow(UITableView&, const IndexPath& indexPath) {
    auto model = presenter ? presenter->model(indexPath) : nullptr;
    auto row = std::dynamic_pointer_cast<const SettingsCellModel>(model);
    // Switch rows answer only to their switch.
    if (!row || isSwitchCell(row->indent) || !row->action) return;
    auto action = row->action;
    action();
}

void SettingsVC::authTapped(const NSObjectPtr&) {
    // Without a sign-in maker, or when it makes no screen, the tap does nothing.
    if (!screens || !screens->signIn) return;
    auto signIn = screens->signIn(LangManager::shared().localized("reg_title"));
    if (!signIn) return;
    signIn->modalPresentationStyle = UIModalPresentationStyle::fullScreen;
    present(signIn, true);
}

void SettingsVC::share(std::vector<std::any> items) {
    AnalyticsClient::shared().logEvent("settings.btn.share_app");
    auto sheet = std::make_shared<UIActivityViewController>(std::move(items));
    sheet->sourceView = view();
    sheet->sourceRect = view()->frame();
    present(sheet, true);
}

void SettingsVC::showEditAlert(const std::string& title, const std::string& text, std::optional<size_t> maximumLength,
                               std::function<void(const std::string&)> onSave) {
    auto alert = std::make_shared<UIAlertController>(title, "", UIAlertControllerStyle::alert);
    alert->addTextField([&text, maximumLength](UITextField& field) {
        field.setText(text);
        field.maximumLength = maximumLength;
        field.placeholder = "";
        field.accessibilityIdentifier = "settingsEditField";
    });
    // Save holds the alert weakly so the alert and its action do not keep each other alive. At tap
    // time it reads the first text field and does nothing if the alert is gone, has no field or
    // onSave is empty.
    std::weak_ptr<UIAlertController> weakAlert = alert;
    alert->addAction(std::make_shared<UIAlertAction>("Save", UIAlertActionStyle::defaultStyle, [weakAlert, onSave](UIAlertAction&) {
        auto shown = weakAlert.lock();
        if (!shown || shown->textFields().empty() || !onSave) return;
        onSave(shown->textFields().front()->text());
    }));
    // Cancel is the cancel action, so Escape leaves the pop-up as it does other alerts.
    alert->addAction(std::make_shared<UIAlertAction>("Cancel", UIAlertActionStyle::cancel));
    present(alert, true);
}

void SettingsVC::openFAQ() {
    auto& settings = UserDefaultsHelper::shared();
    auto cached = loadCodable(settings.userDefaults(), settings.kUserSettings);
    // With no cached settings or no link, openUrl is given an empty string.
    openUrl(cached && cached->faq_link ? *cached->faq_link : "");
}

void SettingsVC::chooseProxyType(std::function<void(const std::string&)> onChoice) {
    // Indexes 0 and 1 are the proxy kinds and 2 is Cancel, so only indexes below 2 reach onChoice.
    // The list is static so the handler can still read it after this call returns.
    static const std::vector<AlertButton> buttons{{UIAlertActionStyle::defaultStyle, "socks5"},
                                                  {UIAlertActionStyle::defaultStyle, "https"},
                                                  {UIAlertActionStyle::cancel, "Cancel"}};
    showActionAlert(*this, LangManager::shared().localized("proxy_type_title"), "", UIAlertControllerStyle::actionSheet, buttons,
                    [onChoice](int index) {
                        if (index < 2 && onChoice) onChoice(buttons[size_t(index)].text);
                    });
}

void SettingsVC::declareConnections(Connections& c) {
    ViewController::declareConnections(c);
    // These names must match the layout files; authTapped: is the action the cell layouts reach
    // through this screen as their owner.
    c.outlet("tableView", tableView);
    c.action("authTapped:", [this](const NSObjectPtr& sender) { authTapped(sender); });
}
