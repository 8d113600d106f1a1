#pragma once

#include <string>

#include "Main/TypeSection.h"
#include "uikit/UIImage.h"

// One row of the location list, a value. The two names lie crosswise to
// their field names: country holds the city's display name and city the
// country's (or, for the automatic entry, its label). The cell shows city in
// its country label and country in its city label.
struct Server {
    TypeSection type = TypeSection::normal;  // automatic for the automatic entry, else normal
    std::string country;
    std::string city;
    bool fullSpeed = false;
    UIImage image;
    std::string id;  // "0" for the automatic entry and for a location without an id
    std::string countruCode;
    std::string cityCode;

    bool operator==(const Server&) const = default;
};
