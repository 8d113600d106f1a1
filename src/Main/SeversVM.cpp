#include "Main/SeversVM.h"

#include <algorithm>

#include "API/Models/UserDefaultsCodable.h"
#include "Storage/LangManager.h"
#include "Storage/UserDefaultsHelper.h"

namespace {
UIImage imageNamed(const std::string& name) { return UIImage::named(name).value_or(UIImage()); }

Server locationRow(const MainLocation& location, bool fullSpeed) {
    Server row;
    const auto cityCode = location.city_code.value_or("");
    const auto countryCode = location.country_code.value_or("");
    // One entry, the country's name to the city's; stored crosswise.
    const auto names = LangManager::shared().locationNames(cityCode, countryCode);
    if (!names.empty()) {
        row.country = names.begin()->second;
        row.city = names.begin()->first;
    }
    row.type = TypeSection::normal;
    row.fullSpeed = fullSpeed;
    row.image = imageNamed(location.icon_name.value_or(""));
    row.id = location.id.value_or("0");
    row.countruCode = countryCode;
    row.cityCode = cityCode;
    return row;
}

// The locations of one exact type_location, in the list's order; empty
// sections are kept.
SectionServers sectionOf(const std::vector<MainLocation>& list, const std::string& typeLocation, TypeSection type,
                         bool fullSpeed) {
    SectionServers section{type, {}};
    for (const auto& location : list)
        if (location.type_location == typeLocation) section.servers.push_back(locationRow(location, fullSpeed));
    return section;
}
}  // namespace

void SeversVM::loadSections() {
    auto& helper = UserDefaultsHelper::shared();
    const auto reply = loadCodable(helper.userDefaults(), helper.kUserSettings);
    if (!reply || !reply->locations_list) return;
    const auto& list = *reply->locations_list;

    sections_.clear();
    sections_.push_back(autoSection());
    sections_.push_back(sectionOf(list, "free", TypeSection::normal, false));
    sections_.push_back(sectionOf(list, "pay", TypeSection::hightSpeed, true));

    // Names are folded once here, so a keystroke only folds its own text.
    names_.clear();
    for (const auto& section : sections_) {
        auto& names = names_.emplace_back();
        names.reserve(section.servers.size());
        for (const auto& row : section.servers) names.push_back({SearchText(row.country), SearchText(row.city)});
    }
}

void SeversVM::search(const std::string& text) {
    searchValue_ = text;
    sectionsFiltered_.clear();
    const auto pattern = SearchText::fold(text);
    appendHits(TypeSection::normal, pattern);
    appendHits(TypeSection::hightSpeed, pattern);
    if (!sectionsFiltered_.empty()) sectionsFiltered_.insert(sectionsFiltered_.begin(), autoSection());
    reload.onNext(true);
}

void SeversVM::appendHits(TypeSection type, const std::u16string& pattern) {
    const auto found =
        std::find_if(sections_.begin(), sections_.end(), [&](const SectionServers& s) { return s.type == type; });
    if (found == sections_.end()) return;
    const auto& rows = found->servers;
    const auto& names = names_[static_cast<std::size_t>(found - sections_.begin())];
    SectionServers hits{type, {}};
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (names[i].country.contains(pattern) || names[i].city.contains(pattern)) hits.servers.push_back(rows[i]);
    if (!hits.servers.empty()) sectionsFiltered_.push_back(std::move(hits));
}

SectionServers SeversVM::autoSection() {
    Server entry;
    entry.type = TypeSection::automatic;
    entry.city = LangManager::shared().localized("locations_very_fast_location");
    entry.fullSpeed = true;
    entry.image = imageNamed("flash");
    entry.id = "0";
    return {TypeSection::automatic, {entry}};
}

const std::vector<SectionServers>& SeversVM::currentList() const {
    static const std::vector<SectionServers> none;
    if (!sectionsFiltered_.empty()) return sectionsFiltered_;
    return searchValue_.empty() ? sections_ : none;
}

int SeversVM::numberOfSections() { return static_cast<int>(currentList().size()); }

const SectionServers* SeversVM::section(int index) {
    const auto& list = currentList();
    if (index < 0 || static_cast<std::size_t>(index) >= list.size()) return nullptr;
    return &list[static_cast<std::size_t>(index)];
}

int SeversVM::numberOfRows(int index) {
    const auto* found = section(index);
    return found ? static_cast<int>(found->servers.size()) : 0;
}

std::optional<Server> SeversVM::server(const IndexPath& path) {
    const auto* found = section(path.section);
    if (!found || path.row < 0 || static_cast<std::size_t>(path.row) >= found->servers.size()) return std::nullopt;
    return found->servers[static_cast<std::size_t>(path.row)];
}
