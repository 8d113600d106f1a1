#pragma once

// What the page side uses of a settings screen.
class SettingsVCProtocol {
public:
    virtual ~SettingsVCProtocol() = default;
    // Rebuilds and redraws the page and sets the title.
    virtual void reloadPage() = 0;
};
