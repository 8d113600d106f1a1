/*
 * Turns JSON layout files into live object graphs: a file is found on the search paths, parsed and
 * given to a Build, which creates each object through ClassRegistry, sets its properties, nests
 * its subviews and queues its layout rules. The rules are applied only after every object exists,
 * then checked for loops, then outlets and actions are wired and objects woken in creation order.
 * Each problem is a LayoutError naming file and object, which the public entry points turn into a
 * Result, a report or an error view. Storyboard scenes take the same path, built when their
 * controller needs its view.
 */
#include "uikit/NibLoader.h"

#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "foundation/Bundle.h"
#include "foundation/JSONReading.h"
#include "uikit/ClassRegistry.h"
#include "uikit/UICollectionViewCell.h"
#include "uikit/UIControl.h"
#include "uikit/UILabel.h"
#include "uikit/UIStackView.h"
#include "uikit/UITableViewCell.h"
#include "uikit/UIViewController.h"

using nlohmann::json;

namespace {
// Thrown inside the loader only; load() turns it into Result::error.
struct LayoutError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Guards the search paths and the error handler below; both are function statics shared by every
// load.
std::mutex loaderMutex;
std::vector<std::filesystem::path>& searchPaths() {
    static std::vector<std::filesystem::path> paths;
    return paths;
}
NibLoader::ErrorHandler& errorHandler() {
    static NibLoader::ErrorHandler handler;
    return handler;
}

// Copies the handler under the lock and calls it after releasing it, so a handler that itself
// calls setErrorHandler does not block on the non-recursive mutex. Without a handler, errors go to
// standard error.
void report(const std::string& error) {
    NibLoader::ErrorHandler handler;
    {
        std::lock_guard lock(loaderMutex);
        handler = errorHandler();
    }
    if (handler) handler(error);
    else std::cerr << "Layout error: " << error << std::endl;
}

json readLayout(const std::string& name) {
    auto path = NibLoader::pathFor(name);
    if (!path) throw LayoutError(name + ".json: no such layout file");
    auto document = JSONReading::parseFile(*path);
    // A discarded parse result and any top level other than an object are both refused, with the
    // file name in the message.
    if (document.is_discarded() || !document.is_object()) throw LayoutError(name + ".json: not a JSON object");
    return document;
}

// Rejects the object at its first key outside allowed, so a misspelled key fails the load instead
// of being ignored.
void checkKeys(const json& object, const std::set<std::string>& allowed, const std::string& where) {
    for (auto it = object.begin(); it != object.end(); ++it)
        if (!allowed.count(it.key())) throw LayoutError(where + ": unknown key \"" + it.key() + "\"");
}

const std::map<std::string, NSLayoutAttribute>& attributeNames() {
    static const std::map<std::string, NSLayoutAttribute> names{
        {"leading", NSLayoutAttribute::leading}, {"trailing", NSLayoutAttribute::trailing}, {"left", NSLayoutAttribute::left},
        {"right", NSLayoutAttribute::right},     {"top", NSLayoutAttribute::top},           {"bottom", NSLayoutAttribute::bottom},
        {"centerX", NSLayoutAttribute::centerX}, {"centerY", NSLayoutAttribute::centerY},   {"width", NSLayoutAttribute::width},
        {"height", NSLayoutAttribute::height},
    };
    return names;
}

bool isSize(NSLayoutAttribute attribute) { return attribute == NSLayoutAttribute::width || attribute == NSLayoutAttribute::height; }

// Throws invalid_argument rather than LayoutError because it knows no location; connect catches it
// and adds the connection's name.
UIControlEvents parseEvent(const std::string& text) {
    static const std::map<std::string, UIControlEvents> events{
        {"touchDown", UIControlEventTouchDown},
        {"touchUpInside", UIControlEventTouchUpInside},
        {"valueChanged", UIControlEventValueChanged},
        {"primaryActionTriggered", UIControlEventPrimaryActionTriggered},
        {"editingDidBegin", UIControlEventEditingDidBegin},
        {"editingChanged", UIControlEventEditingChanged},
        {"editingDidEnd", UIControlEventEditingDidEnd},
        {"editingDidEndOnExit", UIControlEventEditingDidEndOnExit},
    };
    auto it = events.find(text);
    if (it == events.end()) throw std::invalid_argument("unknown event \"" + text + "\"");
    return it->second;
}

const std::map<std::string, UIViewAutoresizing>& autoresizingNames() {
    static const std::map<std::string, UIViewAutoresizing> names{
        {"flexibleLeftMargin", UIViewAutoresizingFlexibleLeftMargin}, {"flexibleWidth", UIViewAutoresizingFlexibleWidth},
        {"flexibleRightMargin", UIViewAutoresizingFlexibleRightMargin}, {"flexibleTopMargin", UIViewAutoresizingFlexibleTopMargin},
        {"flexibleHeight", UIViewAutoresizingFlexibleHeight},         {"flexibleBottomMargin", UIViewAutoresizingFlexibleBottomMargin},
    };
    return names;
}

// One load of one file.
class Build {
public:
    Build(std::string file, NSObjectPtr owner) : file_(std::move(file)), owner_(std::move(owner)) {}

    // Order matters: all objects are built first because layout rules and connections name ids
    // that may appear later in the file; rules are applied only once every view has its superview,
    // the loop check needs all rules in place, and awakeFromNib runs last so objects wake with
    // outlets and actions already set.
    std::vector<NSObjectPtr> run(const json& nib) {
        checkKeys(nib, {"owner", "objects", "connections"}, file_);
        std::vector<NSObjectPtr> top;
        const json objects = nib.value("objects", json::array());
        if (!objects.is_array()) fail("objects", "expected a list");
        for (size_t i = 0; i < objects.size(); ++i) top.push_back(buildObject(objects[i], "objects[" + std::to_string(i) + "]", nullptr, false));
        for (const auto& pending : layouts_) applyLayout(pending);
        checkLoops();
        connect(nib.value("connections", json::array()));
        // Only the first top-level view becomes the owner's view, and only when the owner is a
        // controller whose view is not yet loaded.
        if (auto controller = std::dynamic_pointer_cast<UIViewController>(owner_); controller && !controller->viewIfLoaded()) {
            for (auto& object : top)
                if (auto view = std::dynamic_pointer_cast<UIView>(object)) {
                    controller->setView(view);
                    break;
                }
        }
        // ordered_ lists each object before its subviews, so parents wake before their children.
        for (const auto& object : ordered_) {
            if (auto view = std::dynamic_pointer_cast<UIView>(object)) view->awakeFromNib();
            else if (auto controller = std::dynamic_pointer_cast<UIViewController>(object)) controller->awakeFromNib();
        }
        return top;
    }

private:
    // A layout queued by buildObject; arranged marks a view placed by a stack view, which limits
    // it to size rules.
    struct PendingLayout {
        std::shared_ptr<UIView> view;
        json layout;
        std::string where;
        bool arranged;
    };

    // Never returns, so callers may use it in a branch and carry on as if the check passed.
    [[noreturn]] void fail(const std::string& where, const std::string& what) const { throw LayoutError(file_ + ": " + where + ": " + what); }

    // Builds one object and, recursively, its subviews. path is positional, such as
    // "objects[0].subviews[2]"; parentSpec is null for top-level objects; arranged is true when
    // the parent is a stack view.
    NSObjectPtr buildObject(const json& spec, const std::string& path, const json* parentSpec, bool arranged) {
        if (!spec.is_object() || !spec.contains("class") || !spec["class"].is_string()) fail(path, "expected an object with a \"class\"");
        const auto className = spec["class"].get<std::string>();
        std::string where = path + " (" + className + ")";
        // An object with an id is named by it in later messages instead of by its position.
        if (spec.contains("id")) {
            if (!spec["id"].is_string()) fail(where, "expected a text for \"id\"");
            where = "object \"" + spec["id"].get<std::string>() + "\"";
        }
        checkKeys(spec, {"class", "id", "properties", "attributes", "layout", "frame", "autoresizing", "subviews", "tag"}, where);
        auto object = ClassRegistry::shared().make(className);
        if (!object) fail(where, "unknown class \"" + className + "\"");
        // The id is recorded before the subviews are built, and the object joins ordered_ ahead of
        // them.
        if (spec.contains("id")) remember(spec["id"].get<std::string>(), object, where);
        ordered_.push_back(object);
        auto view = std::dynamic_pointer_cast<UIView>(object);
        // Keys that only mean something for a view fail on any other class.
        for (const char* key : {"layout", "frame", "autoresizing", "subviews", "tag"})
            if (!view && spec.contains(key)) fail(where, std::string("\"") + key + "\" needs a view, and " + className + " is none");

        if (spec.contains("frame")) {
            const auto& f = spec["frame"];
            // frame must be exactly four numbers, for example [0, 0, 320, 44] for x 0, y 0, width
            // 320, height 44.
            if (!f.is_array() || f.size() != 4 || !std::all_of(f.begin(), f.end(), [](const json& n) { return n.is_number(); }))
                fail(where, "expected [x, y, width, height] for \"frame\"");
            view->setFrame(CGRect(f[0].get<double>(), f[1].get<double>(), f[2].get<double>(), f[3].get<double>()));
        }
        if (spec.contains("tag")) {
            if (!spec["tag"].is_number_integer()) fail(where, "expected a whole number for \"tag\"");
            view->setTag(spec["tag"].get<int>());
        }
        // Both groups go through the registry; attributes added with registerAttribute are UIView
        // properties that take raw JSON.
        for (const char* group : {"properties", "attributes"}) {
            if (!spec.contains(group)) continue;
            const auto& values = spec[group];
            if (!values.is_object()) fail(where, std::string("expected an object for \"") + group + "\"");
            for (auto it = values.begin(); it != values.end(); ++it) setProperty(*object, it.key(), it.value(), where);
        }
        if (spec.contains("autoresizing")) applyAutoresizing(*view, spec, parentSpec, where);
        // Queued, not applied: a rule can name a sibling built later, and the view has no
        // superview until the caller adds it.
        if (spec.contains("layout")) layouts_.push_back(PendingLayout{view, spec["layout"], where, arranged});
        if (spec.contains("subviews")) {
            // Children of a stack view are built with arranged set, so their layouts may hold only
            // width and height.
            const bool stack = std::dynamic_pointer_cast<UIStackView>(view) != nullptr;
            const auto& children = spec["subviews"];
            if (!children.is_array()) fail(where, "expected a list for \"subviews\"");
            for (size_t i = 0; i < children.size(); ++i) {
                const std::string childPath = path + ".subviews[" + std::to_string(i) + "]";
                auto child = std::dynamic_pointer_cast<UIView>(buildObject(children[i], childPath, &spec, stack));
                if (!child) fail(childPath, "a subview must be a view");
                // Cells take their subviews in their content view and stack views as arranged
                // subviews; any other view adds them directly.
                if (auto cell = std::dynamic_pointer_cast<UITableViewCell>(view)) cell->contentView()->addSubview(child);
                else if (auto item = std::dynamic_pointer_cast<UICollectionViewCell>(view)) item->contentView()->addSubview(child);
                else if (auto stack = std::dynamic_pointer_cast<UIStackView>(view)) stack->addArrangedSubview(child);
                else view->addSubview(child);
            }
        }
        return object;
    }

    void remember(const std::string& id, const NSObjectPtr& object, const std::string& where) {
        // Objects and constraints share one id table, so an id is unique across both; "owner" is
        // kept for the file's owner.
        if (id == "owner" || !byId_.emplace(id, object).second) fail(where, "the id \"" + id + "\" is taken");
        names_[object.get()] = id;
    }

    void setProperty(NSObject& object, const std::string& name, const json& value, const std::string& where) {
        std::optional<std::string> error;
        try {
            // The registry reports a bad property either by returning a message or by throwing;
            // both end as a LayoutError at this object.
            error = ClassRegistry::shared().setProperty(object, name, value);
        } catch (const std::exception& e) {
            error = "property \"" + name + "\": " + e.what();
        }
        if (error) fail(where, *error);
    }

    // An autoresizing view needs its own frame, must not also have a layout, and, when nested,
    // needs its parent to have a frame; a top-level view has no parentSpec and is exempt from the
    // last rule.
    void applyAutoresizing(UIView& view, const json& spec, const json* parentSpec, const std::string& where) {
        const auto& parts = spec["autoresizing"];
        if (!spec.contains("frame")) fail(where, "autoresizing needs a \"frame\"");
        if (spec.contains("layout")) fail(where, "a view takes \"layout\" or \"autoresizing\", not both");
        if (parentSpec && !parentSpec->contains("frame")) fail(where, "autoresizing needs the superview to have a \"frame\"");
        if (!parts.is_array()) fail(where, "expected a list for \"autoresizing\"");
        unsigned mask = 0;
        // The names are ORed together, so ["flexibleWidth", "flexibleHeight"] gives both flags; a
        // non-text entry is looked up as missing and reported with its JSON text.
        for (const auto& part : parts) {
            auto it = part.is_string() ? autoresizingNames().find(part.get<std::string>()) : autoresizingNames().end();
            if (it == autoresizingNames().end()) fail(where, "unknown autoresizing part " + part.dump());
            mask |= it->second;
        }
        view.autoresizingMask = UIViewAutoresizing(mask);
    }

    // One rule of a layout: attribute of the view at value.
    void addRule(const PendingLayout& p, NSLayoutAttribute attribute, const std::string& key, const json& value) {
        // A bare number is the constant against the default anchor; an object can also name the
        // anchor, a multiplier for sizes, and an id for the resulting constraint.
        const std::string where = p.where + ": layout \"" + key + "\"";
        // A stack view places its arranged views, so they may only take a width or height.
        if (p.arranged && !isSize(attribute)) fail(where, "an arranged view of a stack takes only \"width\" and \"height\"");
        double constant = 0, multiplier = 1;
        std::optional<std::string> to, id;
        if (value.is_number()) {
            constant = value.get<double>();
        } else if (value.is_object()) {
            checkKeys(value, {"to", "constant", "multiplier", "id"}, where);
            auto number = [&](const char* name, double& out) {
                if (!value.contains(name)) return;
                if (!value[name].is_number()) fail(where, std::string("expected a number for \"") + name + "\"");
                out = value[name].get<double>();
            };
            auto text = [&](const char* name, std::optional<std::string>& out) {
                if (!value.contains(name)) return;
                if (!value[name].is_string()) fail(where, std::string("expected a text for \"") + name + "\"");
                out = value[name].get<std::string>();
            };
            number("constant", constant);
            number("multiplier", multiplier);
            text("to", to);
            text("id", id);
        } else {
            fail(where, "expected a number or {\"to\", \"constant\", \"multiplier\", \"id\"}");
        }
        if (value.is_object() && value.contains("multiplier") && !isSize(attribute)) fail(where, "only a size takes a multiplier");

        // Without "to", a size is a fixed value and any other attribute is measured from the safe
        // area: {"top": 8} sits 8 below the safe area's top, {"width": 100} is 100 wide.
        LayoutAnchor anchor = isSize(attribute) ? LayoutAnchor::none() : LayoutAnchor::safeArea();
        if (to) anchor = parseAnchor(*to, attribute, *p.view, where);
        else if (value.is_object() && value.contains("multiplier")) fail(where, "a multiplier needs \"to\"");
        auto constraint = p.view->constrain(attribute, constant, anchor, multiplier);
        // A constraint with an id is stored like any object, so connections can name it as an
        // outlet destination.
        if (id) {
            constraint->identifier = *id;
            remember(*id, constraint, where);
        }
    }

    // to is a base, "self", "safeArea", "superview" or a sibling's id, optionally followed by
    // ".attribute"; with no attribute the rule's own is used, so "title.bottom" on a top rule ties
    // it to the sibling title's bottom.
    LayoutAnchor parseAnchor(const std::string& to, NSLayoutAttribute attribute, const UIView& view, const std::string& where) const {
        const auto dot = to.find('.');
        const std::string base = to.substr(0, dot);
        std::optional<NSLayoutAttribute> second;
        if (dot != std::string::npos) {
            auto it = attributeNames().find(to.substr(dot + 1));
            if (it == attributeNames().end()) fail(where, "unknown attribute in \"" + to + "\"");
            second = it->second;
        }
        const NSLayoutAttribute other = second.value_or(attribute);
        // The two ends must measure alike: size to size, and edges or centres only within the same
        // axis, so a top rule cannot point at a leading edge.
        if (isSize(attribute) != isSize(other) || (!isSize(attribute) && isHorizontal(attribute) != isHorizontal(other)))
            fail(where, "\"" + to + "\" does not measure the same way as this rule");
        if (base == "self") {
            // self only relates one size to the other, for example a height given "self.width".
            if (!isSize(attribute) || !second || *second == attribute) fail(where, "\"self\" gives a size the view's other size");
            return LayoutAnchor::self(*second);
        }
        if (base == "safeArea") return LayoutAnchor::safeArea(second);
        if (base == "superview") return LayoutAnchor::superview(second);
        auto it = byId_.find(base);
        auto sibling = it == byId_.end() ? nullptr : std::dynamic_pointer_cast<UIView>(it->second);
        if (!sibling) fail(where, "no view with id \"" + base + "\"");
        // The sibling must share this view's superview and be another view; layouts run after
        // building, so both superviews are set by now.
        if (!view.superview() || sibling->superview() != view.superview() || sibling.get() == &view)
            fail(where, "\"" + base + "\" is not a sibling");
        return LayoutAnchor::of(sibling, second);
    }

    void applyLayout(const PendingLayout& p) {
        if (!p.layout.is_object()) fail(p.where, "expected an object for \"layout\"");
        // A view with no superview has nothing to be placed in, so top-level views cannot carry a
        // layout.
        if (!p.view->superview()) fail(p.where, "a layout needs a superview; a file's top view is sized by its container");
        // Counts the attributes used on each axis; a key used twice or a third attribute on one
        // axis fails. "edges" fills both axes with two each, so it cannot be combined with any
        // other key.
        std::map<bool, std::set<NSLayoutAttribute>> axes;  // horizontal -> attributes
        auto add = [&](NSLayoutAttribute attribute, const std::string& key, const json& value) {
            auto& axis = axes[isHorizontal(attribute)];
            if (!axis.insert(attribute).second || axis.size() > 2)
                fail(p.where, "layout \"" + key + "\": an axis takes at most two of its edges, its centre and its size");
            addRule(p, attribute, key, value);
        };
        for (auto it = p.layout.begin(); it != p.layout.end(); ++it) {
            if (it.key() == "edges") {
                for (auto edge : {NSLayoutAttribute::leading, NSLayoutAttribute::trailing, NSLayoutAttribute::top, NSLayoutAttribute::bottom})
                    add(edge, "edges", it.value());
                continue;
            }
            auto attribute = attributeNames().find(it.key());
            if (attribute == attributeNames().end()) fail(p.where, "unknown layout key \"" + it.key() + "\"");
            add(attribute->second, it.key(), it.value());
        }
    }

    // Rules that refer round in a loop between siblings cannot be placed.
    void checkLoops() const {
        // Depth-first walk from every laid-out view along constraints that name another view;
        // meeting a view still marked 1 means the walk has come back round, as when a.top names b
        // and b.bottom names a.
        std::map<const UIView*, int> state;  // 1 visiting, 2 done
        std::function<void(const UIView&)> visit = [&](const UIView& view) {
            state[&view] = 1;
            for (const auto& c : view.constraints()) {
                auto sibling = c->anchor().view.lock();
                // Anchors that hold no view add no edge to the walk.
                if (!sibling) continue;
                if (state[sibling.get()] == 1) fail(whereOf(view), "layout loop through \"" + nameOf(*sibling) + "\"");
                if (state[sibling.get()] == 0) visit(*sibling);
            }
            state[&view] = 2;
        };
        for (const auto& p : layouts_)
            if (state[p.view.get()] == 0) visit(*p.view);
    }

    std::string nameOf(const NSObject& object) const {
        auto it = names_.find(&object);
        return it == names_.end() ? object.className() : it->second;
    }
    std::string whereOf(const NSObject& object) const { return "object \"" + nameOf(object) + "\""; }

    // "owner" is never in byId_, because remember refuses it, so it is answered from owner_ and
    // fails when the load has none.
    NSObjectPtr resolve(const json& name, const std::string& where) const {
        if (!name.is_string()) fail(where, "expected an id");
        const auto text = name.get<std::string>();
        if (text == "owner") {
            if (!owner_) fail(where, "the file has no owner here");
            return owner_;
        }
        auto it = byId_.find(text);
        if (it == byId_.end()) fail(where, "no object with id \"" + text + "\"");
        return it->second;
    }

    void connect(const json& connections) const {
        if (!connections.is_array()) fail("connections", "expected a list");
        for (const auto& c : connections) {
            if (!c.is_object()) fail("connections", "expected an object");
            // An entry is an outlet or an action by which of the two keys holds a text; anything
            // else fails with the entry's JSON.
            if (c.contains("outlet") && c["outlet"].is_string()) {
                const auto name = c["outlet"].get<std::string>();
                const std::string where = "outlet \"" + name + "\"";
                checkKeys(c, {"outlet", "source", "destination"}, where);
                // An outlet's source defaults to the owner; setOutlet fails both when the class
                // declares no such outlet and when the destination has the wrong class.
                auto source = resolve(c.value("source", json("owner")), where);
                if (!c.contains("destination")) fail(where, "needs a \"destination\"");
                auto destination = resolve(c["destination"], where);
                if (!source->setOutlet(name, destination))
                    fail(where, source->className() + " has no outlet \"" + name + "\" that takes a " + destination->className());
            } else if (c.contains("action") && c["action"].is_string()) {
                const auto selector = c["action"].get<std::string>();
                const std::string where = "action \"" + selector + "\"";
                checkKeys(c, {"action", "source", "target", "event"}, where);
                if (!c.contains("source")) fail(where, "needs a \"source\"");
                // An action needs a control as source; its target defaults to the owner and must
                // already respond to the selector, so a misspelled selector fails at load time
                // rather than on the first tap.
                auto control = std::dynamic_pointer_cast<UIControl>(resolve(c["source"], where));
                if (!control) fail(where, "the source is not a control");
                auto target = resolve(c.value("target", json("owner")), where);
                if (!target->respondsToSelector(selector)) fail(where, target->className() + " has no action \"" + selector + "\"");
                const auto event = c.value("event", json("touchUpInside"));
                if (!event.is_string()) fail(where, "expected a text for \"event\"");
                try {
                    control->addTarget(target, selector, parseEvent(event.get<std::string>()));
                } catch (const std::invalid_argument& e) {
                    fail(where, e.what());
                }
            } else {
                fail("connections", "expected an \"outlet\" or an \"action\": " + c.dump());
            }
        }
    }

    std::string file_;
    NSObjectPtr owner_;
    // Ids of objects and constraints from this file; names_ maps them back.
    std::map<std::string, NSObjectPtr> byId_;
    std::map<const NSObject*, std::string> names_;
    std::vector<NSObjectPtr> ordered_;
    std::vector<PendingLayout> layouts_;
};

// A scene as a nib of its own.
json sceneNib(const json& scene, const std::string& where) {
    // Rewrites a storyboard scene as a nib: its view goes first so that run() makes it the
    // controller's view, its extra objects follow, and class and title are left to makeController.
    checkKeys(scene, {"class", "title", "view", "objects", "connections"}, where);
    json nib = json::object();
    nib["objects"] = json::array();
    if (scene.contains("view")) nib["objects"].push_back(scene["view"]);
    if (scene.contains("objects")) {
        if (!scene["objects"].is_array()) throw LayoutError(where + ": expected a list for \"objects\"");
        for (const auto& o : scene["objects"]) nib["objects"].push_back(o);
    }
    nib["connections"] = scene.value("connections", json::array());
    return nib;
}

// Creates the scene's controller from "class" and sets its title; a class that is not a view
// controller fails.
std::shared_ptr<UIViewController> makeController(const json& scene, const std::string& where) {
    if (!scene.is_object() || !scene.contains("class") || !scene["class"].is_string()) throw LayoutError(where + ": expected a \"class\"");
    const auto name = scene["class"].get<std::string>();
    auto object = ClassRegistry::shared().make(name);
    if (!object) throw LayoutError(where + ": unknown class \"" + name + "\"");
    auto controller = std::dynamic_pointer_cast<UIViewController>(object);
    if (!controller) throw LayoutError(where + ": " + name + " is not a view controller");
    if (scene.contains("title")) {
        if (!scene["title"].is_string()) throw LayoutError(where + ": expected a text for \"title\"");
        controller->setTitle(scene["title"].get<std::string>());
    }
    return controller;
}

// Reports the error and, if the owner is a controller still without a view, gives it an error view
// so the screen shows the message.
void showFailure(const NSObjectPtr& owner, const std::string& error) {
    report(error);
    if (auto controller = std::dynamic_pointer_cast<UIViewController>(owner); controller && !controller->viewIfLoaded())
        controller->setView(NibLoader::errorView(error));
}
}  // namespace

// An attribute is a UIView property whose value arrives as raw JSON, set through the same registry
// as other properties.
void NibLoader::registerAttribute(const std::string& name, Attribute attribute) {
    ClassRegistry::shared().registerProperty<UIView, json>(name, std::move(attribute));
}

void NibLoader::setErrorHandler(ErrorHandler handler) {
    std::lock_guard lock(loaderMutex);
    errorHandler() = std::move(handler);
}

// A dark red view with a multi-line white label inset 16 points from the safe area, identified as
// "layoutError".
std::shared_ptr<UIView> NibLoader::errorView(const std::string& message) {
    auto root = std::make_shared<UIView>();
    root->setBackgroundColor(UIColor::rgba(0.6, 0.05, 0.05));
    root->accessibilityIdentifier = "layoutError";
    auto label = std::make_shared<UILabel>();
    label->setText("Layout error: " + message);
    label->textColor = UIColor::white();
    label->numberOfLines = 0;
    root->addSubview(label);
    label->pinEdges(UIEdgeInsets{16, 16, 16, 16}, LayoutAnchor::Reference::safeArea);
    return root;
}

// New folders go first, so the latest added folder wins over earlier ones; the bundle's Layouts
// folder is always searched last.
void NibLoader::addSearchPath(const std::filesystem::path& folder) {
    std::lock_guard lock(loaderMutex);
    searchPaths().insert(searchPaths().begin(), folder);
}

void NibLoader::clearSearchPaths() {
    std::lock_guard lock(loaderMutex);
    searchPaths().clear();
}

std::optional<std::filesystem::path> NibLoader::pathFor(const std::string& name) {
    // Names are plain file names; anything that could leave the folder is refused.
    if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos) return std::nullopt;
    std::vector<std::filesystem::path> folders;
    {
        std::lock_guard lock(loaderMutex);
        folders = searchPaths();
    }
    folders.push_back(Bundle::main().resourcePath() / "Layouts");
    for (const auto& folder : folders) {
        // For example, "Main" looks for Main.json in each folder in turn and returns the first
        // that exists.
        auto candidate = folder / (name + ".json");
        if (std::filesystem::exists(candidate)) return candidate;
    }
    return std::nullopt;
}

// Any exception, including type errors from the JSON library, becomes result.error, and the
// objects are cleared so a half-built graph is never returned.
NibLoader::Result NibLoader::loadNibJSON(const json& nib, const NSObjectPtr& owner, const std::string& file) {
    Result result;
    try {
        if (!nib.is_object()) throw LayoutError(file + ": not a JSON object");
        result.objects = Build(file, owner).run(nib);
    } catch (const std::exception& e) {
        result.objects.clear();
        result.error = e.what();
    }
    return result;
}

// Only readLayout's errors are caught here; loadNibJSON already turns its own into a Result.
NibLoader::Result NibLoader::load(const std::string& name, const NSObjectPtr& owner) {
    try {
        return loadNibJSON(readLayout(name), owner, name + ".json");
    } catch (const LayoutError& e) {
        return Result{{}, e.what()};
    }
}

// Like load, but on failure reports the error and shows it in the owner's view instead of
// returning it.
std::vector<NSObjectPtr> NibLoader::loadNib(const std::string& name, const NSObjectPtr& owner) {
    auto result = load(name, owner);
    if (!result.ok()) showFailure(owner, result.error);
    return result.objects;
}

// Builds the controller now but its view only when the controller asks for it; the scene is copied
// into the view builder, so the parsed file need not be kept. A missing scene or bad controller is
// reported and gives nullptr.
std::shared_ptr<UIViewController> NibLoader::instantiateScene(const std::string& storyboard, const std::string& identifier) {
    const std::string where = storyboard + ".json: scene \"" + identifier + "\"";
    try {
        auto document = readLayout(storyboard);
        if (!document.contains("scenes") || !document["scenes"].is_object() || !document["scenes"].contains(identifier))
            throw LayoutError(where + ": no such scene");
        const json scene = document["scenes"][identifier];
        auto controller = makeController(scene, where);
        controller->setViewBuilder([scene, where](UIViewController& owner) {
            // The controller becomes the scene's owner, so "owner" in the scene's connections
            // means it.
            auto self = owner.shared_from_this();
            try {
                auto result = loadNibJSON(sceneNib(scene, where), self, where);
                if (!result.ok()) showFailure(self, result.error);
            } catch (const LayoutError& e) {
                showFailure(self, e.what());
            }
        });
        // The controller wakes at once, before its view exists; views in the scene wake when the
        // builder runs.
        controller->awakeFromNib();
        return controller;
    } catch (const LayoutError& e) {
        report(e.what());
        return nullptr;
    }
}

// Loads a file fully without showing anything: each scene with a fresh controller, or a plain file
// with a fresh owner of its declared class, and returns the first error text or nothing.
std::optional<std::string> NibLoader::verify(const std::string& name) {
    try {
        const auto document = readLayout(name);
        if (document.contains("scenes")) {
            if (!document["scenes"].is_object()) throw LayoutError(name + ".json: expected an object for \"scenes\"");
            for (auto it = document["scenes"].begin(); it != document["scenes"].end(); ++it) {
                const std::string where = name + ".json: scene \"" + it.key() + "\"";
                auto controller = makeController(it.value(), where);
                auto result = loadNibJSON(sceneNib(it.value(), where), controller, where);
                if (!result.ok()) return result.error;
            }
            return std::nullopt;
        }
        NSObjectPtr owner;
        if (document.contains("owner")) {
            const auto ownerClass = document.value("owner", json("")).is_string() ? document["owner"].get<std::string>() : "";
            owner = ClassRegistry::shared().make(ownerClass);
            if (!owner) throw LayoutError(name + ".json: unknown owner class \"" + ownerClass + "\"");
        }
        auto result = loadNibJSON(document, owner, name + ".json");
        if (!result.ok()) return result.error;
        return std::nullopt;
    } catch (const LayoutError& e) {
        return e.what();
    }
}
