#pragma once

#include <filesystem>

// Folders of the framework that the app and its extension share.
class FilePath {
public:
    // Inside the app group, so the extension reaches what the app writes.
    static std::filesystem::path sharedDirectory();
};
