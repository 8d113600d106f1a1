#include "uikit/NibLoader.h"

#include <fstream>
#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

#include "foundation/Bundle.h"
#include "uikit/ClassRegistry.h"
#include "uikit/UIButton.h"
#include "uikit/UICollectionViewCell.h"
#include "uikit/UIImageView.h"
#include "uikit/UILabel.h"
#include "uikit/UIScrollView.h"
#include "uikit/UISwitch.h"
#include "uikit/UITableView.h"
#include "uikit/UITextField.h"
#include "uikit/UITextView.h"
#include "uikit/UIViewController.h"
#include "uikit/UIVisualEffectView.h"

using nlohmann::json;

namespace {
std::mutex loaderMutex;
std::vector<std::filesystem::path>& searchPaths() {
    static std::vector<std::filesystem::path> paths;
    return paths;
}
std::map<std::string, NibLoader::Attribute>& attributes() {
    static std::map<std::string, NibLoader::Attribute> table;
    return table;
}

std::optional<json> readLayout(const std::string& name) {
    auto path = NibLoader::pathFor(name);
    if (!path) return std::nullopt;
    std::ifstream in(*path);
    auto document = json::parse(in, nullptr, false);
    if (document.is_discarded() || !document.is_object()) return std::nullopt;
    return document;
}

std::optional<UIColor> parseColor(const json& value) {
    if (value.is_null()) return std::nullopt;
    if (value.is_string()) {
        auto text = value.get<std::string>();
        if (auto hex = UIColor::parseHex(text)) return UIColor(*hex);
        if (text == "clear") return UIColor::clear();
        if (text == "white") return UIColor::white();
        if (text == "black") return UIColor::black();
        return UIColor::named(text);
    }
    if (value.is_object()) {
        if (value.contains("white")) return UIColor::white(value.value("white", 0.0), value.value("alpha", 1.0));
        if (value.contains("name")) {
            auto color = UIColor::named(value["name"].get<std::string>());
            if (color && value.contains("alpha")) return color->withAlphaComponent(value["alpha"].get<double>());
            return color;
        }
    }
    return std::nullopt;
}

std::optional<UIFont> parseFont(const json& value) {
    if (!value.is_object()) return std::nullopt;
    double size = value.value("size", 17.0);
    if (value.contains("name")) return UIFont::named(value["name"].get<std::string>(), size).value_or(UIFont::systemFont(size));
    if (value.value("bold", false)) return UIFont::boldSystemFont(size);
    return UIFont::systemFont(size);
}

NSTextAlignment parseAlignment(const std::string& text) {
    if (text == "left") return NSTextAlignment::left;
    if (text == "center") return NSTextAlignment::center;
    if (text == "right") return NSTextAlignment::right;
    if (text == "justified") return NSTextAlignment::justified;
    return NSTextAlignment::natural;
}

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
    return it == events.end() ? UIControlEventTouchUpInside : it->second;
}

UIKeyboardType parseKeyboard(const std::string& text) {
    if (text == "emailAddress") return UIKeyboardType::emailAddress;
    if (text == "numberPad") return UIKeyboardType::numberPad;
    if (text == "decimalPad") return UIKeyboardType::decimalPad;
    if (text == "URL") return UIKeyboardType::URL;
    return UIKeyboardType::defaultType;
}

void applyViewProperties(UIView& view, const json& p) {
    if (p.contains("backgroundColor")) view.setBackgroundColor(parseColor(p["backgroundColor"]));
    if (p.contains("alpha")) view.setAlpha(p["alpha"].get<double>());
    if (p.contains("hidden")) view.setHidden(p["hidden"].get<bool>());
    if (p.contains("clipsToBounds")) view.setClipsToBounds(p["clipsToBounds"].get<bool>());
    if (p.contains("tag")) view.setTag(p["tag"].get<int>());
    if (p.contains("userInteractionEnabled")) view.isUserInteractionEnabled = p["userInteractionEnabled"].get<bool>();
    if (p.contains("tintColor")) view.setTintColor(parseColor(p["tintColor"]));
    if (p.contains("accessibilityIdentifier")) view.accessibilityIdentifier = p["accessibilityIdentifier"].get<std::string>();
    if (p.contains("semanticContentAttribute")) {
        auto text = p["semanticContentAttribute"].get<std::string>();
        view.setSemanticContentAttribute(text == "forceRightToLeft"   ? UISemanticContentAttribute::forceRightToLeft
                                         : text == "forceLeftToRight" ? UISemanticContentAttribute::forceLeftToRight
                                                                      : UISemanticContentAttribute::unspecified);
    }

    if (auto label = dynamic_cast<UILabel*>(&view)) {
        if (p.contains("text")) label->setText(p["text"].get<std::string>());
        if (p.contains("textColor"))
            if (auto c = parseColor(p["textColor"])) label->textColor = *c;
        if (p.contains("font"))
            if (auto f = parseFont(p["font"])) label->font = *f;
        if (p.contains("textAlignment")) label->textAlignment = parseAlignment(p["textAlignment"].get<std::string>());
        if (p.contains("numberOfLines")) label->numberOfLines = p["numberOfLines"].get<int>();
    }
    if (auto button = dynamic_cast<UIButton*>(&view)) {
        if (p.contains("title")) button->setTitle(p["title"].get<std::string>());
        if (p.contains("titleColor")) button->setTitleColor(parseColor(p["titleColor"]));
        if (p.contains("image")) button->setImage(UIImage::named(p["image"].get<std::string>()));
        if (p.contains("font"))
            if (auto f = parseFont(p["font"])) button->titleLabel().font = *f;
        if (p.contains("enabled")) button->setEnabled(p["enabled"].get<bool>());
    }
    if (auto field = dynamic_cast<UITextField*>(&view)) {
        if (p.contains("text")) field->setText(p["text"].get<std::string>());
        if (p.contains("placeholder")) field->placeholder = p["placeholder"].get<std::string>();
        if (p.contains("textColor")) field->textColor = parseColor(p["textColor"]);
        if (p.contains("font"))
            if (auto f = parseFont(p["font"])) field->font = *f;
        if (p.contains("textAlignment")) field->textAlignment = parseAlignment(p["textAlignment"].get<std::string>());
        if (p.contains("borderStyle"))
            field->borderStyle = p["borderStyle"] == "roundedRect" ? UITextBorderStyle::roundedRect
                                 : p["borderStyle"] == "line"      ? UITextBorderStyle::line
                                                                   : UITextBorderStyle::none;
        if (p.contains("keyboardType")) field->keyboardType = parseKeyboard(p["keyboardType"].get<std::string>());
        if (p.contains("secureTextEntry")) field->isSecureTextEntry = p["secureTextEntry"].get<bool>();
    }
    if (auto textView = dynamic_cast<UITextView*>(&view)) {
        if (p.contains("text")) textView->setText(p["text"].get<std::string>());
        if (p.contains("textColor")) textView->textColor = parseColor(p["textColor"]);
        if (p.contains("font"))
            if (auto f = parseFont(p["font"])) textView->font = *f;
        if (p.contains("editable")) textView->isEditable = p["editable"].get<bool>();
        if (p.contains("textAlignment")) textView->textAlignment = parseAlignment(p["textAlignment"].get<std::string>());
    }
    if (auto imageView = dynamic_cast<UIImageView*>(&view)) {
        if (p.contains("image")) imageView->image = UIImage::named(p["image"].get<std::string>());
    }
    if (auto toggle = dynamic_cast<UISwitch*>(&view)) {
        if (p.contains("on")) toggle->setOn(p["on"].get<bool>());
    }
    if (auto scroll = dynamic_cast<UIScrollView*>(&view)) {
        if (p.contains("pagingEnabled")) scroll->isPagingEnabled = p["pagingEnabled"].get<bool>();
        if (p.contains("scrollEnabled")) scroll->isScrollEnabled = p["scrollEnabled"].get<bool>();
    }
    if (auto table = dynamic_cast<UITableView*>(&view)) {
        if (p.contains("rowHeight")) table->rowHeight = p["rowHeight"].get<double>();
    }
    if (auto cell = dynamic_cast<UITableViewCell*>(&view)) {
        if (p.contains("reuseIdentifier")) cell->setReuseIdentifier(p["reuseIdentifier"].get<std::string>());
    }
    if (auto cell = dynamic_cast<UICollectionViewCell*>(&view)) {
        if (p.contains("reuseIdentifier")) cell->setReuseIdentifier(p["reuseIdentifier"].get<std::string>());
    }
    if (auto effect = dynamic_cast<UIVisualEffectView*>(&view)) {
        if (p.contains("blurStyle")) effect->effect = UIBlurEffect{UIBlurEffectStyle(p["blurStyle"].get<int>())};
    }
}

void applyAttributes(UIView& view, const json& attrs) {
    for (auto it = attrs.begin(); it != attrs.end(); ++it) {
        NibLoader::Attribute attribute;
        {
            std::lock_guard lock(loaderMutex);
            auto found = attributes().find(it.key());
            if (found != attributes().end()) attribute = found->second;
        }
        if (attribute) attribute(view, it.value());
        else if (it.key() == "layer.cornerRadius") view.layer().cornerRadius = it.value().get<double>();
        else if (it.key() == "layer.borderWidth") view.layer().borderWidth = it.value().get<double>();
        else if (it.key() == "layer.masksToBounds") view.layer().masksToBounds = it.value().get<bool>();
    }
}

// One load: objects by id, in file order.
struct Build {
    std::map<std::string, NSObjectPtr> byId;
    std::vector<NSObjectPtr> ordered;
};

NSObjectPtr buildObject(const json& spec, Build& build) {
    if (!spec.is_object() || !spec.contains("class")) return nullptr;
    auto object = ClassRegistry::shared().make(spec["class"].get<std::string>());
    if (!object) return nullptr;
    build.ordered.push_back(object);
    if (spec.contains("id")) build.byId[spec["id"].get<std::string>()] = object;
    auto view = std::dynamic_pointer_cast<UIView>(object);
    if (!view) return object;
    if (spec.contains("frame") && spec["frame"].is_array() && spec["frame"].size() == 4) {
        const auto& f = spec["frame"];
        view->setFrame(CGRect(f[0].get<double>(), f[1].get<double>(), f[2].get<double>(), f[3].get<double>()));
    }
    if (spec.contains("tag")) view->setTag(spec["tag"].get<int>());
    if (spec.contains("properties")) applyViewProperties(*view, spec["properties"]);
    if (spec.contains("attributes")) applyAttributes(*view, spec["attributes"]);
    if (spec.contains("subviews"))
        for (const auto& child : spec["subviews"]) {
            auto childObject = std::dynamic_pointer_cast<UIView>(buildObject(child, build));
            if (!childObject) continue;
            // Cells keep their content in the content view.
            if (auto cell = std::dynamic_pointer_cast<UITableViewCell>(view)) cell->contentView()->addSubview(childObject);
            else if (auto item = std::dynamic_pointer_cast<UICollectionViewCell>(view)) item->contentView()->addSubview(childObject);
            else view->addSubview(childObject);
        }
    return object;
}

void connect(const json& connections, const NSObjectPtr& owner, Build& build) {
    auto resolve = [&](const json& name) -> NSObjectPtr {
        if (!name.is_string()) return nullptr;
        auto text = name.get<std::string>();
        if (text == "owner") return owner;
        auto it = build.byId.find(text);
        return it == build.byId.end() ? nullptr : it->second;
    };
    if (!connections.is_array()) return;
    for (const auto& c : connections) {
        if (c.contains("outlet")) {
            auto source = resolve(c.value("source", json("owner")));
            auto destination = resolve(c["destination"]);
            if (source && destination) source->setOutlet(c["outlet"].get<std::string>(), destination);
        } else if (c.contains("action")) {
            auto control = std::dynamic_pointer_cast<UIControl>(resolve(c["source"]));
            auto target = resolve(c.value("target", json("owner")));
            if (control && target)
                control->addTarget(target, c["action"].get<std::string>(), parseEvent(c.value("event", std::string("touchUpInside"))));
        }
    }
}

void awake(const Build& build) {
    for (const auto& object : build.ordered) {
        if (auto view = std::dynamic_pointer_cast<UIView>(object)) view->awakeFromNib();
        else if (auto controller = std::dynamic_pointer_cast<UIViewController>(object)) controller->awakeFromNib();
    }
}
}  // namespace

void NibLoader::registerAttribute(const std::string& name, Attribute attribute) {
    std::lock_guard lock(loaderMutex);
    attributes()[name] = std::move(attribute);
}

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
        auto candidate = folder / (name + ".json");
        if (std::filesystem::exists(candidate)) return candidate;
    }
    return std::nullopt;
}

std::vector<NSObjectPtr> NibLoader::loadNibJSON(const json& nib, const NSObjectPtr& owner) {
    Build build;
    std::vector<NSObjectPtr> top;
    if (nib.contains("objects"))
        for (const auto& spec : nib["objects"])
            if (auto object = buildObject(spec, build)) top.push_back(object);
    connect(nib.value("connections", json::array()), owner, build);
    if (auto controller = std::dynamic_pointer_cast<UIViewController>(owner); controller && !controller->viewIfLoaded()) {
        for (auto& object : top)
            if (auto view = std::dynamic_pointer_cast<UIView>(object)) {
                controller->setView(view);
                break;
            }
    }
    awake(build);
    return top;
}

std::vector<NSObjectPtr> NibLoader::loadNib(const std::string& name, const NSObjectPtr& owner) {
    auto document = readLayout(name);
    if (!document) return {};
    return loadNibJSON(*document, owner);
}

std::shared_ptr<UIViewController> NibLoader::instantiateScene(const std::string& storyboard, const std::string& identifier) {
    auto document = readLayout(storyboard);
    if (!document || !document->contains("scenes") || !(*document)["scenes"].contains(identifier)) return nullptr;
    json scene = (*document)["scenes"][identifier];
    auto controller = std::dynamic_pointer_cast<UIViewController>(ClassRegistry::shared().make(scene.value("class", std::string())));
    if (!controller) return nullptr;
    if (scene.contains("title")) controller->setTitle(scene["title"].get<std::string>());
    controller->setViewBuilder([scene](UIViewController& owner) {
        json nib = json::object();
        nib["objects"] = json::array();
        if (scene.contains("view")) nib["objects"].push_back(scene["view"]);
        if (scene.contains("objects"))
            for (const auto& o : scene["objects"]) nib["objects"].push_back(o);
        nib["connections"] = scene.value("connections", json::array());
        loadNibJSON(nib, owner.shared_from_this());
    });
    controller->awakeFromNib();
    return controller;
}
