#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "App/ViewModel.h"
#include "Main/SectionServers.h"
#include "Main/Server.h"
#include "Main/ServerList.h"
#include "rx/PublishSubject.h"
#include "uikit/Geometry.h"

// The model of the location list: the cached start-up reply's locations as
// sections (the automatic entry, then the "free" locations, then the "pay"
// ones, each in the list's order), filtered by a search text, answering the
// table's questions. It reads the cached reply and the language store through
// ServerList, which every model shares until either changes, and writes
// nothing; the screen stores the choice.
//
// The table works on the current list: the sections of the last search when
// it had hits; else the full list while the search text is empty; else no
// sections at all.
class SeversVM : public ViewModel {
public:
    // One section of a list: its type and its rows, as positions in the
    // ServerList section of that type (the automatic section's one row is
    // the automatic entry).
    struct Section {
        TypeSection type = TypeSection::normal;
        std::vector<std::uint32_t> rows;
    };

    SeversVM() = default;

    // Emits true after every search.
    rx::PublishSubject<bool> reload;

    const std::string& searchValue() const { return searchValue_; }

    // Takes the full list of the cached reply. Without a reply or without a
    // location list nothing changes. Emits nothing and leaves the search in
    // force, on the rows it was built from, until the next search.
    virtual void loadSections();
    // Keeps the text and rebuilds the search result from the full list: the
    // rows whose city or country name contains the text (both lower-cased,
    // canonically equivalent spellings equal, accents kept, whole characters
    // only), under a new automatic entry when there is any hit.
    virtual void search(const std::string& text);
    // A section holding a newly built automatic entry.
    virtual SectionServers autoSection();

    virtual int numberOfSections();
    // The section at index of the current list, or none when out of range.
    // Valid until the next loadSections or search.
    virtual const Section* section(int index);
    // 0 when the index is out of range.
    virtual int numberOfRows(int index);
    // A copy of the row, or none when either index is out of range.
    virtual std::optional<Server> server(const IndexPath& path);

private:
    // Sections over the rows of one ServerList.
    struct List {
        std::shared_ptr<const ServerList> rows;
        std::vector<Section> sections;
    };

    const List& currentList() const;

    List full_;
    List filtered_;
    std::string searchValue_;
};
