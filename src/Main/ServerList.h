#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "API/Models/MainItem.h"
#include "Main/SearchText.h"
#include "Main/Server.h"
#include "Main/TypeSection.h"
#include "Storage/LocationNames.h"

// The locations of the cached start-up reply as the list shows them: the
// "free" ones (the normal section) and the "pay" ones (the high-speed
// section), each in the reply's order, named from the current language pack.
// Immutable, and shared by every list model until the reply or the pack's
// names change, so opening the list again costs nothing. A row refers to its
// location in the reply and to its names by number; its Server is made only
// when asked. The names are folded for the search once per pack.
class ServerList {
public:
    // Every name of a pack folded for the search, by number.
    using FoldedNames = std::vector<SearchText>;

    // The list of the cached reply and the current pack: the one made last
    // while neither changed, else a new one. None without a reply or without
    // a location list in it. Main thread.
    static std::shared_ptr<const ServerList> current();

    // folded: the folded names of names when at hand, else none (they are
    // folded here).
    ServerList(std::shared_ptr<const MainItem> reply, std::shared_ptr<const LocationNames> names,
               std::shared_ptr<const FoldedNames> folded = nullptr);

    // Rows of the normal or the high-speed section; 0 for any other type.
    std::size_t count(TypeSection type) const;
    // A row of that section (index below count(type)).
    Server server(TypeSection type, std::size_t index) const;
    // Which names contain the folded pattern (SearchText::fold), by number.
    std::vector<bool> namesContaining(std::u16string_view pattern) const;
    // Whether the row's city or country name is among those flagged.
    bool matches(TypeSection type, std::size_t index, const std::vector<bool>& names) const;

private:
    struct Row {
        const MainLocation* location;  // in reply_
        LocationNames::Place names;
        std::uint32_t image;  // in images_
    };

    const std::vector<Row>* rows(TypeSection type) const;

    std::shared_ptr<const MainItem> reply_;
    std::shared_ptr<const LocationNames> names_;
    std::shared_ptr<const FoldedNames> folded_;
    std::vector<Row> normal_;
    std::vector<Row> highSpeed_;
    std::vector<UIImage> images_;  // each flag once
};
