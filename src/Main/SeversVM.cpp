/*
 * Builds the location list's sections as row numbers into a shared ServerList. loadSections makes
 * the full list, search makes a filtered one from it, and currentList picks which of the two
 * answers the table's questions. Rows become Server values only when server() is asked, and the
 * automatic entry is built anew each time.
 */
#include "Main/SeversVM.h"

#include <numeric>

#include "Main/SearchText.h"
#include "Storage/LangManager.h"

namespace {
// An image missing from the bundle becomes a default UIImage.
UIImage imageNamed(const std::string& name) { return UIImage::named(name).value_or(UIImage()); }

constexpr TypeSection locationSections[] = {TypeSection::normal, TypeSection::hightSpeed};
}  // namespace

void SeversVM::loadSections() {
    auto rows = ServerList::current();
    if (!rows) return;
    // The automatic section comes first, with row number 0 standing for the automatic entry; the
    // two location sections follow.
    full_ = {rows, {{TypeSection::automatic, {0}}}};
    for (TypeSection type : locationSections) {
        // Empty sections are kept.
        Section& section = full_.sections.emplace_back(Section{type, std::vector<std::uint32_t>(rows->count(type))});
        // The rows are the section's positions in order: for three normal locations the section
        // holds 0, 1, 2.
        std::iota(section.rows.begin(), section.rows.end(), 0u);
    }
}

void SeversVM::search(const std::string& text) {
    searchValue_ = text;
    // The filtered list keeps the same ServerList as the full one, so its row numbers stay valid
    // even after loadSections swaps the full list.
    filtered_ = {full_.rows, {}};
    if (full_.rows) {
        // Every name is tested once; after that each row only reads the flags of its two name
        // numbers.
        const auto names = full_.rows->namesContaining(SearchText::fold(text));
        for (TypeSection type : locationSections) {
            Section hits{type, {}};
            for (std::uint32_t row = 0; row < full_.rows->count(type); ++row)
                if (full_.rows->matches(type, row, names)) hits.rows.push_back(row);
            // Sections without hits are dropped here, unlike the full list, which keeps empty
            // ones.
            if (!hits.rows.empty()) filtered_.sections.push_back(std::move(hits));
        }
    }
    // With no hits there is no automatic entry either, so currentList falls back on whether the
    // text is empty.
    if (!filtered_.sections.empty()) filtered_.sections.insert(filtered_.sections.begin(), {TypeSection::automatic, {0}});
    reload.onNext(true);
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

const SeversVM::List& SeversVM::currentList() const {
    static const List none;
    // Example: "par" with hits gives the filtered list, "zzz" with none gives no sections, and ""
    // gives the full list, because an empty pattern matches nothing.
    if (!filtered_.sections.empty()) return filtered_;
    return searchValue_.empty() ? full_ : none;
}

int SeversVM::numberOfSections() { return static_cast<int>(currentList().sections.size()); }

const SeversVM::Section* SeversVM::section(int index) {
    const auto& sections = currentList().sections;
    if (index < 0 || static_cast<std::size_t>(index) >= sections.size()) return nullptr;
    return &sections[static_cast<std::size_t>(index)];
}

int SeversVM::numberOfRows(int index) {
    const auto* found = section(index);
    return found ? static_cast<int>(found->rows.size()) : 0;
}

std::optional<Server> SeversVM::server(const IndexPath& path) {
    const auto* found = section(path.section);
    if (!found || path.row < 0 || static_cast<std::size_t>(path.row) >= found->rows.size()) return std::nullopt;
    // The automatic entry is made afresh, so it speaks the current language.
    if (found->type == TypeSection::automatic) return autoSection().servers.front();
    // The stored position is looked up in the ServerList of the list currently shown.
    return currentList().rows->server(found->type, found->rows[static_cast<std::size_t>(path.row)]);
}
