#pragma once

#include <string>

// A settings row as the screen and the cells hold it.
class SettingsModelProtocol {
public:
    virtual ~SettingsModelProtocol() = default;
    // Reuse identifier of the cell class that shows the row.
    virtual std::string cellIdentifier() const = 0;
    // The row belongs to the proxy-authentication group.
    virtual bool authItem() const = 0;
};
