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
// A nib file: {"owner": "<class>", "objects": [object…], "connections": [connection…]}.
//   "owner" names the class of the file's owner (checks make one to load the file).
// A storyboard file: {"scenes": {"<identifier>": {"class": …, "title": …,
//   "view": object, "objects": [object…], "connections": [connection…]}}}.
// An object: {"class", "id", "properties": {…}, "attributes": {…},
//   "layout": {…}, "frame": [x, y, w, h], "autoresizing": […], "subviews": [object…]}.
//   Properties and attributes are set through the ClassRegistry. A stack's
//   (UIStackView's) subviews are its arranged views; a cell's go into its
//   content view.
// Layout: rules for the view's frame (see NSLayoutConstraint for the meaning
//   of a constant), keyed by attribute: "leading", "trailing", "left",
//   "right", "top", "bottom", "centerX", "centerY", "width", "height", and
//   "edges" for the four edges at once. A value is a number, or
//   {"to", "constant", "multiplier", "id"}:
//     "to": "safeArea" (default for edges and centres), "superview", a
//           sibling's id, each optionally with ".<attribute>" ("title.bottom");
//           for a size also "self.width" / "self.height"; none for a size: fixed.
//     "id": makes the constraint an object that outlets can take.
//   {"leading": 20, "trailing": 20, "top": {"to": "title.bottom", "constant": 8}, "height": 44}
//   An axis takes at most two of its edge, other edge, centre and size.
//   Arranged views of a stack take only "width" and "height".
// Autoresizing: a "frame" and the parts that stretch with the superview
//   ("flexibleWidth", "flexibleHeight", "flexibleLeftMargin", …); the
//   superview then needs a frame too.
// A connection: {"outlet", "source", "destination"} or {"action", "source",
//   "target", "event"}; "owner" names the file's owner (the scene's controller).
//
// Order, as on the phone: every object is made, given its properties and put
// in its tree; its layout rules are made; outlets and actions are connected;
// then awakeFromNib runs on each object in file order.
//
// A file that names an unknown class, property, outlet, action or id, or
// gives a value of the wrong type, fails as a whole with an error naming the
// file and the object; no exception leaves the loader.
class NibLoader {
public:
    struct Result {
        std::vector<NSObjectPtr> objects;
        // "<file>: <object>: <what is wrong>"; empty when the file loaded.
        std::string error;
        bool ok() const { return error.empty(); }
    };

    // Loads the nib for owner. A controller owner with no "view" outlet gets
    // the first top-level view as its view.
    static Result load(const std::string& name, const NSObjectPtr& owner);
    // The same; a failure is reported (see setErrorHandler), gives no objects,
    // and a controller owner gets a view that shows the error.
    static std::vector<NSObjectPtr> loadNib(const std::string& name, const NSObjectPtr& owner);
    static std::vector<NSObjectPtr> instantiate(const std::string& name, const NSObjectPtr& owner) { return loadNib(name, owner); }
    // file names the source in errors.
    static Result loadNibJSON(const nlohmann::json& nib, const NSObjectPtr& owner, const std::string& file = "layout");

    // A scene of a storyboard: a new controller of the scene's class, or none
    // (reported) when the storyboard, the scene or the class is unknown.
    static std::shared_ptr<UIViewController> instantiateScene(const std::string& storyboard, const std::string& identifier);
    // The same, but none unless the controller is a T.
    template <class T>
    static std::shared_ptr<T> instantiateScene(const std::string& storyboard, const std::string& identifier) {
        return std::dynamic_pointer_cast<T>(instantiateScene(storyboard, identifier));
    }

    // Loads every scene of a storyboard, or a nib with a new object of its
    // "owner" class: the first error, or none.
    static std::optional<std::string> verify(const std::string& name);

    // A runtime attribute that layout files may set on views ("cornerRadius"…).
    using Attribute = std::function<void(UIView&, const nlohmann::json&)>;
    static void registerAttribute(const std::string& name, Attribute attribute);

    // Where reported errors go; by default standard error.
    using ErrorHandler = std::function<void(const std::string&)>;
    static void setErrorHandler(ErrorHandler handler);
    // A view that shows a layout error, so a broken screen is never blank.
    static std::shared_ptr<UIView> errorView(const std::string& message);

    // Extra folders searched before the bundle's Layouts folder (tests).
    static void addSearchPath(const std::filesystem::path& folder);
    static void clearSearchPaths();
    static std::optional<std::filesystem::path> pathFor(const std::string& name);
};
