/*
 * Drives the location table: the controller is its own data source and delegate and asks the
 * SeversVM for every count, section and row. Each appearance rebuilds the search header, reloads
 * the model's full list, and reloads the table. Typing in the header's field calls the model's
 * search; the subscription made in viewDidLoad turns the model's reload signal into a table
 * reload. A tap on a row stores the row's id, closes the screen and calls selected.
 */
#include "Main/ServersVC.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "Main/SearchFieldView.h"
#include "Main/ServeCell.h"
#include "Storage/LangManager.h"
#include "Storage/UserDefaultsHelper.h"
#include "analytics/AnalyticsClient.h"
#include "uikit/UINavigationController.h"
#include "uikit/UITextField.h"

namespace {
constexpr double searchHeaderHeight = 60;
constexpr double headerInset = 16;

// Full Unicode upper-case mapping, independent of the language ("ß" becomes "SS").
std::string upper(const std::string& text) {
    std::string result;
    // The root locale keeps language-specific rules, such as Turkish dotted i, out of the mapping.
    icu::UnicodeString::fromUTF8(text).toUpper(icu::Locale::getRoot()).toUTF8String(result);
    return result;
}
}  // namespace

void ServersVC::viewDidLoad() {
    ViewController::viewDidLoad();
    if (auto table = tableView.lock()) {
        // shared_from_this requires the controller to be owned by a shared_ptr already; the casts
        // hand the same object to the table under its two protocol types.
        auto self = std::static_pointer_cast<ServersVC>(shared_from_this());
        table->dataSource = std::static_pointer_cast<UITableViewDataSource>(self);
        table->setDelegate(std::static_pointer_cast<UITableViewDelegate>(self));
        // Cells come from layout file "ServeCell" under the identifier that cellForRow dequeues
        // with.
        table->registerNib("ServeCell", ServeCell::identifier);
        table->rowHeight = rowHeight;
        table->setBackgroundColor(UIColor::clear());
    }
    bind();
}

void ServersVC::bind() {
    // The closure captures only a weak pointer, so it does not own the controller; once the
    // controller is gone, events are ignored.
    std::weak_ptr<ServersVC> weak = std::static_pointer_cast<ServersVC>(shared_from_this());
    // The model searches on the main loop as the field changes: the table
    // follows at once, so it never shows rows the model no longer has.
    viewModel->reload.asObservable()
        .subscribe([weak](bool) {
            auto self = weak.lock();
            if (auto table = self ? self->tableView.lock() : nullptr) table->reloadData();
        })
        .disposed(disposeBag);
}

void ServersVC::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // It is set while the screen shows and cleared again in viewWillDisappear.
    hidesBottomBarWhenPushed = true;
    if (auto navigation = navigationController()) navigation->setNavigationBarHidden(false, animated);
    // setupUI gives a new, empty field, while loadSections leaves the model's last search in
    // force; the table shows that search's result until the field changes again.
    setupUI();
    viewModel->loadSections();
    if (auto table = tableView.lock()) table->reloadData();
    AnalyticsClient::shared().logEvent("choose_server.open");
}

void ServersVC::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    hidesBottomBarWhenPushed = false;
}

void ServersVC::setupUI() {
    setTitle(LangManager::shared().localized("locations_title"));
    auto table = tableView.lock();
    if (!table) return;
    // The header takes the table's width at the moment of appearance.
    auto header = SearchFieldView::make(CGRect(0, 0, table->bounds().size.width, searchHeaderHeight));
    if (auto field = header->searchField.lock()) {
        auto self = shared_from_this();
        field->addTarget(self, "searchFieldDidChange:", UIControlEventEditingChanged);
        field->addTarget(self, "searchStartChange:", UIControlEventEditingDidBegin);
    }
    // The previous header is taken out of the view tree before the new one replaces it.
    if (table->tableHeaderView) table->tableHeaderView->removeFromSuperview();
    table->tableHeaderView = header;
}

int ServersVC::numberOfSections(UITableView&) { return viewModel->numberOfSections(); }

int ServersVC::numberOfRows(UITableView&, int section) { return viewModel->numberOfRows(section); }

std::shared_ptr<UITableViewCell> ServersVC::cellForRow(UITableView& table, const IndexPath& path) {
    auto server = viewModel->server(path);
    // An index outside the model's rows still gets a plain cell, because the table must receive
    // one.
    if (!server) return std::make_shared<UITableViewCell>();
    auto cell = std::dynamic_pointer_cast<ServeCell>(table.dequeueReusableCell(ServeCell::identifier, path));
    if (!cell) return std::make_shared<UITableViewCell>();
    cell->item = server;
    cell->configure();
    // The highlighted row has no rule above or below it.
    const auto chosen = UserDefaultsHelper::shared().serverId();
    // For the last row of a section the model answers none, so that row's rule depends only on its
    // own highlight. Example: with the chosen location at row 3, the rules of rows 2 and 3 are
    // hidden.
    auto next = viewModel->server(IndexPath{path.section, path.row + 1});
    if (auto line = cell->serapatorLine.lock()) line->setHidden((next && next->id == chosen) || server->id == chosen);
    return cell;
}

const SeversVM::Section* ServersVC::headedSection(int index) {
    auto section = viewModel->section(index);
    // An index out of range, the search section and an empty section get no header.
    if (!section || section->type == TypeSection::search || section->rows.empty()) return nullptr;
    return section;
}

std::shared_ptr<UIView> ServersVC::viewForHeader(UITableView& table, int index) {
    auto section = headedSection(index);
    if (!section) return nullptr;
    const double width = table.bounds().size.width;
    auto header = std::make_shared<UIView>(CGRect(0, 0, width, headerHeight));
    auto label = std::make_shared<UILabel>(CGRect(headerInset, 0, width - 2 * headerInset, headerHeight));
    label->autoresizingMask = UIViewAutoresizingFlexibleWidth;
    // The section's title is shown upper-cased, for example "Straße" as "STRASSE".
    label->setText(upper(::title(section->type)));
    if (auto font = UIFont::named("Roboto-Black", 13)) label->font = *font;
    if (auto colour = UIColor::named("HeaderText")) label->textColor = *colour;
    header->addSubview(label);
    return header;
}

// Both this and viewForHeader go through headedSection, so a section without a header view gets
// the small height and not the full one.
double ServersVC::heightForHeader(UITableView&, int index) { return headedSection(index) ? headerHeight : noHeaderHeight; }

void ServersVC::didSelectRow(UITableView&, const IndexPath& path) {
    auto server = viewModel->server(path);
    if (!server) return;
    AnalyticsClient::shared().logEvent("choose_server.btn.choose_country",
                                       {{"location_id", server->id}, {"country_id", server->cityCode}});
    // The id is stored before closeScreen and selected run, so the creator already reads the new
    // choice.
    UserDefaultsHelper::shared().setServerId(server->id);
    closeScreen(false);
    if (selected) selected(true);
}

void ServersVC::searchFieldDidChange(const NSObjectPtr& sender) {
    // A sender that is not a text field is ignored; each edit runs a full search over all names.
    if (auto field = std::dynamic_pointer_cast<UITextField>(sender)) viewModel->search(field->text());
}

void ServersVC::searchStartChange(const NSObjectPtr&) { AnalyticsClient::shared().logEvent("choose_server.event.type_country"); }

void ServersVC::declareConnections(Connections& c) {
    ViewController::declareConnections(c);
    c.outlet("tableView", tableView);
    // These action names match the ones that setupUI passes to addTarget.
    c.action("searchFieldDidChange:", [this](const NSObjectPtr& sender) { searchFieldDidChange(sender); });
    c.action("searchStartChange:", [this](const NSObjectPtr& sender) { searchStartChange(sender); });
}
