#pragma once

#include <optional>
#include <string>
#include <vector>

#include "App/ViewModel.h"
#include "Main/SearchText.h"
#include "Main/SectionServers.h"
#include "Main/Server.h"
#include "rx/PublishSubject.h"
#include "uikit/Geometry.h"

// The model of the location list: the cached start-up reply's locations as
// sections (the automatic entry, then the "free" locations, then the "pay"
// ones, each in the list's order), filtered by a search text, answering the
// table's questions. It reads the cached reply and the language store and
// writes nothing; the screen stores the choice.
//
// The table works on the current list: the sections of the last search when
// it had hits; else the full list while the search text is empty; else no
// sections at all.
class SeversVM : public ViewModel {
public:
    SeversVM() = default;

    // Emits true after every search.
    rx::PublishSubject<bool> reload;

    const std::vector<SectionServers>& sectionsFiltered() const { return sectionsFiltered_; }
    const std::vector<SectionServers>& sections() const { return sections_; }
    const std::string& searchValue() const { return searchValue_; }

    // Rebuilds the full list from the cached reply. Without a reply or without
    // a location list nothing changes. Emits nothing and leaves the search in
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
    virtual const SectionServers* section(int index);
    // 0 when the index is out of range.
    virtual int numberOfRows(int index);
    // A copy of the row, or none when either index is out of range.
    virtual std::optional<Server> server(const IndexPath& path);

private:
    // A listed location's two names, prepared for searching; parallel to the
    // rows of the normal and high-speed sections.
    struct SearchableNames {
        SearchText country;
        SearchText city;
    };

    const std::vector<SectionServers>& currentList() const;
    void appendHits(TypeSection type, const std::u16string& pattern);

    std::vector<SectionServers> sectionsFiltered_;
    std::vector<SectionServers> sections_;
    std::string searchValue_;
    std::vector<std::vector<SearchableNames>> names_;  // per section of sections_
};
