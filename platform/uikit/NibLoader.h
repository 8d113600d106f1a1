#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "uikit/NSObject.h"

class UIView;
class UIViewController;

// Builds view trees from the JSON layout files in resources/Layouts, standing
// in for nibs and storyboards.
//
// A nib file: {"objects": [object…], "connections": [connection…]}.
// A storyboard file: {"scenes": {"<identifier>": {"class": …, "title": …,
//   "view": object, "objects": [object…], "connections": [connection…]}}}.
// An object: {"class", "id", "frame": [x, y, w, h], "properties": {…},
//   "attributes": {…} (runtime attributes), "subviews": [object…]}.
// A connection: {"outlet", "source", "destination"} or {"action", "source",
//   "target", "event"}; "owner" names the file's owner (the scene's controller).
//
// Order, as on the phone: every object is made, given its properties and put
// in its tree; outlets and actions are connected; then awakeFromNib runs on
// each object in file order.
class NibLoader {
public:
    // Loads the nib for owner; returns its top-level objects (empty when the
    // file is missing or malformed). A controller owner with no "view" outlet
    // gets the first top-level view as its view.
    static std::vector<NSObjectPtr> loadNib(const std::string& name, const NSObjectPtr& owner);
    static std::vector<NSObjectPtr> instantiate(const std::string& name, const NSObjectPtr& owner) { return loadNib(name, owner); }
    static std::vector<NSObjectPtr> loadNibJSON(const nlohmann::json& nib, const NSObjectPtr& owner);

    // A scene of a storyboard: a new controller of the scene's class, or none
    // when the storyboard, the scene or the class is unknown.
    static std::shared_ptr<UIViewController> instantiateScene(const std::string& storyboard, const std::string& identifier);
    // The same, but none unless the controller is a T.
    template <class T>
    static std::shared_ptr<T> instantiateScene(const std::string& storyboard, const std::string& identifier) {
        return std::dynamic_pointer_cast<T>(instantiateScene(storyboard, identifier));
    }

    // A runtime attribute that layout files may set on views ("cornerRadius"…).
    using Attribute = std::function<void(UIView&, const nlohmann::json&)>;
    static void registerAttribute(const std::string& name, Attribute attribute);

    // Extra folders searched before the bundle's Layouts folder (tests).
    static void addSearchPath(const std::filesystem::path& folder);
    static void clearSearchPaths();
    static std::optional<std::filesystem::path> pathFor(const std::string& name);
};
