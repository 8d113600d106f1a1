/*
 * Builds and caches the location rows of the stored start-up reply. current() reads the stored
 * reply and the language pack's names, and returns the list it made last while both are the same
 * objects; otherwise it makes a new one, reusing the folded names when only the reply changed. The
 * constructor folds every pack name once, then sorts the reply's "free" and "pay" locations into
 * two row vectors that point into the reply and share one image per icon name. server() turns a
 * row into a Server only when asked. A search is split into namesContaining(), one pass over the
 * names, and matches(), one lookup per row.
 */
#include "Main/ServerList.h"

#include <string_view>
#include <unordered_map>

#include "API/Models/UserDefaultsCodable.h"
#include "Storage/LangManager.h"
#include "Storage/UserDefaultsHelper.h"

std::shared_ptr<const ServerList> ServerList::current() {
    static std::shared_ptr<const ServerList> last;
    auto& helper = UserDefaultsHelper::shared();
    auto reply = loadSharedCodable(helper.userDefaults(), helper.kUserSettings);
    if (!reply || !reply->locations_list) {
        last.reset();  // nor kept after a log out
        return nullptr;
    }
    auto names = LangManager::shared().locations();
    // Both are the same objects for as long as nothing changed them; the list
    // holds them, so a new one never takes an old one's address.
    if (last && last->reply_ == reply && last->names_ == names) return last;
    // A new reply in the same language keeps the folded names.
    auto folded = last && last->names_ == names ? last->folded_ : nullptr;
    // The list takes over the reply and the names, so last is now the only cached list; it is
    // replaced on the next change or dropped when the reply goes.
    last = std::make_shared<const ServerList>(std::move(reply), std::move(names), std::move(folded));
    return last;
}

ServerList::ServerList(std::shared_ptr<const MainItem> reply, std::shared_ptr<const LocationNames> names,
                       std::shared_ptr<const FoldedNames> folded)
    : reply_(std::move(reply)), names_(std::move(names)), folded_(std::move(folded)) {
    // A missing pack becomes an empty one, so names_ is never null after this and the folding loop
    // runs zero times.
    if (!names_) names_ = std::make_shared<const LocationNames>();
    if (!folded_) {
        auto made = std::make_shared<FoldedNames>();
        made->reserve(names_->count());
        // The folded entry at each position has the same number as its name, which is what Place
        // numbers index in namesContaining's flags.
        for (std::uint32_t number = 0; number < names_->count(); ++number) made->emplace_back(names_->name(number));
        folded_ = std::move(made);
    }
    // Without a reply or a location list both row vectors stay empty, so count() is 0 for each
    // section.
    if (!reply_ || !reply_->locations_list) return;
    // Flags repeat across locations: each is looked up once.
    std::unordered_map<std::string_view, std::uint32_t> imageIndex;
    // Absent codes and icon names all refer to this one static string, which outlives the
    // string_view keys below.
    static const std::string empty;
    for (const auto& location : *reply_->locations_list) {
        const bool free = location.type_location == "free";
        // A location of any other type appears in neither section.
        if (!free && location.type_location != "pay") continue;
        const auto place = names_->find(location.city_code ? *location.city_code : empty,
                                        location.country_code ? *location.country_code : empty);
        const std::string& icon = location.icon_name ? *location.icon_name : empty;
        // Keys view strings inside reply_, which this list keeps alive. Example: icons "a", "b",
        // "a" give two images and rows with image numbers 0, 1, 0.
        auto [image, added] = imageIndex.try_emplace(icon, static_cast<std::uint32_t>(images_.size()));
        // An icon missing from the bundle gives a default UIImage, and the row is kept.
        if (added) images_.push_back(UIImage::named(icon).value_or(UIImage()));
        (free ? normal_ : highSpeed_).push_back({&location, place, image->second});
    }
}

const std::vector<ServerList::Row>* ServerList::rows(TypeSection type) const {
    if (type == TypeSection::normal) return &normal_;
    if (type == TypeSection::hightSpeed) return &highSpeed_;
    return nullptr;
}

std::size_t ServerList::count(TypeSection type) const {
    const auto* list = rows(type);
    return list ? list->size() : 0;
}

Server ServerList::server(TypeSection type, std::size_t index) const {
    // at() throws std::out_of_range for an index at or past the section's end.
    const Row& row = rows(type)->at(index);
    const MainLocation& location = *row.location;
    Server server;
    server.type = TypeSection::normal;
    // Crosswise, as the row record has them.
    server.country = names_->name(row.names.city);
    server.city = names_->name(row.names.country);
    server.fullSpeed = type == TypeSection::hightSpeed;
    server.image = images_[row.image];
    // A location without an id gets "0", the same id as the automatic entry.
    server.id = location.id.value_or("0");
    server.countruCode = location.country_code.value_or("");
    server.cityCode = location.city_code.value_or("");
    return server;
}

std::vector<bool> ServerList::namesContaining(std::u16string_view pattern) const {
    // One flag per folded name, in name-number order; matches() reads them through a row's Place
    // numbers.
    std::vector<bool> flags(folded_->size());
    for (std::size_t number = 0; number < flags.size(); ++number) flags[number] = (*folded_)[number].contains(pattern);
    return flags;
}

bool ServerList::matches(TypeSection type, std::size_t index, const std::vector<bool>& names) const {
    const Row& row = rows(type)->at(index);
    // Either name is enough, so a pattern found in a country's name hits every city of that
    // country.
    return names[row.names.city] || names[row.names.country];
}
